/*
 * Probes fixed Steam folders under a home directory, reads the library lists found there, and
 * words the advice for Flatpak and Game Mode users. steam_libraries builds on steam_roots; both
 * compare resolved paths to drop repeats but hand back the path as first spelled. Nothing is
 * cached, so a later call sees what has changed on disk.
 */
#include "bridge/steam_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bridge/prefix.h"
#include "outputs/wine/record/user_text.h"

namespace ovx_bridge {

namespace {

bool is_dir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A path that cannot be resolved comes back unchanged, so repeats are then told apart by spelling
// alone.
std::string real_path(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) != nullptr ? std::string(buf) : p;
}

} // namespace

// The slash after the id keeps a longer id with the same beginning from matching; a path that ends
// at the id itself gives false.
bool is_flatpak_steam_path(const std::string& path) {
    return path.find(std::string("/.var/app/") + flatpak_steam_id + "/") != std::string::npos;
}

std::vector<SteamRoot> steam_roots(const std::string& home) {
    const std::string flatpak = home + "/.var/app/" + flatpak_steam_id;
    const SteamRoot candidates[] = {
        {home + "/.steam/steam", false}, {home + "/.local/share/Steam", false},
        {home + "/.steam/root", false},  {flatpak + "/.local/share/Steam", true},
        {flatpak + "/data/Steam", true},
    };
    std::vector<SteamRoot> out;
    std::vector<std::string> seen;
    for (const SteamRoot& c : candidates) {
        if (!is_dir(c.dir + "/steamapps"))
            continue;
        const std::string real = real_path(c.dir);
        bool dup = false;
        for (const std::string& s : seen)
            dup = dup || s == real;
        if (dup)
            continue;
        seen.push_back(real);
        // A native-looking candidate may link into the Flatpak's home. It is tried first and the
        // Flatpak's own entry is then dropped as a repeat, so the flag has to come from the
        // resolved path too.
        out.push_back({c.dir, c.flatpak || is_flatpak_steam_path(real)});
    }
    return out;
}

std::vector<SteamLibrary> steam_libraries(const std::string& home) {
    std::vector<SteamLibrary> out;
    std::vector<std::string> seen;
    // The first add wins, flag included: a library listed by both a native and a Flatpak root
    // keeps the flag of the root handled first.
    auto add = [&](const std::string& dir, bool flatpak) {
        const std::string real = real_path(dir);
        for (const std::string& s : seen)
            if (s == real)
                return;
        seen.push_back(real);
        out.push_back({dir, flatpak});
    };
    for (const SteamRoot& root : steam_roots(home)) {
        add(root.dir, root.flatpak);
        // Steam writes the list into steamapps/, and newer clients into config/ as well.
        for (const char* list : {"/steamapps/libraryfolders.vdf", "/config/libraryfolders.vdf"}) {
            // A missing list leaves the text empty, which parses to no paths. Both streams are new
            // for each list, so a failed read does not carry over.
            std::ifstream in(root.dir + list);
            std::ostringstream text;
            text << in.rdbuf();
            for (const std::string& lib : vdf_library_paths(text.str()))
                if (is_dir(lib + "/steamapps"))
                    add(lib, root.flatpak);
        }
    }
    return out;
}

std::string flatpak_route(const Prefix& p, const std::string& prefix_option) {
    // The space belongs to the option, so an empty one leaves no gap before the closing backquote.
    const std::string opt = prefix_option.empty() ? "" : " " + prefix_option;
    return "Steam runs as a Flatpak: its launch options run inside the sandbox, where ovix is not "
           "installed, so "
           "`ovix wine run -- %command%` cannot work there. Outside the sandbox: set the prefix up "
           "with `ovix wine "
           "setup" +
           opt +
           "` while the game is not running, and start `ovix wine bridge` in a terminal before the "
           "game. As the game's launch option, for the games that look for TrackIR.exe: "
           "PROTON_REMOTE_DEBUG_CMD=" +
           shell_quote(dll_dir(p) + "/TrackIR.exe") + " %command%";
}

bool game_mode_session() {
    // Unset, empty and "0" all count as no; SteamDeck=1 alone is enough for true.
    for (const char* v : {"GAMESCOPE_WAYLAND_DISPLAY", "SteamDeck"})
        if (const char* s = std::getenv(v); s != nullptr && *s != '\0' && std::string(s) != "0")
            return true;
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktop != nullptr && std::string(desktop).find("gamescope") != std::string::npos)
        return true;
    // A Steam Deck in Desktop Mode: the launch option set there runs in Game Mode.
    std::ifstream os("/etc/os-release");
    for (std::string line; std::getline(os, line);)
        if (line == "ID=steamos" || line == "ID=\"steamos\"")
            return true;
    return false;
}

std::string game_mode_route() {
    char self[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length; on failure
    // the bare name is used.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string ovix = n > 0 ? std::string(self, std::size_t(n)) : "ovix";
    return "Game Mode (gamescope) has no terminal beside the game: use the launch option `" + shell_quote(ovix) +
           " wine run -- %command%` (with its full path: Steam's PATH may not hold ovix); its "
           "messages go to "
           "Steam's log, and `ovix wine check` in Desktop Mode shows the last run's game";
}

} // namespace ovx_bridge
