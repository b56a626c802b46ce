// A configured head model loaded into the preferences and the tracking pipeline set up on it,
// plus helpers to feed frames and read the current pose.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "testing/support/temp_home.h"

namespace ovx_tracking_test {

// Dimensions of the scene's default cap.
inline const std::string k_cap_model = "Model-type = \"Cap\"\nCap-X = \"130\"\nCap-Y = \"80\"\n"
                                       "Cap-Z = \"100\"\nHead-Y = \"160\"\nHead-Z = \"50\"\n";
inline const std::string k_single_model = "Model-type = \"SinglePoint\"\n";
inline const std::string k_face_model = "Model-type = \"Face\"\n";

class TrackingTest : public ::testing::Test {
  protected:
    // Loads a configuration with the model and orientation and sets tracking up on it.
    void configure(const std::string& model, int orientation, const std::string& extra = "")
    {
        home_.write_config("[Global]\nModel = \"M\"\nCamera-orientation = \"" +
                           std::to_string(orientation) + "\"\n" + extra + "\n[M]\n" + model);
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
        ovx_int_announce_model_change();
        ASSERT_TRUE(ovx_int_init_tracking());
    }

    void TearDown() override { ovx_int_free_prefs(); }

    // Runs one frame through the pipeline; the blobs afterwards (sorted and corrected) are
    // left in last_blobs_.
    int feed(unsigned width, unsigned height, std::vector<blob_type> blobs)
    {
        return feed_frame(width, height, std::move(blobs), face_report_type{});
    }

    // The same for a face tracker's frame, reported with this confidence.
    int feed_reported(unsigned width, unsigned height, std::vector<blob_type> blobs, float confidence)
    {
        face_report_type face{};
        face.reported = 1;
        face.confidence = confidence;
        return feed_frame(width, height, std::move(blobs), face);
    }

    int feed_frame(unsigned width, unsigned height, std::vector<blob_type> blobs, const face_report_type& face)
    {
        last_blobs_ = std::move(blobs);
        frame_type f{};
        f.face = face;
        f.width = width;
        f.height = height;
        f.bloblist.num_blobs = static_cast<unsigned>(last_blobs_.size());
        f.bloblist.blobs = last_blobs_.empty() ? nullptr : last_blobs_.data();
        f.counter = ++frame_counter_;
        return ovx_int_update_pose(&f);
    }

    static pose_t current(uint8_t status = 0)
    {
        pose_t p{};
        p.status = status;
        EXPECT_EQ(ovx_int_tracking_get_pose(&p), 0);
        return p;
    }

    ovx_test::TempHome home_;
    std::vector<blob_type> last_blobs_;
    unsigned frame_counter_ = 0;
};

} // namespace ovx_tracking_test
