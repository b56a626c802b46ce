// The per-frame path (sort and pose) must not allocate: the global allocation functions of this
// program count their calls while a flag is up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/pose/pose.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"
#include "tests/pose/pose_test_support.h"

namespace {
// Both atomics are constant-initialised, so they are ready even for allocations made by other
// static initialisers before main.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* counted_alloc(std::size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for a size of 0, but operator new must return a non-null pointer or
    // throw, so at least one byte is requested.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
// Memory comes from malloc, so every matching delete has to use free. The sized forms are replaced
// too, since the compiler may call either.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Without this proof that the replaced operators are in use, a count of zero in the next test
// would mean nothing.
TEST(PoseAllocation, CountingSeesAllocations) {
    counting = true;
    auto* probe = new int(3);
    // The flag goes down before the check, as the test macros may allocate themselves.
    counting = false;
    delete probe;
    EXPECT_GE(allocations.exchange(0), 1);
}

TEST(PoseAllocation, SortAndPoseAllocateNothing) {
    for (bool legacy_rec : {false, true})
        for (bool legacy_rot : {false, true}) {
            ovx_pose_test::use_methods(legacy_rec, legacy_rot); // the switches are read before counting
            for (auto model : {ovx_scene::default_cap(), ovx_scene::default_clip()}) {
                ovx_scene::scene s;
                s.model = model;
                ASSERT_TRUE(ovx_int_pose_init(model));
                std::array<ovx_scene::projection, 64> frames;
                for (unsigned i = 0; i < frames.size(); ++i) {
                    // Frames are projected before counting starts, so only sorting and pose
                    // computation are measured. The factor 7 spreads the 64 samples over
                    // trajectory frames 0 to 441.
                    frames[i] = ovx_scene::project(s, ovx_scene::trajectory_frame(i * 7));
                    std::swap(frames[i].blobs[0], frames[i].blobs[2]); // let the sort work
                }
                pose_t pose{};
                int good = 0;
                allocations = 0;
                counting = true;
                for (int round = 0; round < 4; ++round)
                    for (unsigned i = 0; i < frames.size(); ++i) {
                        bloblist_type bl = frames[i].bloblist();
                        ovx_int_pose_sort_blobs(bl);
                        // The first frame of each round is the centering one, so both centering
                        // and ordinary frames are counted.
                        good += ovx_int_pose_process_blobs(bl, &pose, i == 0) ? 1 : 0;
                    }
                counting = false;
                EXPECT_EQ(allocations.load(), 0) << "legacy " << legacy_rec << legacy_rot << " model " << model.type;
                // Guards against a hollow pass in which every call gave up early and so had no
                // chance to allocate.
                EXPECT_GT(good, 0);
            }
        }
    ovx_pose_test::use_methods(false, false);
}

} // namespace
