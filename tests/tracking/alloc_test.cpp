// The per-frame path must not allocate: malloc is counted around it. The counting replaces
// the C allocator of the whole test process, so it is left out where a sanitizer owns the
// allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "core/axes/axis.h"
#include "testing/scene/projection.h"
#include "tests/tracking/tracking_fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVX_COUNT_ALLOCATIONS 0
#else
#define OVX_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

#if OVX_COUNT_ALLOCATIONS
namespace {
void note_allocation()
{
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}
} // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size)
{
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size)
{
    note_allocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size)
{
    note_allocation();
    return __libc_realloc(p, size);
}
void free(void* p)
{
    __libc_free(p);
}
}
#endif

namespace {

using ovx_tracking_test::k_cap_model;
using ovx_tracking_test::k_single_model;
using ovx_tracking_test::TrackingTest;

class PerFrameAllocations : public TrackingTest {
  protected:
    void SetUp() override
    {
        if (!OVX_COUNT_ALLOCATIONS) {
            GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
        }
    }

    // Runs frames through update, copy and post-processing; the allocations made meanwhile.
    // reported: each frame carries a face report, a low confidence every third round.
    long run_frames(const std::vector<std::vector<blob_type>>& frames, ovx_axes_t axes, bool reported = false)
    {
        std::vector<blob_type> work(3);
        frame_type f{};
        f.width = 640;
        f.height = 480;
        f.bloblist.blobs = work.data();
        pose_t pose{};
        pose_t unfiltered{};
        allocations = 0;
        counting = true;
        for (int round = 0; round < 50; ++round) {
            for (const auto& blobs : frames) {
                for (std::size_t i = 0; i < blobs.size(); ++i) {
                    work[i] = blobs[i];
                }
                f.bloblist.num_blobs = static_cast<unsigned>(blobs.size());
                f.face.reported = reported ? 1 : 0;
                f.face.confidence = round % 3 == 0 ? 0.2f : 0.9f;
                ovx_int_update_pose(&f);
                ovx_int_tracking_get_pose(&pose);
                ovx_int_postprocess_axes(axes, &pose, &unfiltered);
            }
        }
        counting = false;
        return allocations.load();
    }
};

std::vector<blob_type> cap_frame(const ovx_scene::head_pose& pose)
{
    ovx_scene::scene s;
    s.model = ovx_scene::default_cap();
    // Lower and farther than the scene's default, which puts the cap's top above the image.
    s.reference.center = {0.0, -80.0, 800.0};
    ovx_scene::projection pr = ovx_scene::project(s, pose);
    return {pr.blobs.begin(), pr.blobs.begin() + pr.count};
}

TEST_F(PerFrameAllocations, NoneAfterWarmUp)
{
    for (const std::string* model : {&k_cap_model, &k_single_model}) {
        SCOPED_TRACE(*model);
        configure(*model, ORIENT_XCHG_XY | ORIENT_FLIP_Y);
        ovx_axes_t axes = nullptr;
        ovx_int_init_axes(&axes, "Default");
        const std::vector<std::vector<blob_type>> frames{
            cap_frame({}), cap_frame({5, 10, -3, 8, -4, 20}), {{1.0f, 2.0f, 3}, {4.0f, 5.0f, 6}}, {}};
        ovx_int_recenter_tracking();
        run_frames(frames, axes); // warm-up: the model set-up and cached switches may allocate
        ovx_int_recenter_tracking();
        EXPECT_EQ(run_frames(frames, axes), 0);
        // A face tracker's frames go through the hold and its confirmation runs as well.
        ovx_int_recenter_tracking();
        EXPECT_EQ(run_frames(frames, axes, true), 0);
        ovx_int_close_axes(&axes);
    }
}

// The counter must see an allocation when there is one, or the test above proves nothing.
TEST_F(PerFrameAllocations, CounterSeesAllocations)
{
    allocations = 0;
    counting = true;
    auto* v = new std::vector<int>(100);
    counting = false;
    delete v;
    EXPECT_GE(allocations.load(), 1);
}

} // namespace
