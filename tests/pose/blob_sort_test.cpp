/*
 * Checks that sorting blobs puts them into the order each reflector model expects, comparing every
 * slot exactly. A table covers hand-made inputs per model, one test passes a count above three,
 * and one shuffles projected models and expects the projected order back. The sort takes no model
 * argument, so each test has to initialise the pose code with a model first; that choice stays in
 * force for the sorts that follow.
 */
#include <gtest/gtest.h>

#include <array>
#include <algorithm>

#include "core/pose/pose.h"
#include "testing/scene/projection.h"

namespace {

// Both arrays hold three slots even when count is smaller, so the slots past count are checked as
// well and must come back untouched.
struct SortCase {
    const char* name;
    reflector_model_type model;
    unsigned count;
    blob_type in[3];
    blob_type out[3];
};

// Exact comparison is right here because sorting moves blobs and never computes new values.
bool same(const blob_type& a, const blob_type& b) { return a.x == b.x && a.y == b.y && a.score == b.score; }

TEST(BlobSort, Cases) {
    const auto cap = ovx_scene::default_cap();
    const auto clip = ovx_scene::default_clip();
    const auto single = ovx_scene::single_point_model();
    const auto face = ovx_scene::face_model();
    // For the cap, b has the largest y (9) and comes first; of the other two, c with x = -4 goes
    // before a with x = 3.
    const blob_type a{3, 5, 1}, b{2, 9, 2}, c{-4, 1, 3};
    const SortCase cases[] = {
        {"cap: top first, then smaller x", cap, 3, {a, b, c}, {b, c, a}},
        {"cap: already ordered", cap, 3, {b, c, a}, {b, c, a}},
        {"cap: two blobs stay", cap, 2, {a, b, c}, {a, b, c}},
        {"clip: by y, largest first", clip, 3, {{0, 1, 1}, {0, 2, 2}, {0, 3, 3}}, {{0, 3, 3}, {0, 2, 2}, {0, 1, 1}}},
        {"clip: equal y keep order", clip, 3, {{1, 2, 1}, {2, 2, 2}, {3, 2, 3}}, {{1, 2, 1}, {2, 2, 2}, {3, 2, 3}}},
        {"single: 4 4 1 second first", single, 3, {{1, 0, 4}, {2, 0, 4}, {3, 0, 1}}, {{2, 0, 4}, {1, 0, 4}, {3, 0, 1}}},
        {"single: 7 2 7 third first", single, 3, {{1, 0, 7}, {2, 0, 2}, {3, 0, 7}}, {{3, 0, 7}, {2, 0, 2}, {1, 0, 7}}},
        {"single: largest already first", single, 3, {{1, 0, 9}, {2, 0, 2}, {3, 0, 7}}, {{1, 0, 9}, {2, 0, 2}, {3, 0, 7}}},
        {"single: 1 2 3 third first", single, 3, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}}, {{3, 0, 3}, {2, 0, 2}, {1, 0, 1}}},
        {"single: one blob stays", single, 1, {{1, 0, 1}, {2, 0, 5}, {3, 0, 9}}, {{1, 0, 1}, {2, 0, 5}, {3, 0, 9}}},
        {"single: two blobs, third ignored", single, 2, {{1, 0, 3}, {2, 0, 3}, {3, 0, 99}}, {{2, 0, 3}, {1, 0, 3}, {3, 0, 99}}},
        {"face: two blobs, first larger", face, 2, {{1, 0, 5}, {2, 0, 3}, {3, 0, 99}}, {{1, 0, 5}, {2, 0, 3}, {3, 0, 99}}},
    };
    for (const auto& tc : cases) {
        ASSERT_TRUE(ovx_int_pose_init(tc.model)) << tc.name;
        std::array<blob_type, 3> blobs{tc.in[0], tc.in[1], tc.in[2]};
        // The list carries a pointer to blobs, so the result is read from the same array
        // afterwards.
        ovx_int_pose_sort_blobs({tc.count, blobs.data()});
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(same(blobs[i], tc.out[i])) << tc.name << ": slot " << i << " has x=" << blobs[i].x;
    }
}

TEST(BlobSort, CountAboveThreeTouchesOnlyThreeSlots) {
    ASSERT_TRUE(ovx_int_pose_init(ovx_scene::default_clip()));
    // The fourth blob has the largest y of all. If it took part in the sort, 9 would land in slot
    // 0; instead the first three become 3, 2, 1 and 9 stays last.
    std::array<blob_type, 4> blobs{{{0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {0, 9, 4}}};
    ovx_int_pose_sort_blobs({4, blobs.data()});
    EXPECT_EQ(blobs[0].y, 3);
    EXPECT_EQ(blobs[3].y, 9);
}

// Any order of a projected cap or clip is sorted back into model order.
TEST(BlobSort, RestoresModelOrderOfProjectedModels) {
    for (auto model : {ovx_scene::default_cap(), ovx_scene::default_clip()}) {
        ASSERT_TRUE(ovx_int_pose_init(model));
        ovx_scene::scene s;
        s.model = model;
        const auto truth = ovx_scene::project(s, {10, -15, 5, 0, 0, 0});
        // The permutation has to start in ascending order: next_permutation returns false on
        // wrapping round, so the loop then covers all six orders.
        std::array<int, 3> perm{0, 1, 2};
        do {
            auto shuffled = truth.blobs;
            for (int i = 0; i < 3; ++i) shuffled[i] = truth.blobs[perm[i]];
            ovx_int_pose_sort_blobs({3, shuffled.data()});
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(shuffled[i], truth.blobs[i])) << "model " << model.type;
        } while (std::next_permutation(perm.begin(), perm.end()));
    }
}

} // namespace
