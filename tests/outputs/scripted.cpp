/*
 * Connects the test's Tracker and CallLog to the loop under test. The source answers the loop from
 * the tracker's atomics and logs init, recentre and shutdown; the recording outputs write to the
 * same log, so one list holds the order of both sides. Test and loop run on different threads, so
 * the log is read under its mutex.
 */
#include "tests/outputs/scripted.h"

#include <algorithm>

namespace ovx_outputs_test {

int CallLog::count(const std::string& call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(std::count(calls_.begin(), calls_.end(), call));
}

int CallLog::index(const std::string& call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(calls_.begin(), calls_.end(), call);
    return it == calls_.end() ? -1 : int(it - calls_.begin());
}

ovx_outputs::PoseSource scripted_source(Tracker& t, CallLog& log) {
    ovx_outputs::PoseSource s;
    s.init = [&t, &log](const char* profile) {
        log.add(std::string("init ") + profile);
        return t.init_fails.load() ? -1 : 0;
    };
    s.get_pose_full = [&t](pose_t* p) {
        t.polls.fetch_add(1);
        // Pairs with move(), so its counter and recentres are seen together; direct stores by the
        // tests do not take this lock.
        std::lock_guard<std::mutex> lock(t.pose_mutex);
        *p = pose_t{};
        p->counter = t.counter.load();
        p->yaw = t.yaw.load();
        p->recentres = t.recentres.load();
        return 0;
    };
    s.state = [&t] { return t.state.load(); };
    s.recentre = [&t, &log] {
        t.recentre_calls.fetch_add(1);
        log.add("recentre");
    };
    s.shutdown = [&log] { log.add("shutdown"); };
    s.reason = [&t] { return t.state.load() >= 3 ? t.reason : std::string(); };
    return s;
}

bool RecordingOutput::open(std::string* why) {
    log_.add(name_ + " open");
    if (fail_open.load()) {
        *why = "the test's output cannot open";
        return false;
    }
    return true;
}

void RecordingOutput::publish(const pose_t& pose) {
    // Stored before the entry is logged, so a test that has seen the entry reads this pose's yaw
    // or a later one.
    last_yaw = pose.yaw;
    log_.add(name_ + " publish " + std::to_string(pose.counter));
}

void RecordingOutput::state_changed(ovx_outputs::TrackerState state, const std::string& reason) {
    log_.add(name_ + " state " + std::to_string(int(state)) + (reason.empty() ? "" : " " + reason));
}

} // namespace ovx_outputs_test
