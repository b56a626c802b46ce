// The landmark tracker end to end: a textured face mesh made from a real photograph (the
// astronaut of scikit-image, its landmarks found once and lifted with the generic face's
// depths) is rendered at known poses into the frames of the libv4l2 double; libftlm tracks it
// through the capture layer and the whole pose pipeline, as a user's webcam would.
//
// One run of the driver per program (the model takes a while to read under the sanitizers)
// plays a script: the face at rest (the reference), out to every pose of the grid and of the
// full-reach corners and back, still with camera noise, gone, and back. The tests then judge
// their part of the record.
//
// The program is built twice: through a webcam's usual 60-degree lens (the default of
// Field-of-view), and through a 35.49-degree one, whose focal length of 1000 px on the 640-pixel
// frame is the pose code's own (the face twice as many pixels across), with a lamp to one side
// whose light on the face changes as it turns. The driver projects the virtual cap with the
// focal length it has from the setting, so both test the lens scaling too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "core/axes/axis.h"
#include "core/entry/ovlib_int.h"
#include "core/prefs/landmark_prefs.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "drivers/webcam/face_tracker.h"
#include "drivers/webcam/landmarks/landmark_tracker.h"
#include "testing/face_render/face_render.h"
#include "testing/face_render/photo_face.h"
#include "testing/face_render/pose_truth.h"
#include "testing/support/log_capture.h"
#include "testing/support/temp_home.h"
#include "tests/webcam/webcam_env.h"

