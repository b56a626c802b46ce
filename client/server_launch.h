// Starting, watching and ending the tracking server process of this client.
#pragma once

#include <string>

namespace ovx_client {

// Starts the server with (path, profile, shared file, client pid) by posix_spawn: default
// signal dispositions and an empty signal mask, no descriptor of the application but standard
// input, output and error, which lead to /dev/null. The server is followed by a pidfd from then
// on, so a game that ignores or reaps SIGCHLD can neither hide its end nor have an unrelated
// process that got its pid taken for it. The path comes from ovx_int_get_server_path. The
// profile is cut at its first line break. False (logged) when no server could be started.
bool launch_server(const char* profile, const char* shared_file);

// True once the started server has ended (whoever collected it), or when none was started.
bool server_gone();

// How the server ended, in words that follow "the tracking server": "was killed by signal 9
// (SIGKILL)", "exited with status 3", or "ended" when the application collected it first.
// Meaningful once server_gone() has answered true.
std::string how_server_ended();

// In a child of the process that started the server: forgets the server without a signal or a
// wait, so the child can neither stop nor collect its parent's server.
void disown_server();

// Waits for the server to end on its own (only when STOP reached it: stop_written), then asks
// with SIGTERM (continuing a stopped server so it can act on it), then forces SIGKILL, so the
// caller is never held longer than about three and a half seconds, or one and a half without
// STOP. A server that ends promptly is collected as soon as it has ended. Forgets the server.
void end_server(bool stop_written);

} // namespace ovx_client
