#include "outputs/loop/output_loop.h"

#include <chrono>
#include <thread>

namespace ovx_outputs {

namespace {

using Clock = std::chrono::steady_clock;

TrackerState tracker_state(int s) {
    return s >= int(TrackerState::initializing) && s <= int(TrackerState::error)
               ? TrackerState(s)
               : TrackerState::error;
}

void close_all(const std::vector<Output*>& outputs, std::size_t count) {
    for (std::size_t i = count; i-- > 0;)
        outputs[i]->close();
}

} // namespace

int run_outputs(const LoopOptions& options, const PoseSource& source,
                const std::vector<Output*>& outputs, const std::atomic<bool>& stop,
                const Report& report) {
    const Report& ended = options.tracking_ended ? options.tracking_ended : report;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        std::string why;
        if (!outputs[i]->open(&why)) {
            report(std::string(outputs[i]->name()) + ": " + (why.empty() ? "cannot start" : why));
            close_all(outputs, i + 1);
            return 1;
        }
    }
    if (options.outputs_open)
        options.outputs_open();
    if (source.init(options.profile.c_str()) != 0) {
        const std::string why = source.reason();
        for (Output* o : outputs)
            o->state_changed(TrackerState::error, why);
        ended("tracking could not start" + (why.empty() ? std::string() : ": " + why) +
              " (check the tracker with `ovix devices` and `ovix track`)");
        close_all(outputs, outputs.size());
        source.shutdown();
        return 1;
    }

    // waiting: tracking has not run yet. centred: the centre is asked for, and the pose computed
    // before it is not handed out. publishing: every new pose goes out.
    enum class Phase {
        waiting,
        centred,
        publishing
    } phase = options.centre_first ? Phase::waiting : Phase::centred;
    uint32_t last_counter = 0;
    bool have_recentres = false;
    uint8_t last_recentres = 0; // the tracker's own count, which `ovix recenter` moves too
    int last_state = -1;
    bool told_any = false;
    TrackerState told{};
    std::string told_reason;
    auto next_look = Clock::now();
    int result = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        const int state = source.state();
        pose_t p{};
        const bool have_pose = source.get_pose_full(&p) == 0;
        const auto now = Clock::now();

        // The state outputs are told: a tracker that gives no pose at all is none for them.
        const TrackerState shown = have_pose ? tracker_state(state) : TrackerState::error;
        const bool state_news = state != last_state;
        if (state_news && (state == int(TrackerState::error) ||
                           (state == int(TrackerState::stopped) && last_state >= 0))) {
            const std::string why = source.reason();
            ended(std::string("tracking ") +
                  (state == int(TrackerState::error) ? "failed" : "stopped") +
                  (why.empty() ? std::string() : ": " + why) + "; the outputs end");
        }
        last_state = state;
        if (!told_any || shown != told || state_news || now >= next_look) {
            // The tracker's words are read now and then, not at every poll: they change rarely,
            // and each read takes the shared record's lock.
            std::string why = source.reason();
            if (!told_any || shown != told || why != told_reason) {
                if (told_any && why != told_reason && !why.empty() && shown == told)
                    report("tracker: " + why);
                for (Output* o : outputs)
                    o->state_changed(shown, why);
                told_any = true;
                told = shown;
                told_reason = why;
            }
            next_look = now + std::chrono::milliseconds(options.idle_ms);
        }

        const bool new_pose = have_pose && p.counter != 0 && p.counter != last_counter;
        if (phase == Phase::waiting && new_pose && state == int(TrackerState::running)) {
            // The head's place when tracking first runs is the centre; the pose computed before
            // it is not handed out.
            source.recentre();
            last_counter = p.counter;
            last_recentres = p.recentres;
            have_recentres = true;
            phase = Phase::centred;
        } else if (phase != Phase::waiting && new_pose) {
            last_counter = p.counter;
            phase = Phase::publishing;
            for (Output* o : outputs)
                o->publish(p);
        }
        // Every recentre the tracker carried out, whoever asked, even without a new pose.
        if (phase != Phase::waiting && have_pose) {
            if (have_recentres && p.recentres != last_recentres)
                for (Output* o : outputs)
                    o->recentred(p);
            last_recentres = p.recentres;
            have_recentres = true;
        }
        bool recentre = false;
        for (Output* o : outputs)
            recentre = o->tick() || recentre; // every output ticks, whoever asked first
        if (recentre && phase != Phase::waiting)
            source.recentre();
        // A tracker that failed does not come back by itself: said once (above), then the end.
        if (state == int(TrackerState::error) ||
            (state == int(TrackerState::stopped) && !have_pose)) {
            result = 1;
            break;
        }
        if (source.wait)
            source.wait(options.poll_us);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(options.poll_us));
    }
    close_all(outputs, outputs.size());
    source.shutdown();
    return result;
}

} // namespace ovx_outputs
