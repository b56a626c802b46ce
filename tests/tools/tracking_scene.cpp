/*
 * Builds camera scripts by projecting a model cap at chosen rotations and writing the resulting
 * blobs as text frames. Both scene writers share one cap and reference point, so only yaw and face
 * confidence tell their frames apart. The face scene first runs the still one for its
 * configuration and environment, then points that environment at its own script.
 */
#include "tests/tools/tracking_scene.h"

#include <fstream>

#include "testing/support/testcam_config.h"
#include "testing/scene/projection.h"
#include "tests/tools/run_tool.h"

namespace ovx_tools_test {

namespace {

ovx_scene::scene still_cap_scene() {
    ovx_scene::scene s;
    s.model = ovx_scene::make_cap(130, 80, 100, 160, 50);
    s.reference.center = {0.0, -120.0, 900.0};
    return s;
}

ovx_scene::head_pose still_pose(double yaw) {
    ovx_scene::head_pose pose;
    pose.pitch = still_pitch;
    pose.yaw = yaw;
    pose.roll = still_roll;
    return pose;
}

// Projects once and repeats the result, so the frames of one call are identical; the confidence
// follows the blobs on each line.
void write_frames(std::ofstream& out, const ovx_scene::head_pose& pose, unsigned count, float confidence) {
    ovx_scene::projection pr = ovx_scene::project(still_cap_scene(), pose);
    for (unsigned n = 0; n < count; ++n) {
        out << "frame 640 480";
        for (unsigned i = 0; i < pr.count; ++i)
            out << ' ' << pr.blobs[i].x << ' ' << pr.blobs[i].y << ' ' << pr.blobs[i].score;
        out << " face " << confidence << '\n';
    }
}

} // namespace

std::map<std::string, std::optional<std::string>> write_face_hold_scene(const ovx_test::TempHome& home) {
    auto env = write_still_scene(home);
    const std::string script = home.path() + "/face.script";
    std::ofstream out(script);
    out.precision(9);
    out << "interval 10000\n";
    write_frames(out, still_pose(still_yaw), 100, 1.0f);
    // Dividing by a float keeps the fraction: 25 becomes 0.25, where integer division would give
    // 0.
    write_frames(out, still_pose(unsure_yaw), 100, unsure_percent / 100.0f);
    write_frames(out, still_pose(regained_yaw), 200, 1.0f);
    // Replaces the still script's path; the configuration written with it stays in use.
    env["OVIX_TESTDRV_SCRIPT"] = script;
    return env;
}

std::map<std::string, std::optional<std::string>> write_still_scene(const ovx_test::TempHome& home) {
    std::string profile = "\n[Straight]\nTitle = \"Straight\"\n";
    for (const char* a : {"Pitch", "Yaw", "Roll", "Xtranslation", "Ytranslation", "Ztranslation"}) {
        std::string p = a;
        // For "Yaw" this begins with Yaw-sensitivity = "1"; limits of 500 lie far beyond the
        // scenes' angles, -30 at most.
        profile += p + "-sensitivity = \"1\"\n" + p + "-left-limit = \"500\"\n" + p + "-right-limit = \"500\"\n" +
                   p + "-filter = \"0\"\n" + p + "-deadzone = \"0\"\n";
    }
    home.write_config(ovx_test::testcam_cap_config(build_dir()) + profile);
    ovx_scene::projection pr = ovx_scene::project(still_cap_scene(), still_pose(still_yaw));
    std::string script = home.path() + "/still.script";
    std::ofstream out(script);
    out.precision(9);
    out << "interval 10000\nframe 640 480";
    for (unsigned i = 0; i < pr.count; ++i)
        out << ' ' << pr.blobs[i].x << ' ' << pr.blobs[i].y << ' ' << pr.blobs[i].score;
    // One frame is enough here because the script repeats, unlike the face script, which ends
    // after 400.
    out << "\nrepeat\n";
    return {{"OVIX_LIB_DIR", build_dir() + "/lib/testdriver/"},
            {"OVIX_TESTDRV_SCRIPT", script},
            {"OVIX_SERVER_PATH", std::nullopt}};
}

} // namespace ovx_tools_test
