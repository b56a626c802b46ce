/*
 * Turns known head poses into a text script for the test camera, so that a test can predict what
 * tracking should report. Both script writers first store the configuration in the given home,
 * then write an interval line and one line per frame, each made by projecting the same cap model
 * at that frame's pose. They share the name camera.script, so a second call on one home replaces
 * the first script.
 */
#include "tests/client/app_scene.h"

#include <cstdio>
#include <fstream>

#include "testing/support/testcam_config.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"

namespace ovx_test {
namespace {

// confidence below 0: a frame without a face report.
void write_frame(std::ofstream& out, const ovx_scene::scene& s, const ovx_scene::head_pose& pose,
                 float confidence = -1.0f) {
    ovx_scene::projection pr = ovx_scene::project(s, pose);
    out << "frame " << s.camera.width << ' ' << s.camera.height;
    for (unsigned i = 0; i < pr.count; ++i)
        out << ' ' << pr.blobs[i].x << ' ' << pr.blobs[i].y << ' ' << pr.blobs[i].score;
    // Zero still counts as a report and is written as "face 0"; only a negative value leaves the
    // field out.
    if (confidence >= 0.0f)
        out << " face " << confidence;
    out << '\n';
}

ovx_scene::scene cap_scene() {
    ovx_scene::scene s;
    s.model = ovx_scene::make_cap(130, 80, 100, 160, 50);
    return s;
}

} // namespace

std::string write_app_scene(const TempHome& home, const std::string& build_dir, unsigned moving_frames,
                            unsigned resting_frames, unsigned frame_interval_us) {
    home.write_config(ovx_test::testcam_cap_config(build_dir));
    const ovx_scene::scene s = cap_scene();
    std::string script = home.path() + "/camera.script";
    std::ofstream out(script);
    out.precision(9);
    out << "interval " << frame_interval_us << '\n';
    // Frames per second from microseconds: 5000 gives 200, so 200 moving frames last one second.
    double rate = 1e6 / frame_interval_us;
    for (unsigned n = 0; n < moving_frames; ++n)
        write_frame(out, s, ovx_scene::trajectory_frame(n, rate));
    ovx_scene::head_pose rest;
    rest.pitch = 6.0;
    // app_test's full mode waits for a still raw yaw beyond 5 degrees before it recentres, so this
    // must stay well clear of zero.
    rest.yaw = resting_yaw;
    rest.roll = 3.0;
    rest.tx = 10.0;
    rest.ty = -5.0;
    rest.tz = 20.0;
    for (unsigned n = 0; n < resting_frames; ++n)
        write_frame(out, s, rest);
    return script;
}

std::string write_face_scene(const TempHome& home, const std::string& build_dir,
                             const std::vector<face_stretch>& stretches, unsigned frame_interval_us) {
    home.write_config(ovx_test::testcam_cap_config(build_dir));
    const ovx_scene::scene s = cap_scene();
    std::string script = home.path() + "/camera.script";
    std::ofstream out(script);
    out.precision(9);
    out << "interval " << frame_interval_us << '\n';
    for (const face_stretch& st : stretches)
        for (unsigned n = 0; n < st.frames; ++n)
            write_frame(out, s, st.pose, st.confidence);
    return script;
}

std::vector<face_stretch> face_hold_stretches() {
    ovx_scene::head_pose pose;
    pose.pitch = 4.0;
    pose.roll = -2.0;
    pose.tx = 10.0;
    pose.tz = 15.0;
    std::vector<face_stretch> stretches;
    pose.yaw = face_followed_yaw;
    stretches.push_back({pose, 300, 1.0f});
    pose.yaw = face_unsure_yaw;
    // The float divisor matters: 20 / 100.0f is 0.2, while integer division would give 0.
    stretches.push_back({pose, 400, face_unsure_percent / 100.0f});
    pose.yaw = face_regained_yaw;
    // app_test's face_hold mode expects this 0.9 back as a confidence of exactly 90.
    stretches.push_back({pose, 6000, 0.9f});
    return stretches;
}

} // namespace ovx_test
