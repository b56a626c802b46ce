// One thread computes poses while another copies them: every copy's raw values must belong
// to its counter, and the counter never goes back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/tracking/tracking_fixture.h"

namespace {

using ovx_tracking_test::k_single_model;
using ovx_tracking_test::TrackingTest;

TEST_F(TrackingTest, ReaderNeverSeesValuesOfAnotherCount)
{
    configure(k_single_model, 0);
    const uint32_t base = current().counter;
    ovx_int_recenter_tracking();
    // Width 200 makes the single-point pose exact: pitch = y, yaw = -x after a recentre on
    // (0, 0). Frame k puts the blob at (-k, k), so after the reference the raw values are a
    // known function of the count.
    ASSERT_EQ(feed(200, 100, {{0.0f, 0.0f, 1}}), 0);
    constexpr int k_frames = 20000;
    std::atomic<bool> done{false};
    std::atomic<bool> reader_started{false};
    std::thread tracker([&] {
        // Frames only once the reader runs: on a busy machine the whole run could otherwise
        // end before the reader is first scheduled, and nothing would be compared.
        while (!reader_started)
            std::this_thread::yield();
        frame_type f{};
        blob_type blob{};
        f.width = 200;
        f.height = 100;
        f.bloblist.num_blobs = 1;
        f.bloblist.blobs = &blob;
        for (int k = 1; k <= k_frames; ++k) {
            blob = blob_type{-static_cast<float>(k), static_cast<float>(k), 1};
            ovx_int_update_pose(&f);
        }
        done = true;
    });
    uint32_t last = 0;
    int checked = 0;
    while (!done) {
        const pose_t p = current();
        ASSERT_GE(p.counter, last);
        last = p.counter;
        ASSERT_GE(p.counter, base + 1);
        const float k = static_cast<float>(p.counter - base - 1);
        ASSERT_EQ(p.raw_pitch, k) << "counter " << p.counter;
        ASSERT_EQ(p.raw_yaw, k) << "counter " << p.counter;
        ++checked;
        reader_started = true;
    }
    tracker.join();
    EXPECT_EQ(current().counter, base + 1 + k_frames);
    EXPECT_GT(checked, 0);
}

TEST_F(TrackingTest, HostRecentresWhileFramesRun)
{
    configure(k_single_model, 0);
    std::atomic<bool> done{false};
    std::thread tracker([&] {
        frame_type f{};
        blob_type blob{5.0f, 5.0f, 1};
        f.width = 200;
        f.height = 100;
        f.bloblist.num_blobs = 1;
        f.bloblist.blobs = &blob;
        while (!done) {
            ovx_int_update_pose(&f);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ovx_int_recenter_tracking();
    }
    done = true;
    tracker.join();
    // The blob never moved, so every pose is 0 once the first recentre was taken.
    ASSERT_EQ(feed(200, 100, {{5.0f, 5.0f, 1}}), 0);
    EXPECT_EQ(current().raw_pitch, 0.0f);
}

} // namespace
