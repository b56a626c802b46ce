// Starting, watching and ending the tracking server process of this client.
#pragma once

#include <sys/types.h>

#include "common/ipc/ipc_utils.h"

namespace ovx_client {

enum class LaunchResult {
    started,       // parent: the server process exists
    failed,        // parent: no process could be started
    in_failed_child // this is the child and the server program could not be run
};

// Forks and execs the server with (path, profile, shared file, client pid). The server's path
// is OVIX_SERVER_PATH when set and not empty (build trees and tests), else
// <PREFIX>/ovx_server1. The profile is cut at its first line break.
LaunchResult launch_server(const char* profile, const char* shared_file);

// Process id of the started server; 0 when none runs.
pid_t server_pid();

// True once the server has ended (collected here, reaped by the application, or gone).
bool server_gone();

// Waits for the server to end on its own (only when STOP reached it: stop_written), then asks
// with SIGTERM (continuing a stopped server so it can act on it), then forces SIGKILL, so the caller is never held longer than about three and a
// half seconds, or one and a half without STOP.
void await_server_exit(bool stop_written);

// Forgets the server (after it ended or was waited for).
void forget_server();

} // namespace ovx_client
