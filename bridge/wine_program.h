// Which Wine program starts ovix's own Windows pieces in a prefix. Two Wine builds must never
// share one prefix at a time: the second one's wineserver refuses ("version mismatch"), or it
// starts a server of its own beside the game's. So TrackIR.exe runs with the Wine the game runs
// under (the command after `--`), and only failing that with OVIX_WINE or the system's Wine.
#pragma once

#include <string>
#include <vector>

namespace ovx_bridge {

// The Wine of a command line: its first word (after `env` and NAME=VALUE words) when that is a
// Wine loader (wine, wine64, wine-stable, wine64-development, ...), else empty.
std::string wine_of_command(const std::vector<std::string>& command);

// The system's Wine: `wine` on PATH, else `wine64` (Debian's wine64 package alone installs no
// `wine`), else /usr/lib/wine/wine64; "wine" when none is found (its failure then says so).
std::string system_wine();

// The wineserver beside system_wine() (Debian keeps it in /usr/lib/wine), else `wineserver`.
std::string system_wineserver();

// What starts the helper: the game's Wine, else `configured` (OVIX_WINE), else system_wine().
std::string helper_wine(const std::vector<std::string>& command, const std::string& configured);

} // namespace ovx_bridge
