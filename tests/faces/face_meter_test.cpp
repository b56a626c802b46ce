// The filter meter on the landmark tracker's still face: a photograph's face rendered at rest
// with camera noise through the whole pipeline, then measured under the Default profile of
// `ovix config init` and under the One Euro profile the meter suggests. Prints the figures
// (jitter per axis, lag at two speeds) and holds the suggestion to its target.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "core/axes/filter_meter.h"
#include "core/prefs/prefs.h"
#include "testing/face_render/photo_face.h"
#include "testing/support/temp_home.h"
#include "tests/faces/face_cases.h"
#include "tests/faces/face_run.h"
#include "tests/faces/face_stage.h"
#include "tests/tools/run_tool.h"

namespace {

namespace m = ovx::meter;

// The rate `ovix config init` gives a webcam (640 x 480 at 30 frames a second): the frames of
// the harness come as fast as the tracker takes them, so their own pace says nothing.
constexpr double camera_rate = 30.0;
constexpr size_t learning_frames = 20; // the lead-in the tracker learns the face from, and some

m::Figures measured(const char* profile, m::Hold hold) {
    ovx_axes_t axes = nullptr;
    ovx_int_init_axes(&axes, profile);
    EXPECT_TRUE(axes != nullptr && axes->initialized);
    hold.output = m::replay(axes, hold, camera_rate);
    const m::Figures f = m::measure(axes, hold, m::Speeds{}, m::Targets{});
    ovx_int_close_axes(&axes);
    std::printf("==== %s profile\n%s\n", profile, m::format(f).c_str());
    return f;
}

TEST(FaceMeter, SuggestedOneEuroHoldsTheStillFaceUnderTheTarget) {
    cv::setNumThreads(1);
    ovx_test::TempHome home;
    const ovx_face_render::PhotoFace* face = ovx_face_render::find_photo_face("astronaut");
    const ovx_face_render::PhotoFace* other = ovx_face_render::find_photo_face("jesper");
    ASSERT_TRUE(face != nullptr && other != nullptr);
    std::string failure;
    auto user_mesh = ovx_face_render::make_photo_mesh(*face, OVIX_FACE_CASCADE, &failure);
    ASSERT_TRUE(user_mesh) << failure;
    auto other_mesh = ovx_face_render::make_photo_mesh(*other, OVIX_FACE_CASCADE, &failure);
    ASSERT_TRUE(other_mesh) << failure;
    const ovx_faces::Stage stage(*user_mesh, *other_mesh);
    ASSERT_EQ(ovx_faces::configure_with_ovix("face-landmarks"), "");

    ovx_faces::Case still = ovx_faces::landmark_cases().front();
    ASSERT_EQ(still.name, "still");
    const ovx_faces::Shot rest = still.shots.back();
    while (still.shots.size() < 150)
        still.shots.push_back(rest);
    std::vector<ovx_faces::Record> records;
    std::string log;
    ASSERT_TRUE(ovx_faces::play(stage, still, "", &records, &log, &failure)) << failure;
    m::Hold hold;
    for (size_t i = learning_frames; i < records.size(); ++i) {
        const pose_t& p = records[i].pose;
        if (records[i].fresh && p.held == 0)
            hold.raw.push_back({p.raw_pitch, p.raw_roll, p.raw_yaw, p.raw_tx, p.raw_ty, p.raw_tz});
    }
    ASSERT_GE(hold.raw.size(), 100u);
    hold.frames = static_cast<unsigned>(hold.raw.size() - 1);
    hold.seconds = hold.frames / camera_rate;

    // The user's profiles, as `ovix config init` writes them.
    ovx_test::TempHome fresh;
    ASSERT_EQ(ovx_tools_test::run_ovix({{"config", "init", "--device", "webcam-face", "--model", "face-landmarks",
                                         "--id", "UVC Camera"}})
                  .status,
              0);
    ASSERT_TRUE(ovx_int_read_prefs(fresh.config_file().c_str(), true));
    const m::Figures before = measured("Default", hold);
    ovx_axes_t suggested = nullptr;
    ovx_int_init_axes(&suggested, "Suggested");
    ASSERT_TRUE(m::apply(suggested, before));
    ovx_int_close_axes(&suggested);
    const m::Figures after = measured("Suggested", hold);
    for (size_t i = 0; i < 3; ++i) {
        const m::AxisFigures& a = after.axes[i];
        if (!before.axes[i].target_met)
            continue;
        EXPECT_EQ(a.current.type, OVX_FILTER_ONE_EURO);
        // The replayed profile on the very poses: what the suggestion promised.
        EXPECT_LE(a.output.sd, 1.2 * after.targets.angle) << m::axis_label(a.id);
    }
}

} // namespace
