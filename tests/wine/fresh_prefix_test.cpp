// A prefix that does not exist yet, in real Wine: the fix `ovix wine check` prints for it,
// pasted into a shell as it stands, must leave a prefix set up. wineboot returns before its
// wineserver has written user.reg, so the setup in that same line has to wait for it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "bridge/prefix.h"
#include "outputs/wine/record/record_file.h"
#include "testing/support/build_tree.h"
#include "testing/support/processes.h"
#include "testing/support/temp_home.h"
#include "tests/wine/wine_env.h"

namespace {

TEST(FreshPrefix, TheCheckedFixLineWorksWhenPasted) {
    // Not missing_pieces(): that boots a template prefix this test has no use for.
    if (access("/usr/lib/wine/wine64", X_OK) != 0)
        GTEST_SKIP() << "wine64 is not installed (scripts/install-deps.sh installs it)";
    if (access((ovx_wine_test::wine_files() + "/NPClient64.dll").c_str(), R_OK) != 0)
        GTEST_SKIP()
            << "the PE programs were not built (no x86_64-w64-mingw32-gcc at configure time)";
    ovx_test::TempHome home;
    const std::string prefix = home.path() + "/new-prefix";
    // As the user has it: ovix on PATH, Wine's own settings for a quiet, display-less boot.
    const std::string env = "PATH='" + ovx_test::build_dir() + "/bin':\"$PATH\" OVIX_WINE_DIR='" +
                            ovx_wine_test::wine_files() +
                            "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
    int status = 0;
    const std::string check =
        ovx_test::command_output("env -u DISPLAY " + env + "ovix wine check --prefix '" + prefix + "'", &status);
    const std::size_t at = check.find("fix: ");
    ASSERT_NE(at, std::string::npos) << check;
    const std::string fix = check.substr(at + 5, check.find('\n', at) - at - 5);
    ASSERT_NE(fix.find("wineboot -i && ovix wine setup"), std::string::npos) << fix;

    const std::string out = ovx_test::command_output("unset DISPLAY; export " + env + "; " + fix, &status);
    EXPECT_EQ(status, 0) << fix << "\n" << out;
    ovx_bridge::CheckOptions c;
    c.record_path = ovx_bridge::default_record_path();
    c.bridge = false;
    for (const ovx_bridge::CheckLine& l : ovx_bridge::check_prefix({prefix, false, "--prefix"}, c))
        EXPECT_TRUE(l.ok) << l.text << "\nafter: " << fix << "\n" << out;
    std::system(
        ("WINEPREFIX='" + prefix + "' /usr/lib/wine/wineserver -k >/dev/null 2>&1").c_str());
}

} // namespace
