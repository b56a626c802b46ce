// Where Steam keeps a game's Proton prefix: every Steam installation of the user (native, or the
// Flatpak com.valvesoftware.Steam), and every library folder each one lists in
// steamapps/libraryfolders.vdf. A game's prefix is <library>/steamapps/compatdata/<appid>/pfx,
// in the library the game is installed in, which need not be Steam's own folder.
#pragma once

#include <string>
#include <vector>

namespace ovx_bridge {

// The library folders named in a libraryfolders.vdf text (Valve's KeyValues: quoted keys and
// values, nested { } blocks, // comments): each block's "path", and the numbered values of the
// older format. Malformed text yields what was read before the fault, never more.
std::vector<std::string> vdf_library_paths(const std::string& text);

struct SteamRoot {
    std::string dir;      // the Steam folder (holding steamapps/)
    bool flatpak = false; // Steam running as the Flatpak com.valvesoftware.Steam
};
// The user's Steam folders under `home`, each once (links followed): ~/.steam/steam,
// ~/.local/share/Steam, ~/.steam/root, then the Flatpak's ~/.var/app/com.valvesoftware.Steam/
// .local/share/Steam and (older installs) data/Steam.
std::vector<SteamRoot> steam_roots(const std::string& home);

struct SteamLibrary {
    std::string dir; // holds steamapps/
    bool flatpak = false;
};
// Every library of every root: the root itself, then the folders of its libraryfolders.vdf
// (in steamapps/ or config/).
std::vector<SteamLibrary> steam_libraries(const std::string& home);

// True for a path inside the Flatpak Steam's own home.
bool is_flatpak_steam_path(const std::string& path);
inline constexpr const char* flatpak_steam_id = "com.valvesoftware.Steam";

} // namespace ovx_bridge

namespace ovx_bridge {

struct Prefix;

// What works with the Flatpak Steam, in one paragraph for `check` and `run`: its launch options
// run inside the sandbox, where ovix is absent, so the prefix is set up and the bridge run from
// outside, and TrackIR.exe comes through Proton's own hook.
std::string flatpak_route(const Prefix& p, const std::string& prefix_option);

// A Steam Deck (SteamOS, in either mode) or a gamescope session: no terminal beside the game
// in Game Mode, and Steam's PATH may lack ovix.
bool game_mode_session();
std::string game_mode_route();

} // namespace ovx_bridge
