// Wine prefixes as ovix sets them up for games: where the prefix is, whether its wineserver
// runs, the registry values in its user.reg, the DLLs in its drive C, and the check that says
// what is missing and which command fixes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovx_bridge {

struct Prefix {
    std::string dir;     // the prefix itself (the directory holding user.reg and drive_c)
    bool proton = false; // a Steam compatdata prefix, run by Proton's own Wine
    std::string found_by; // "--prefix", "STEAM_COMPAT_DATA_PATH", "Steam app 1234", "WINEPREFIX", "~/.wine"
    // Of the Flatpak Steam: its launch options run inside the sandbox, where ovix is not.
    bool flatpak = false;
};

// The prefix to work on: `explicit_dir` when given (a prefix, or a compatdata directory
// holding pfx/), else a Steam app id's compatdata, else STEAM_COMPAT_DATA_PATH, WINEPREFIX, ~/.wine.
// Empty dir with *why when an app id's prefix cannot be found.
Prefix find_prefix(const std::string& explicit_dir, const std::string& app_id, std::string* why);

// Registry keys and values the games and our DLLs read (HKCU, as user.reg spells them).
inline constexpr const char* npclient_key = "Software\\NaturalPoint\\NATURALPOINT\\NPClient Location";
inline constexpr const char* freetrack_key = "Software\\Freetrack\\FreetrackClient";
inline constexpr const char* bridge_key = "Software\\ovix\\Wine bridge";
// Where setup puts the DLLs, in Windows and in Unix terms.
inline constexpr const char* dll_dir_windows = "C:\\Program Files\\ovix\\";
std::string dll_dir(const Prefix& p); // <prefix>/drive_c/Program Files/ovix

// user.reg text: the value, or nothing when key or value is missing. Keys compare without case.
std::optional<std::string> reg_value(const std::string& reg_text, const std::string& key, const std::string& name);
// user.reg text with the value set (the key added when missing), everything else kept.
std::string with_reg_value(const std::string& reg_text, const std::string& key, const std::string& name,
                           const std::string& value, uint64_t now_s);

// user.reg text without the key (and its values), everything else kept.
std::string without_reg_key(const std::string& reg_text, const std::string& key);

// True while a wineserver serves this prefix (it holds the lock file of its server directory).
bool wineserver_running(const std::string& prefix_dir);
// `wineboot -i` returns before the prefix's wineserver has written user.reg (it does so when it
// ends, seconds later). Waits up to `wait_ms` while that server runs and user.reg is missing;
// true when user.reg is there.
bool wait_for_new_prefix(const std::string& prefix_dir, unsigned wait_ms);

// The machine field of a PE file: 0x14c (32-bit x86), 0x8664 (x86-64), 0 when it is no PE file.
uint16_t pe_machine(const std::string& path);
// "win64" or "win32" from the prefix's registry, empty when unknown.
std::string prefix_arch(const std::string& prefix_dir);

struct SetupOptions {
    bool npclient = true;
    bool freetrack = true;
    std::string files_dir;   // where NPClient64.dll etc. are (share/ovix/wine)
    std::string record_path; // the bridge record's Linux path
    std::string wine;        // the wine program for `reg add` while the wineserver runs
    // How long a prefix that is being created (wineboot returned, its wineserver has not
    // written user.reg yet) is waited for.
    unsigned creation_wait_ms = 60000;
};
// Copies the DLLs and the helper into the prefix and writes the registry values. False with
// *error (what went wrong and what to do) on failure; `log` gets one line per step.
bool setup_prefix(const Prefix& p, const SetupOptions& o, std::vector<std::string>* log, std::string* error);

// Undoes setup_prefix: our DLLs and TrackIR.exe (and their directory when nothing else is in
// it), the registry keys (a Path pointing at another program's DLLs is left alone), and the
// bridge record when no bridge runs. False with *error when the prefix cannot be changed now.
bool remove_from_prefix(const Prefix& p, const SetupOptions& o, std::vector<std::string>* log, std::string* error);

// What a line of the check is about, so a caller can act on it without reading its words:
// `setup` problems are the ones `ovix wine setup` fixes (and `ovix wine run` fixes itself).
enum class CheckKind { other, setup };
struct CheckLine {
    bool ok;
    std::string text;
    std::string fix; // the command that fixes it, when not ok
    CheckKind kind = CheckKind::other;
};
struct CheckOptions {
    std::string record_path;
    std::string prefix_option; // how to name the prefix in the fix commands ("--prefix DIR")
    std::string files_dir;     // the installed DLLs, which the prefix's copies must equal (empty: not compared)
    // The bridge's part: whether it runs and poses flow (which watches the record for up to
    // half a second), the last game, TrackIR.exe. Off for a look at the prefix alone.
    bool bridge = true;
};
std::vector<CheckLine> check_prefix(const Prefix& p, const CheckOptions& o);

// TrackIR.exe beats every quarter second; a beat this old means it no longer runs.
inline constexpr uint64_t helper_fresh_ms = 3000;

// Game ids of titles known to be given an app key, whose data the real TrackIR software encrypts.
const char* encrypted_title(uint32_t game_id);

} // namespace ovx_bridge