namespace {

using ovx_scene::head_pose;
using namespace std::chrono_literals;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFieldOfView = OVIX_E2E_FIELD_OF_VIEW; // degrees across the frame's width
// A lamp above the camera to one side, besides the photograph's own light: the shading of
// the face then changes as it turns, as at a desk. kAmbient is the share of the light that
// does not come from it.
constexpr bool kLamp = OVIX_E2E_LAMP;
constexpr double kAmbient = 0.7;
const double kFocal = kWidth / 2.0 / std::tan(kFieldOfView / 2.0 * M_PI / 180.0);
constexpr uint8_t kBackground = 110;
// The head centre at rest: 0.75 m away, a little below the camera's axis (40 mm; 20 through
// the narrow lens, where the face twice as large would otherwise leave the frame's bottom at
// the grid's lowest, nearest poses, and the tracker does not vouch for a face cut by the edge).
const ovx_scene::point3 kRestCentre{0, OVIX_E2E_REST_Y, 750};

// What one frame shows, and what it is for.
struct Shot {
    head_pose pose;
    bool face = true;
    double noise = 0.0;   // grey levels of camera noise
    int grid = -1;        // the grid pose this frame is measured at
};

enum class Part { rest, grid, still, gone, back };

struct Script {
    std::vector<Shot> shots;
    std::vector<head_pose> grid;   // the grid, then the full-reach corners
    std::size_t grid_size = 0;     // how many of them are the grid
    std::size_t recentre_after = 0; // frame counter whose callback asks for the recentre
    std::size_t still_first = 0, still_count = 0;
    std::size_t gone_first = 0, gone_count = 0;
    std::size_t back_first = 0, back_count = 0;
};

// Every axis alone at half and full reach (yaw +-30, pitch and roll +-20 degrees, x and y
// +-50 mm, z +-100 mm), the corners of the translations, and the corners of the rotations at
// half reach, alone and with the translation corners: 48 poses.
std::vector<head_pose> grid_poses() {
    std::vector<head_pose> g;
    for (double s : {-1.0, -0.5, 0.5, 1.0}) {
        g.push_back({0, 30 * s, 0, 0, 0, 0});
        g.push_back({20 * s, 0, 0, 0, 0, 0});
        g.push_back({0, 0, 20 * s, 0, 0, 0});
        g.push_back({0, 0, 0, 50 * s, 0, 0});
        g.push_back({0, 0, 0, 0, 50 * s, 0});
        g.push_back({0, 0, 0, 0, 0, 100 * s});
    }
    for (int i = 0; i < 8; ++i) {
        const double a = i & 1 ? 1 : -1, b = i & 2 ? 1 : -1, c = i & 4 ? 1 : -1;
        g.push_back({0, 0, 0, 50 * a, 50 * b, 100 * c});
        g.push_back({10 * a, 15 * b, 10 * c, 0, 0, 0});
        g.push_back({10 * a, 15 * b, 10 * c, 50 * b, 50 * c, 100 * a});
    }
    return g;
}

// The corners of the rotations at full reach (pitch 20, yaw 30 and roll 20 at once): the
// landmark model learnt from faces turned one way at a time, and misplaces the points of a face
// turned every way at once, by 10-25 degrees; the texture's match finds the pose from there
// when it is not much further off. Judged on their own, with their own bounds.
std::vector<head_pose> full_reach_corners() {
    std::vector<head_pose> g;
    for (int i = 0; i < 8; ++i)
        g.push_back({i & 1 ? 20.0 : -20.0, i & 2 ? 30.0 : -30.0, i & 4 ? 20.0 : -20.0, 0, 0, 0});
    return g;
}

using ovx_face_render::blend;

Script make_script() {
    Script s;
    s.grid = grid_poses();
    s.grid_size = s.grid.size();
    for (const head_pose& p : full_reach_corners())
        s.grid.push_back(p);
    for (int i = 0; i < 8; ++i)
        s.shots.push_back({});
    s.recentre_after = 4; // the fifth frame becomes the reference
    for (std::size_t g = 0; g < s.grid.size(); ++g) {
        // Out in steps a head takes in a few frames, hold, measure, and back.
        for (double t : {0.35, 0.7, 1.0})
            s.shots.push_back({blend(s.grid[g], t)});
        s.shots.push_back({s.grid[g], true, 0.0, static_cast<int>(g)});
        for (double t : {0.6, 0.25})
            s.shots.push_back({blend(s.grid[g], t)});
        // At rest for three frames: a pose the tracker was not sure of is held until three
        // frames in a row agree, and these steps (10 degrees and 35 mm a frame) never do.
        for (int i = 0; i < 3; ++i)
            s.shots.push_back({});
    }
    s.still_first = s.shots.size();
    s.still_count = 60;
    for (std::size_t i = 0; i < s.still_count; ++i)
        s.shots.push_back({{}, true, 2.0});
    s.gone_first = s.shots.size();
    s.gone_count = 10;
    for (std::size_t i = 0; i < s.gone_count; ++i)
        s.shots.push_back({{}, false});
    s.back_first = s.shots.size();
    s.back_count = 15;
    for (std::size_t i = 0; i < s.back_count; ++i)
        s.shots.push_back({{}, true, 2.0});
    return s;
}

struct Record {
    unsigned counter = 0;
    unsigned blobs = 0;
    pose_t pose{};
};

// The frames the camera double delivers, rendered from the script.
class FaceFeed {
  public:
    FaceFeed(const ovx_face_render::FaceMesh& mesh, const Script& script)
        : mesh_(mesh), script_(script) {}
    static void render(void* self, unsigned sequence, unsigned w, unsigned h, uint8_t* grey) {
        auto* feed = static_cast<FaceFeed*>(self);
        const Shot& shot = feed->script_.shots[std::min<std::size_t>(sequence, feed->script_.shots.size() - 1)];
        const ovx_face_render::Camera cam{static_cast<int>(w), static_cast<int>(h), kFocal};
        if (shot.face)
            feed->mesh_.render(cam, kRestCentre, shot.pose, kBackground, grey);
        else
            std::fill(grey, grey + std::size_t{w} * h, kBackground);
        if (shot.noise > 0)
            ovx_face_render::add_noise(grey, static_cast<int>(w), static_cast<int>(h), shot.noise,
                                       sequence + 1);
    }

