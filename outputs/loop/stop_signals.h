// The process-wide stop flag of a command that runs outputs: Ctrl-C, SIGTERM (the window's
// switch, the end of `ovix wine run`, a parent's death through PR_SET_PDEATHSIG) and SIGHUP (the
// terminal closed) end the loop cleanly, so the tracker shuts down and every output closes.
#pragma once

#include <atomic>

namespace ovx_outputs {

std::atomic<bool>& stop_flag();
void stop_on_signals();
// The signal that set the flag, 0 while none did.
int stop_signal();

} // namespace ovx_outputs
