/*
 * Turns SIGINT, SIGTERM and SIGHUP into a flag to poll and the number of the signal.
 */
#include "outputs/loop/stop_signals.h"

#include <signal.h>

namespace ovx_outputs {

namespace {

std::atomic<bool> flag{false};
volatile sig_atomic_t caught = 0;

extern "C" void on_stop_signal(int sig) {
    caught = sig;
    flag.store(true);
}

} // namespace

std::atomic<bool>& stop_flag() {
    return flag;
}

int stop_signal() {
    return caught;
}

void stop_on_signals() {
    // sa_flags stays 0, without SA_RESTART, so a signal interrupts a blocking read() instead of
    // letting it resume.
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

} // namespace ovx_outputs
