// `ovix wine run -- COMMAND...`: everything a Windows game under Wine or Proton needs around it.
// Sets the prefix up when it lacks our DLLs, starts the bridge and the TrackIR.exe helper, runs
// the command, and ends what it started once the command is gone.
#pragma once

#include <string>
#include <vector>

#include "bridge/prefix.h"
#include "outputs/wine/wine_bridge.h"

namespace ovx_bridge {

struct RunOptions {
    Prefix prefix;
    SetupOptions setup;
    ovx_outputs::WineBridgeOptions bridge;
    bool helper = true;
    // How long after the game's start TrackIR.exe may take to show up before the user is told.
    unsigned helper_wait_ms = 20000;
};

// The command's exit status (or 128 + signal); 127 when it could not be started.
int run_with_bridge(const RunOptions& o, const std::vector<std::string>& command, const ovx_outputs::Report& report);

} // namespace ovx_bridge
