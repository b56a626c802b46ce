// The wine_prefix ctest fixture: boots the one prefix a test run's Wine tests copy (a WoW64
// boot takes 20-30 s on two cores, so it happens once per run, not once per test program),
// and removes it at the end.
//   wine_prefix_boot boot <dir>    -> <dir>/pfx and the marker <dir>/booted
//   wine_prefix_boot remove <dir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/wine/wine_env.h"

namespace {

std::string quote(const std::string& s) {
    std::string o = "'";
    for (char c : s)
        o += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return o + "'";
}

int remove_dir(const std::string& dir) {
    // A test that crashed may have left a copy's wineserver running: end those first.
    const std::string cmd = "for p in " + quote(dir) + "/pfx " + quote(dir) +
                            "/copy-*/pfx; do [ -d \"$p\" ] && WINEPREFIX=\"$p\" /usr/lib/wine/wineserver -k "
                            ">/dev/null 2>&1; done; rm -rf " + quote(dir);
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string(argv[1]) != "boot" && std::string(argv[1]) != "remove")) {
        std::fprintf(stderr, "usage: wine_prefix_boot boot|remove <dir>\n");
        return 2;
    }
    const std::string dir = argv[2];
    if (std::string(argv[1]) == "remove")
        return remove_dir(dir);
    remove_dir(dir); // what an interrupted run left
    // Only the pieces every bitness needs: the tests say themselves what else is missing.
    if (std::system(("command -v " + quote(ovx_wine_test::wine64()) + " >/dev/null 2>&1").c_str()) != 0) {
        std::printf("%s is not there: wine64 is not installed (scripts/install-deps.sh installs it); the Wine tests "
                    "will skip\n",
                    ovx_wine_test::wine64().c_str());
        return ovx_wine_test::wine_required() ? 1 : ovx_wine_test::kSkippedExit;
    }
    if (std::system(("mkdir -p " + quote(dir)).c_str()) != 0) {
        std::printf("cannot create %s\n", dir.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    if (!ovx_wine_test::boot_prefix(dir + "/pfx", &why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (std::FILE* f = std::fopen((dir + "/booted").c_str(), "w"))
        std::fclose(f);
    std::printf("booted the test prefix %s/pfx in %.1f s\n", dir.c_str(), took);
    return 0;
}