  private:
    const ovx_face_render::FaceMesh& mesh_;
    const Script& script_;
};

struct FrameLog {
    std::mutex mx;
    std::vector<Record> records;
    std::size_t recentre_after = 0;
};

void on_frame(frame_type* frame, void* param) {
    auto* run = static_cast<FrameLog*>(param);
    if (frame->counter == run->recentre_after)
        ovx_int_recenter();
    Record r;
    r.counter = frame->counter;
    r.blobs = frame->bloblist.num_blobs;
    ovx_int_get_camera_update(&r.pose);
    std::lock_guard lock(run->mx);
    run->records.push_back(r);
}

class LandmarkEndToEnd : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        state_ = new State;
        state_->ok = state_->play();
    }
    static void TearDownTestSuite() {
        delete state_;
        state_ = nullptr;
    }

    struct State {
        ovx_test::TempHome home;
        wc_test::DeviceDir devices;
        ovx_test::LogCapture log;
        Script script = make_script();
        std::unique_ptr<ovx_face_render::FaceMesh> mesh;
        FrameLog run;
        std::vector<Record> by_frame; // index: frame counter - 1
        std::string failure;
        bool ok = false;

        bool play() {
            // One thread, as the driver runs OpenCV: its worker pool is not instrumented for
            // ThreadSanitizer, and one core is what the figures below are for.
            cv::setNumThreads(1);
            mesh = ovx_face_render::make_photo_mesh(*ovx_face_render::find_photo_face("astronaut"),
                                                    OVIX_FACE_CASCADE, &failure);
            if (!mesh)
                return false;
            if (kLamp)
                mesh->set_light({0.6, 0.5, -1.0}, kAmbient);
            fakev4l2_reset();
            const int cam = devices.add_camera("video0", "UVC Camera");
            FaceFeed* feed = new FaceFeed(*mesh, script);
            feeds().reset(feed);
            fakev4l2_set_source(cam, &FaceFeed::render, feed);
            wc_test::WebcamConfig cfg;
            cfg.device = "Webcam-face";
            cfg.global = "Model = \"Face1\"\n";
            const double fov = kFieldOfView;
            cfg.extra = "Field-of-view = \"" + std::to_string(fov) + "\"\n\n[Face1]\nModel-type = \"" +
                        OVX_LANDMARK_MODEL_TYPE + "\"\n";
            home.write_config(cfg.text());
            if (!ovx_int_read_prefs(nullptr, true)) {
                failure = "configuration not read";
                return false;
            }
            ovx_int_announce_model_change();
            run.recentre_after = script.recentre_after;
            ovx_int_register_cbk(&on_frame, &run, nullptr, nullptr);
            if (ovx_int_init() != 0) {
                failure = "ovx_int_init failed";
                ovx_int_register_cbk(nullptr, nullptr, nullptr, nullptr);
                return false;
            }
            const std::size_t wanted = script.shots.size();
            const bool enough = wc_test::wait_until(
                [&] {
                    std::lock_guard lock(run.mx);
                    return run.records.size() >= wanted;
                },
                120s);
            ovx_int_shutdown();
            ovx_int_register_cbk(nullptr, nullptr, nullptr, nullptr);
            fakev4l2_reset();
            if (!enough) {
                failure = "the driver delivered " + std::to_string(run.records.size()) + " of " +
                          std::to_string(wanted) + " frames";
                return false;
            }
            by_frame.assign(wanted, Record{});
            for (const Record& r : run.records)
                if (r.counter >= 1 && r.counter <= wanted)
                    by_frame[r.counter - 1] = r;
            return true;
        }

        static std::unique_ptr<FaceFeed>& feeds() {
            static std::unique_ptr<FaceFeed> f;
            return f;
        }
    };

    void SetUp() override { ASSERT_TRUE(state_->ok) << state_->failure; }

    static State* state_;
};

LandmarkEndToEnd::State* LandmarkEndToEnd::state_ = nullptr;

TEST_F(LandmarkEndToEnd, ModelTypeSelectsTheLandmarkDriver) {
    EXPECT_GE(state_->log.count("Loading library 'libftlm'"), 1);
    EXPECT_GE(state_->log.count("Landmark tracker ready"), 1);
    // The rest frames teach it the face; the grid's turns then agree it looked into the camera.
    EXPECT_EQ(state_->log.count("Learning the user's face from a still view into the camera"), 1);
    EXPECT_EQ(state_->log.count("The face is learnt: its picture now refines every pose"), 1);
    EXPECT_EQ(state_->log.count("Views turned elsewhere agree the face was learnt looking into the camera"), 1);
    EXPECT_EQ(state_->by_frame.front().counter, 1u);
}

// Worst and root mean square error per axis, pitch yaw roll (degrees) and x y z (mm), over the
// measured frames of the script's poses first .. last - 1.
struct Errors {
    std::array<double, 6> worst{};
    std::array<double, 6> rms{};
    unsigned measured = 0;
    unsigned untracked = 0;
};

