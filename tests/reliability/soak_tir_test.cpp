// The soak's random client against the TrackIR path instead of the scripted test camera: the
// server's core loads the real driver library libtir, which loads the replay transport
// (OVIX_DBG=f); the simulated TrackIR 4 takes a firmware image of our own making and plays a
// recording of a head moving in front of it, written from the scene, looping at its end. The
// same figures are checked as in the soak with the test camera.
//
//   OVIX_SOAK_SECONDS  a third of it is the length of this run (at least 15 s; default 60 / 3)
//   OVIX_SOAK_SEED     seed of the client's choices (default 1)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/tir/replay/stimuli_writer.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"
#include "tests/reliability/chain.h"
#include "tests/reliability/soak_client.h"
#include "tests/tir/firmware_files.h"

namespace {

using namespace ovx_rel;
using ovx::replay::spot;

// The TrackIR 4: its replay delivers about 100 frames a second, the TrackIR 5's about 25.
constexpr dev_found camera = TIR4;
// Five seconds of movement at the replay's pace.
constexpr unsigned recorded_frames = 500;
constexpr double replay_rate = 100.0;
// A session's first pose waits for the firmware upload and the camera's start-up as well.
constexpr auto first_pose_limit = 10000ms;

// The cap of the configuration below, seen by the camera with the reference the end-to-end
// replay tests use: a smaller sensor sees it from farther away, so it stays in the image.
std::vector<std::vector<spot>> recording() {
    const ovx::replay::geometry g = ovx::replay::model_geometry(camera);
    ovx_scene::scene s;
    s.camera = {g.width, g.height, 1000.0};
    s.model = ovx_scene::make_cap(130, 80, 100, 160, 50);
    s.reference.center = {0.0, -160.0, 700.0 * 640.0 / g.width};
    std::vector<std::vector<spot>> frames;
    for (unsigned n = 0; n < recorded_frames; ++n) {
        const ovx_scene::projection p = ovx_scene::project(s, ovx_scene::trajectory_frame(n, replay_rate));
        std::vector<spot> spots;
        for (unsigned i = 0; i < p.count; ++i)
            spots.push_back({p.blobs[i].x, p.blobs[i].y, 3.5, 255});
        frames.push_back(spots);
    }
    return frames;
}

TEST(SoakTir, RandomClientKeepsTheTrackIrChainHealthy) {
    ASSERT_FALSE(build_dir().empty());
    const unsigned seconds = std::max(15u, env_number("OVIX_SOAK_SECONDS", 60) / 3);
    const unsigned seed = env_number("OVIX_SOAK_SEED", 1);

    // The chain's wrapper around the server stays; the configuration, the driver directory and
    // the camera become the TrackIR's.
    Chain chain;
    const ovx_test::TempHome& home = chain.home();
    home.write_config("[Global]\nInput = \"TrackIR\"\nModel = \"Cap\"\nPREFIX = \"" + build_dir() +
                      "/bin\"\n\n[TrackIR]\nCapture-device = \"Tir\"\nCapture-device-id = \"Tir\"\n\n[Cap]\nModel-type = \"Cap\"\n"
                      "Active = \"no\"\nCap-X = \"130\"\nCap-Y = \"80\"\nCap-Z = \"100\"\nHead-Y = \"160\"\n"
                      "Head-Z = \"50\"\n");
    ovx_test::install_firmware(home.config_dir(), "tir4.fw.gz", 3000, 7);
    const std::vector<std::vector<spot>> frames = recording();
    ASSERT_TRUE(std::all_of(frames.begin(), frames.end(), [](const auto& f) { return f.size() == 3; }))
        << "the cap left the image";
    const std::string stimuli = home.path() + "/rec" + ovx::replay::stimuli_suffix(camera);
    ASSERT_TRUE(ovx::replay::write_stimuli(stimuli, camera, frames));
    setenv("OVIX_LIB_DIR", (build_dir() + "/lib/ovix/").c_str(), 1);
    setenv("OVIX_DBG", "f", 1);
    setenv("OVIX_STIMULI", stimuli.c_str(), 1);

    run_random_client(chain, seconds, seed, "soak tir", first_pose_limit);
    if (HasFailure())
        std::printf("server's standard error:\n%s\n", chain.server_stderr().c_str());

    unsetenv("OVIX_STIMULI");
    unsetenv("OVIX_DBG");
}

} // namespace
