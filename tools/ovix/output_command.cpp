#include "tools/ovix/output_command.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "outputs/loop/stop_signals.h"
#include "outputs/share/shared_run.h"
#include "tools/ovix/command.h"
#include "tools/ovix/report.h"

namespace ovix_cli {

int run_output_command(const OutputRun& run, const std::vector<ovx_outputs::Output*>& outputs) {
    ovx_outputs::stop_on_signals();
    std::atomic<bool>& interrupted = ovx_outputs::stop_flag();
    std::atomic<bool> stop{false};
    // One flag for the loop: a signal, or the end of the time asked for.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread timer([&] {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::duration<double>(run.seconds);
        std::unique_lock<std::mutex> lock(m);
        while (!done && !interrupted.load() && (run.seconds == 0.0 || Clock::now() < end))
            cv.wait_for(lock, std::chrono::milliseconds(20));
        stop = true;
    });
    ovx_outputs::SharedOptions options;
    options.loop.profile = run.profile;
    options.loop.centre_first = run.centre_first;
    options.loop.outputs_open = [&] {
        if (run.started)
            std::fprintf(stderr, "%s\n", run.started().c_str());
    };
    // Why tracking ended is held back: when it is the last word, it goes with the log file to
    // read; when more follows (a shared tracker that ended and is taken over), in its place.
    std::string tracking_failure;
    // An output named as the command is ("ovix joystick: joystick: ...") is named once.
    const std::string own_prefix = run.what + ": ";
    const auto say = [&](const std::string& line) {
        const bool own = line.compare(0, own_prefix.size(), own_prefix) == 0;
        std::fprintf(stderr, "ovix %s: %s\n", run.what.c_str(), (own ? line.substr(own_prefix.size()) : line).c_str());
    };
    options.loop.tracking_ended = [&](const std::string& line) {
        if (!tracking_failure.empty())
            say(tracking_failure);
        tracking_failure = line;
    };
    const int result =
        ovx_outputs::run_shared(options, outputs, stop, [&](const std::string& line) {
            if (!tracking_failure.empty())
                say(tracking_failure);
            tracking_failure.clear();
            say(line);
        });
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    timer.join();
    if (interrupted.load())
        return interrupted_status;
    if (!tracking_failure.empty() && result != 0)
        return fail_with_log(run.what, tracking_failure);
    if (!tracking_failure.empty())
        say(tracking_failure);
    else if (result != 0) // an output could not open: said above, the details are logged
        std::fprintf(stderr, "  (details in the log file %s)\n", log_file_hint().c_str());
    return result;
}

} // namespace ovix_cli