Errors measure_poses(const Script& s, const std::vector<Record>& by_frame, std::size_t first,
                     std::size_t last, const char* label) {
    Errors e;
    std::array<double, 6> sum{};
    for (std::size_t i = 0; i < s.shots.size(); ++i) {
        const int g = s.shots[i].grid;
        if (g < static_cast<int>(first) || g >= static_cast<int>(last))
            continue;
        const Record& r = by_frame[i];
        const head_pose& t = s.grid[static_cast<std::size_t>(g)];
        if (r.blobs != 3u) {
            ++e.untracked;
            std::printf("%s %2d: truth %5.1f %5.1f %5.1f %6.1f %6.1f %6.1f  no face\n", label, g,
                        t.pitch, t.yaw, t.roll, t.tx, t.ty, t.tz);
            continue;
        }
        const std::array<double, 6> err = ovx_face_render::raw_error(r.pose, t);
        for (int k = 0; k < 6; ++k) {
            e.worst[k] = std::max(e.worst[k], std::fabs(err[k]));
            sum[k] += err[k] * err[k];
        }
        ++e.measured;
        std::printf("%s %2d: truth %5.1f %5.1f %5.1f %6.1f %6.1f %6.1f  error %6.2f %6.2f %6.2f %6.1f %6.1f %6.1f\n",
                    label, g, t.pitch, t.yaw, t.roll, t.tx, t.ty, t.tz, err[0], err[1], err[2],
                    err[3], err[4], err[5]);
    }
    const char* names[] = {"pitch", "yaw", "roll", "x", "y", "z"};
    for (int k = 0; k < 6; ++k) {
        e.rms[k] = e.measured > 0 ? std::sqrt(sum[k] / e.measured) : 0.0;
        std::printf("%s %-5s worst %.2f rms %.2f\n", label, names[k], e.worst[k], e.rms[k]);
    }
    return e;
}

void expect_within(const Errors& e, const std::array<double, 6>& worst_bound,
                   const std::array<double, 6>& rms_bound) {
    const char* names[] = {"pitch", "yaw", "roll", "x", "y", "z"};
    for (int k = 0; k < 6; ++k) {
        EXPECT_LT(e.worst[k], worst_bound[k]) << names[k];
        EXPECT_LT(e.rms[k], rms_bound[k]) << names[k];
    }
}

// The bounds of each lens: the figures measured (release build; the sanitizer builds see the
// same frames) with a margin, since a different processor's vector code in OpenCV can move a
// landmark by a fraction of a pixel and a pose by a few tenths.
struct Bounds {
    std::array<double, 6> grid_worst, grid_rms, corner_worst, corner_rms;
};
// 60 degrees. Measured: grid worst 0.53, 0.60, 0.22 degrees and 1.16, 0.92, 1.62 mm, root mean
// square 0.20, 0.16, 0.06 degrees and 0.41, 0.34, 0.68 mm; corners worst 1.10, 1.27, 0.95
// degrees and 2.78, 1.23, 7.06 mm, root mean square 0.53, 0.49, 0.39 degrees and 1.13, 0.66,
// 3.24 mm.
constexpr Bounds kWebcamLens{{1.3, 1.2, 0.6, 2.2, 2.0, 4.5}, {0.45, 0.35, 0.15, 0.55, 0.6, 1.6},
                             {1.6, 2.4, 1.6, 5.0, 2.0, 13.0}, {0.8, 0.9, 0.7, 1.9, 1.0, 6.0}};
// 35.49 degrees, the lamp to one side. Measured: grid worst 0.73, 1.11, 0.38 degrees and 2.03,
// 1.53, 4.24 mm, root mean square 0.19, 0.29, 0.10 degrees and 0.59, 0.40, 1.46 mm; corners:
// seven within 1.4 degrees and 6.6 mm, but at pitch 20, yaw -30, roll -20 the landmarks are 36
// degrees off, too far for the texture, which refuses them: the tracker does not vouch for the
// frame, and the pose holds the last one it trusted, on the way there (off by 5.9, 8.9, 6.2
// degrees; root mean square over the eight 2.3, 3.2, 2.2 degrees and 0.8, 1.1, 3.4 mm).
constexpr Bounds kNarrowLens{{1.7, 1.6, 0.7, 2.8, 3.0, 6.5}, {0.5, 0.5, 0.2, 0.9, 0.8, 2.0},
                             {10.0, 12.0, 10.0, 4.0, 4.0, 10.0}, {4.0, 4.5, 4.0, 1.5, 2.0, 5.0}};
