/*
 * Splits the options between a Wine output and the shared loop, then returns what run_shared
 * returns; `wine` lives in this frame, so it outlasts the loop and its destructor closes the
 * record afterwards.
 */
#include "outputs/wine/wine_bridge.h"

#include "outputs/share/shared_run.h"
#include "outputs/wine/wine_output.h"

namespace ovx_outputs {

int run_wine_bridge(const WineBridgeOptions& options, const std::atomic<bool>& stop,
                    const Report& report) {
    WineOutput::Options w;
    w.record_path = options.record_path;
    w.heartbeat_ms = options.heartbeat_ms;
    w.record_ready = options.record_ready;
    WineOutput wine(w, report);
    SharedOptions shared;
    shared.loop.profile = options.profile;
    shared.loop.poll_us = options.poll_us;
    return run_shared(shared, {&wine}, stop, report);
}

} // namespace ovx_outputs
