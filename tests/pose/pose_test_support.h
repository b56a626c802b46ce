// Shared by the pose tests: a private HOME for the whole program (the computation switches are
// read from the configuration once per process) and the cap of the worked example in front of
// the camera.
#pragma once

#include <gtest/gtest.h>

#include "core/pose/pose.h"
#include "testing/scene/projection.h"

namespace ovx_pose_test {

// Sets both computation switches; they are written into the private configuration.
void use_methods(bool legacy_reconstruction, bool legacy_rotation);

// The default cap (130 x 80 x 100, head centre 160 below and 50 behind) with the head centre at
// (0, 50, 700) as the reference. The switches are left as they are for the test and put back
// to the default methods afterwards.
class CapSceneTest : public testing::Test {
  protected:
    void SetUp() override {
        scene_.model = ovx_scene::default_cap();
        scene_.reference.center = {0, 50, 700};
        ASSERT_TRUE(ovx_int_pose_init(scene_.model));
    }
    void TearDown() override { use_methods(false, false); }

    // The pose computed from the blobs of the head at hp.
    bool pose_of(const ovx_scene::head_pose& hp, bool centering) {
        auto proj = ovx_scene::project(scene_, hp);
        return ovx_int_pose_process_blobs(proj.bloblist(), &pose_, centering);
    }

    ovx_scene::scene scene_;
    pose_t pose_{};
};

} // namespace ovx_pose_test