constexpr const Bounds& kBounds = kFieldOfView > 45.0 ? kWebcamLens : kNarrowLens;

// The landmarks alone would be off by up to 2.5 degrees and 11 mm here (a pixel off on a nose
// or an eye corner is a degree or two of pitch), 4-5 degrees and 13-19 mm with the lamp; the
// learnt face's texture, matched from their pose, takes the pose the rest of the way. The face
// rendered here is a textured surface of the kind that match assumes, so a real face (which
// talks, blinks and shines) will not be followed quite as closely.
TEST_F(LandmarkEndToEnd, GridPosesAreMeasuredWithinBounds) {
    const Script& s = state_->script;
    const Errors e = measure_poses(s, state_->by_frame, 0, s.grid_size, "grid");
    EXPECT_EQ(e.untracked, 0u);
    EXPECT_EQ(e.measured, s.grid_size);
    if (std::getenv("OVIX_LANDMARK_TRACE") != nullptr) // every frame, for a closer look
        for (std::size_t i = 0; i < s.shots.size(); ++i) {
            const Record& r = state_->by_frame[i];
            const head_pose& t = s.shots[i].pose;
            std::printf("frame %3zu blobs %u truth %5.1f %5.1f %5.1f %6.1f %6.1f %6.1f raw %6.2f %6.2f %6.2f %6.1f %6.1f %6.1f\n",
                        i + 1, r.blobs, t.pitch, t.yaw, t.roll, t.tx, t.ty, t.tz, r.pose.raw_pitch, r.pose.raw_yaw,
                        r.pose.raw_roll, r.pose.raw_tx, r.pose.raw_ty, r.pose.raw_tz);
        }
    expect_within(e, kBounds.grid_worst, kBounds.grid_rms);
}

// Every corner is followed; where the landmarks are too far off for the texture's match to
// start from (one corner with the lamp), the pose is off by as much as they are.
TEST_F(LandmarkEndToEnd, FullReachCornersAreFollowed) {
    const Script& s = state_->script;
    const Errors e = measure_poses(s, state_->by_frame, s.grid_size, s.grid.size(), "corner");
    EXPECT_EQ(e.untracked, 0u);
    expect_within(e, kBounds.corner_worst, kBounds.corner_rms);
}

// The same still face with camera noise (2 grey levels): the spread of every axis after the
// Default profile's filters, over the last 40 of 60 frames (the filters settle first).
TEST_F(LandmarkEndToEnd, StillFaceWithNoiseStaysStill) {
    const Script& s = state_->script;
    ovx_axes_t axes = nullptr;
    ovx_int_init_axes(&axes, "Default");
    ASSERT_NE(axes, nullptr);
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes, YAW, AXIS_FILTER), 0.3f);
    const axis_t ids[] = {PITCH, YAW, ROLL, TX, TY, TZ};
    const char* names[] = {"pitch", "yaw", "roll", "x", "y", "z"};
    std::array<float, 6> memory{};
    std::array<std::vector<double>, 6> kept;
    for (std::size_t i = 0; i < s.still_count; ++i) {
        const Record& r = state_->by_frame[s.still_first + i];
        ASSERT_EQ(r.blobs, 3u) << "still frame " << i;
        const std::array<float, 6> raw{r.pose.raw_pitch, r.pose.raw_yaw, r.pose.raw_roll,
                                       r.pose.raw_tx, r.pose.raw_ty, r.pose.raw_tz};
        for (int k = 0; k < 6; ++k) {
            if (i == 0)
                memory[k] = raw[k];
            const float y = ovx_int_filter_axis(axes, ids[k], raw[k], &memory[k]);
            if (i >= s.still_count - 40)
                kept[k].push_back(y);
        }
    }
    ovx_int_close_axes(&axes);
    std::array<double, 6> spread{};
    for (int k = 0; k < 6; ++k) {
        const double mean = std::accumulate(kept[k].begin(), kept[k].end(), 0.0) / kept[k].size();
        double sq = 0;
        for (double v : kept[k])
            sq += (v - mean) * (v - mean);
        spread[k] = std::sqrt(sq / kept[k].size());
        std::printf("still: %-5s std %.4f\n", names[k], spread[k]);
    }
    // Measured at 60 degrees: 0.0007, 0.0009, 0.0002 degrees and 0.0011, 0.0007, 0.0002 mm; at
    // 35.49 at most 0.0003 degrees and 0.0002 mm (the landmarks alone: up to 0.04 and 0.06).
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(spread[k], 0.1) << names[k];
    for (int k = 3; k < 6; ++k)
        EXPECT_LT(spread[k], 1.0) << names[k];
}

