// The subcommands of `ovix`. Each one takes the arguments after its name and answers the
// process's exit status.
#pragma once

#include <string>
#include <vector>

namespace ovix_cli {

using args_t = std::vector<std::string>;

// Exit status after Ctrl-C (or SIGTERM), as shells report a process ended by SIGINT.
constexpr int interrupted_status = 130;

int cmd_config(const args_t& args);
int cmd_track(const args_t& args);
int cmd_measure(const args_t& args);
int cmd_curves(const args_t& args);
int cmd_udp(const args_t& args);
int cmd_joystick(const args_t& args);
int cmd_recenter(const args_t& args);
int cmd_pause(const args_t& args);
int cmd_resume(const args_t& args);
int cmd_devices(const args_t& args);
int cmd_demo(const args_t& args);
int cmd_record(const args_t& args);
int cmd_wine(const args_t& args);
int cmd_calibrate(const args_t& args);

} // namespace ovix_cli
