/*
 * Carries poses and tracker state into the bridge record and brings game names and recentre
 * requests back out. open() takes what the record already holds as the baseline, and tick() then
 * acts only on differences from it. publish() and heartbeat() both write the record and push the
 * next heartbeat back, so heartbeats fill only the gaps between poses. close() marks the record
 * stopped before letting it go.
 */
#include "outputs/wine/wine_output.h"

#include "outputs/wine/record/user_text.h"

namespace ovx_outputs {

namespace {

ovx_bridge::Pose pose_of(const pose_t& p) {
    ovx_bridge::Pose o{};
    o.yaw = p.yaw;
    o.pitch = p.pitch;
    o.roll = p.roll;
    o.tx = p.tx;
    o.ty = p.ty;
    o.tz = p.tz;
    o.raw_yaw = p.raw_yaw;
    o.raw_pitch = p.raw_pitch;
    o.raw_roll = p.raw_roll;
    o.raw_tx = p.raw_tx;
    o.raw_ty = p.raw_ty;
    o.raw_tz = p.raw_tz;
    for (int i = 0; i < 3; ++i) {
        o.points_x[i] = p.points_x[i];
        o.points_y[i] = p.points_y[i];
    }
    o.resolution_x = p.resolution_x;
    o.resolution_y = p.resolution_y;
    o.counter = p.counter;
    return o;
}

// The record's states are the tracker's (outputs/wine/record/wine_record.h).
static_assert(uint32_t(TrackerState::initializing) == OVX_WINE_INITIALIZING);
static_assert(uint32_t(TrackerState::running) == OVX_WINE_RUNNING);
static_assert(uint32_t(TrackerState::paused) == OVX_WINE_PAUSED);
static_assert(uint32_t(TrackerState::stopped) == OVX_WINE_STOPPED);
static_assert(uint32_t(TrackerState::error) == OVX_WINE_ERROR);

} // namespace

bool WineOutput::open(std::string* why) {
    std::string note;
    const std::string path = options_.record_path.empty() ? ovx_bridge::default_record_path(&note)
                                                          : options_.record_path;
    if (!note.empty() && report_)
        report_(note);
    if (path.empty()) {
        *why = "no place for the bridge record";
        return false;
    }
    if (!record_.open(path, why))
        return false;
    // Requests counted before this open are taken as handled: with 5 in the record, the first
    // tick() does nothing until the count moves to another value.
    handled_requests_ = record_.recentre_requests();
    record_.read_game(&last_game_);
    heartbeat();
    if (report_)
        report_("bridge running: poses go to " + path);
    if (options_.record_ready)
        options_.record_ready();
    return true;
}

void WineOutput::heartbeat() {
    uint32_t shown = uint32_t(state_);
    // A tracker that runs or is paused but has given no pose yet is shown as initializing, as the
    // record has no pose of it to offer; stopped and error are shown as they are.
    if (!published_ && (state_ == TrackerState::running || state_ == TrackerState::paused))
        shown = OVX_WINE_INITIALIZING;
    record_.heartbeat(shown);
    next_heartbeat_ = Clock::now() + std::chrono::milliseconds(options_.heartbeat_ms);
}

void WineOutput::state_changed(TrackerState state, const std::string&) {
    state_ = state;
    // A state that comes before open() is only kept; the heartbeat in open() writes it.
    if (record_.is_open())
        heartbeat();
}

void WineOutput::publish(const pose_t& pose) {
    published_ = true;
    record_.publish(pose_of(pose), uint32_t(state_));
    next_heartbeat_ = Clock::now() + std::chrono::milliseconds(options_.heartbeat_ms);
}

void WineOutput::recentred(const pose_t&) {
    record_.count_recentre_done();
}

bool WineOutput::tick() {
    if (Clock::now() >= next_heartbeat_)
        heartbeat();
    ovx_bridge::GameInfo game;
    // The connect time is compared too, so the same game started a second time is reported again.
    if (record_.read_game(&game) && game.protocol != OVX_WINE_PROTO_NONE &&
        (game.id != last_game_.id || game.name != last_game_.name ||
         game.protocol != last_game_.protocol || game.time_ms != last_game_.time_ms)) {
        if (report_)
            report_("game connected: " + ovx_bridge::printable(game.name) + ", id " +
                    std::to_string(game.id) + ", through " +
                    ovx_bridge::protocol_name(game.protocol));
        last_game_ = game;
    }
    const uint32_t requests = record_.recentre_requests();
    // Tested for a difference, not for more, so a count that wraps round to 0 still registers.
    // Several requests between two ticks, say 5 to 8, give a single true.
    if (requests == handled_requests_)
        return false;
    handled_requests_ = requests;
    if (report_)
        report_("recentred at the game's request");
    return true;
}

void WineOutput::close() {
    if (!record_.is_open())
        return;
    // Needs the record still open, so it comes before close().
    record_.mark_stopped();
    record_.close();
}

} // namespace ovx_outputs
