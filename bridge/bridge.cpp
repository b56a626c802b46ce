#include "bridge/bridge.h"

#include <chrono>
#include <thread>

#include "bridge/user_text.h"

namespace ovx_bridge {

namespace {

using Clock = std::chrono::steady_clock;

Pose pose_of(const pose_t& p) {
    Pose o{};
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

// States below 0 or above OVX_WINE_ERROR are written as OVX_WINE_ERROR, so a value the record does
// not define cannot reach it: -1 becomes OVX_WINE_ERROR.
uint32_t record_state(int s) { return s >= 0 && uint32_t(s) <= OVX_WINE_ERROR ? uint32_t(s) : OVX_WINE_ERROR; }

} // namespace

int run_bridge(const BridgeOptions& options, const PoseSource& source, const std::atomic<bool>& stop,
               const Report& report) {
    RecordFile record;
    std::string error;
    std::string note;
    const std::string path = options.record_path.empty() ? default_record_path(&note) : options.record_path;
    if (!note.empty())
        report(note);
    if (!record.open(path, &error)) {
        report(error);
        return 1;
    }
    if (options.record_ready)
        options.record_ready();
    if (source.init(options.profile.c_str()) != 0) {
        record.heartbeat(OVX_WINE_ERROR);
        std::string why = source.reason();
        report("tracking could not start" + (why.empty() ? std::string() : ": " + why) +
               " (check the tracker with `ovix devices` and `ovix track`)");
        record.mark_stopped();
        return 1;
    }
    report("bridge running: poses go to " + path);

    // waiting: tracking has not run yet. centred: the centre is asked for, and the pose computed
    // before it is not handed out. publishing: every new pose goes out, and the heartbeat keeps
    // the record fresh in between. Before publishing no pose has gone out, and games must not
    // take the empty record for one.
    enum class Phase { waiting, centred, publishing } phase = Phase::waiting;
    uint32_t last_counter = 0;
    uint8_t last_recentres = 0; // the tracker's own count, which `ovix recenter` moves too
    uint32_t handled_requests = record.recentre_requests();
    GameInfo last_game; // a game from an earlier run is not news
    record.read_game(&last_game);
    int last_state = -1;
    auto next_heartbeat = Clock::now();
    int result = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        const int state = source.state();
        pose_t p{};
        const bool have_pose = source.get_pose_full(&p) == 0;
        if (state != last_state) {
            if (state == int(OVX_WINE_ERROR) || (state == int(OVX_WINE_STOPPED) && last_state >= 0)) {
                std::string why = source.reason();
                report(std::string("tracking ") + (state == int(OVX_WINE_ERROR) ? "failed" : "stopped") +
                       (why.empty() ? std::string() : ": " + why) + "; games see no tracker, the bridge ends");
            }
            last_state = state;
        }
        const auto now = Clock::now();
        const bool new_pose = have_pose && p.counter != 0 && p.counter != last_counter;
        if (phase == Phase::waiting && new_pose && state == int(OVX_WINE_RUNNING)) {
            // The head's place when tracking first runs is the centre, as an application switching
            // tracking on takes it; the pose computed before that is not handed out.
            source.recentre();
            last_counter = p.counter;
            last_recentres = p.recentres;
            phase = Phase::centred;
        } else if (phase != Phase::waiting && new_pose) {
            last_counter = p.counter;
            phase = Phase::publishing;
            record.publish(pose_of(p), record_state(state));
            next_heartbeat = now + std::chrono::milliseconds(options.heartbeat_ms);
        } else if (now >= next_heartbeat) {
            uint32_t shown = have_pose ? record_state(state) : OVX_WINE_ERROR;
            if (phase != Phase::publishing && (shown == OVX_WINE_RUNNING || shown == OVX_WINE_PAUSED))
                shown = OVX_WINE_INITIALIZING;
            record.heartbeat(shown);
            next_heartbeat = now + std::chrono::milliseconds(options.heartbeat_ms);
        }
        // Every recentre the tracker carried out, whoever asked (a game, `ovix recenter`, the
        // start above), is counted, for the games' NP_PARAM_CENTERED.
        if (phase != Phase::waiting && have_pose && p.recentres != last_recentres) {
            last_recentres = p.recentres;
            record.count_recentre_done();
        }
        if (const uint32_t requests = record.recentre_requests(); requests != handled_requests) {
            handled_requests = requests;
            source.recentre();
            report("recentred at the game's request");
        }
        GameInfo game;
        if (record.read_game(&game) && game.protocol != OVX_WINE_PROTO_NONE &&
            (game.id != last_game.id || game.name != last_game.name || game.protocol != last_game.protocol ||
             game.time_ms != last_game.time_ms)) {
            report("game connected: " + printable(game.name) + ", id " + std::to_string(game.id) + ", through " +
                   protocol_name(game.protocol));
            last_game = game;
        }
        // A tracker that failed does not come back by itself: say so once (above) and end, so
        // the user's terminal and `ovix wine check` show it instead of a bridge idling in vain.
        if (state == int(OVX_WINE_ERROR) || (state == int(OVX_WINE_STOPPED) && !have_pose)) {
            result = 1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(options.poll_us));
    }
    record.mark_stopped();
    source.shutdown();
    return result;
}

} // namespace ovx_bridge
