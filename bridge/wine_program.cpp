/*
 * Chooses a Wine program by looking at words and file permissions, without running anything.
 * helper_wine tries the game's command line, then the configured value, then system_wine, whose
 * answer also tells system_wineserver where to look. A result may be a bare name, which still
 * needs a PATH lookup when it is started.
 */
#include "bridge/wine_program.h"

#include <unistd.h>

#include <cstdlib>

namespace ovx_bridge {

namespace {

std::string base_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_wine_loader(const std::string& word) {
    const std::string name = base_name(word);
    std::string rest;
    // The longer prefix goes first: tested as "wine", the name "wine64" would leave "64" and be
    // rejected.
    if (name.rfind("wine64", 0) == 0)
        rest = name.substr(6);
    else if (name.rfind("wine", 0) == 0)
        rest = name.substr(4);
    else
        return false;
    // "wine", "wine64", "wine-stable", "wine64-development"; not wineserver, winecfg, winetricks.
    return rest.empty() || rest[0] == '-';
}

bool is_assignment(const std::string& word) {
    const std::size_t eq = word.find('=');
    // npos is the largest value, so a word without a slash passes. WINEPREFIX=/x passes (10 before
    // 11), /opt/a=b/wine does not.
    return eq != std::string::npos && eq > 0 && word.find('/') > eq;
}

bool executable_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // The last entry sets at to size + 1, which ends the loop. Empty entries are skipped, not read
    // as the current directory.
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t colon = dirs.find(':', at);
        if (colon == std::string::npos)
            colon = dirs.size();
        const std::string dir = dirs.substr(at, colon - at);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        at = colon + 1;
    }
    return false;
}

} // namespace

std::string wine_of_command(const std::vector<std::string>& command) {
    std::size_t i = 0;
    const bool env = !command.empty() && base_name(command[0]) == "env";
    if (env)
        ++i;
    // `env -u LANG WINEDEBUG=-all wine64 game.exe` moves i from 1 to 3 to 4 and yields "wine64".
    // Any other env option stops the scan, and the answer is empty.
    while (i < command.size()) {
        if (is_assignment(command[i]))
            ++i;
        else if (env && command[i] == "-u" && i + 1 < command.size())
            i += 2;
        else
            break;
    }
    if (i < command.size() && is_wine_loader(command[i]))
        return command[i];
    return {};
}

std::string system_wine() {
    for (const char* name : {"wine", "wine64"})
        if (executable_on_path(name))
            return name;
    if (access("/usr/lib/wine/wine64", X_OK) == 0)
        return "/usr/lib/wine/wine64";
    return "wine";
}

std::string system_wineserver() {
    const std::string wine = system_wine();
    const std::size_t slash = wine.rfind('/');
    // Only a result with a directory has a neighbour to test; a bare "wine" goes straight to the
    // bare "wineserver".
    if (slash != std::string::npos &&
        access((wine.substr(0, slash) + "/wineserver").c_str(), X_OK) == 0)
        return wine.substr(0, slash) + "/wineserver";
    return "wineserver";
}

std::string helper_wine(const std::vector<std::string>& command, const std::string& configured) {
    if (std::string w = wine_of_command(command); !w.empty())
        return w;
    return configured.empty() ? system_wine() : configured;
}

} // namespace ovx_bridge