// The face leaves the frame and comes back: no pose while it is gone, each loss and each
// finding told once in the log, and the face tracked again within a few frames of its return.
TEST_F(LandmarkEndToEnd, LostAndFoundOnceEachAndSoon) {
    const Script& s = state_->script;
    for (std::size_t i = 0; i < s.gone_count; ++i)
        EXPECT_EQ(state_->by_frame[s.gone_first + i].blobs, 0u) << "gone frame " << i;
    std::size_t first_back = s.back_count;
    for (std::size_t i = 0; i < s.back_count; ++i)
        if (state_->by_frame[s.back_first + i].blobs == 3u) {
            first_back = i;
            break;
        }
    EXPECT_LE(first_back, 2u) << "frames after the face came back";
    const Record& settled = state_->by_frame[s.back_first + s.back_count - 1];
    EXPECT_EQ(settled.blobs, 3u);
    EXPECT_NEAR(settled.pose.raw_yaw, 0.0, 2.0);
    EXPECT_NEAR(settled.pose.raw_pitch, 0.0, 3.0);
    EXPECT_NEAR(settled.pose.raw_tz, 0.0, 15.0);
    // Every change from tracked to not and back is told once: as many log lines as changes.
    int losses = 0, findings = 0;
    unsigned last = 0;
    for (const Record& r : state_->by_frame) {
        if (last == 3 && r.blobs == 0)
            ++losses;
        if (last == 0 && r.blobs == 3)
            ++findings;
        last = r.blobs;
    }
    EXPECT_GE(losses, 1);
    EXPECT_EQ(state_->log.count("Face lost, searching the whole frame"), losses);
    EXPECT_EQ(state_->log.count("Face found, tracking its landmarks"), findings);
}

} // namespace

namespace {

// A landmark model that cannot be read stops the start with a message that names the file and
// the package; nothing of the camera is left open.
class LandmarkModelMissing : public wc_test::WebcamTest {};

TEST_F(LandmarkModelMissing, StartFailsNamingTheFileAndThePackage) {
    const std::string missing = home_.path() + "/no-such-model.dat";
    devices_.add_camera("video0", "UVC Camera");
    wc_test::WebcamConfig cfg;
    cfg.device = "Webcam-face";
    cfg.extra = "Landmark-model = \"" + missing + "\"\n";
    configure(cfg);
    wc_test::CaptureRun run(webcam_ft_landmarks, "uvc");
    ASSERT_TRUE(run.join());
    EXPECT_EQ(run.result(), -1);
    EXPECT_TRUE(logged("The landmark model '" + missing + "' cannot be opened.\n"));
    EXPECT_TRUE(logged("Check Landmark-model in the webcam's section; the package libdlib-data "
                       "installs " OVX_LANDMARK_DEFAULT_MODEL ".\n"));
    EXPECT_TRUE(logged("Couldn't initialize facetracking!\n"));
    // The user hears it too: the server hands the driver's reason to the application.
    std::array<char, OVX_DEVICE_REASON_SIZE> reason{};
    ASSERT_TRUE(ovx_int_cal_get_reason(reason.data(), reason.size()));
    EXPECT_EQ(std::string(reason.data()), "the landmark model '" + missing +
                                              "' cannot be opened: check Landmark-model in the webcam's section "
                                              "(the package libdlib-data installs " OVX_LANDMARK_DEFAULT_MODEL ")");
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
    EXPECT_EQ(fakev4l2_mapped_buffers(), 0u);
}

} // namespace
