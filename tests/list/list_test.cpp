// The linked list: walks in both directions, deletion through an iterator, conversion to a
// string array, and the programming errors it stops.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/list/list.h"
#include "testing/support/log_capture.h"

namespace {

// The list's programming errors are logged; they go to a directory of this program's own.
const ovx_test::PrivateLogDir private_log("list-test");

// The payloads are the addresses of values_, not copies, so the tests can compare pointers to tell
// exactly which element a step or a deletion returned. SetUp fills the list in array order, giving
// 1, 2, 3 from head to tail.
class ListOfThree : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int& v : values_)
            ovx_int_add_element(list_, &v);
    }
    // false keeps the payloads: they are members of the fixture, not heap blocks, and must not be
    // passed to free.
    void TearDown() override { ovx_int_free_list(list_, false); }

    // Walks with an iterator of its own, so a test can check the contents without moving the
    // iterator it is working with. A null return ends the walk, so a null payload would cut it
    // short.
    std::vector<int> forward() {
        std::vector<int> seen;
        iterator it;
        ovx_int_init_iterator(list_, &it);
        while (void* p = ovx_int_get_next(&it))
            seen.push_back(*static_cast<int*>(p));
        return seen;
    }

    int values_[3] = {1, 2, 3};
    // googletest builds a new fixture for each test, so this list exists, empty, before SetUp runs
    // and no deletion carries over.
    plist list_ = ovx_int_create_list();
};

TEST_F(ListOfThree, WalksForwardInOrderAndBackwardReversed) {
    EXPECT_FALSE(ovx_int_is_empty(list_));
    EXPECT_EQ(forward(), (std::vector<int>{1, 2, 3}));

    std::vector<int> back;
    iterator it;
    ovx_int_init_rev_iterator(list_, &it);
    // Before any step, a reverse iterator already stands on the tail.
    EXPECT_EQ(ovx_int_get_current(&it), &values_[2]);
    while (void* p = ovx_int_get_prev(&it))
        back.push_back(*static_cast<int*>(p));
    EXPECT_EQ(back, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(ovx_int_get_prev(&it), nullptr) << "an ended walk stays ended";
    EXPECT_EQ(ovx_int_get_current(&it), nullptr);
}

TEST_F(ListOfThree, CurrentIsWhatTheNextStepReturns) {
    iterator it;
    ovx_int_init_iterator(list_, &it);
    EXPECT_EQ(ovx_int_get_current(&it), &values_[0]);
    EXPECT_EQ(ovx_int_get_current(&it), &values_[0]) << "does not move";
    EXPECT_EQ(ovx_int_get_next(&it), &values_[0]);
    EXPECT_EQ(ovx_int_get_current(&it), &values_[1]);
}

TEST_F(ListOfThree, DeletesTheElementTheLastForwardStepReturned) {
    iterator it;
    ovx_int_init_iterator(list_, &it);
    ovx_int_get_next(&it);
    ASSERT_EQ(ovx_int_get_next(&it), &values_[1]);
    // After two steps the iterator stands on 3, yet 2 is removed: deletion takes the element last
    // returned, not the current one. The next step still gives 3, so nothing is skipped.
    EXPECT_EQ(ovx_int_delete_current(list_, &it), &values_[1]);
    EXPECT_EQ(ovx_int_get_next(&it), &values_[2]);
    EXPECT_EQ(forward(), (std::vector<int>{1, 3}));
}

TEST_F(ListOfThree, WalkRunToItsEndDeletesTheTail) {
    iterator it;
    ovx_int_init_iterator(list_, &it);
    while (ovx_int_get_next(&it) != nullptr) {
    }
    // The iterator is past the end and has no current element, but the last one returned was 3,
    // the tail. The list's tail must then move back to 2 with no next node.
    EXPECT_EQ(ovx_int_delete_current(list_, &it), &values_[2]);
    EXPECT_EQ(forward(), (std::vector<int>{1, 2}));
    EXPECT_EQ(list_->tail->payload, &values_[1]);
    EXPECT_EQ(list_->tail->next, nullptr);
}

TEST_F(ListOfThree, FreshIteratorDeletesTheHeadAndMovesOn) {
    iterator it;
    ovx_int_init_iterator(list_, &it);
    // No step has been taken, so there is no returned element to remove; the head goes instead.
    EXPECT_EQ(ovx_int_delete_current(list_, &it), &values_[0]);
    EXPECT_EQ(list_->head->prev, nullptr);
    EXPECT_EQ(forward(), (std::vector<int>{2, 3}));
    // The iterator stood on the element removed; it must not be left pointing at freed memory.
    EXPECT_EQ(ovx_int_get_next(&it), &values_[1]);
}

TEST_F(ListOfThree, DeletingEverythingLeavesAnEmptyList) {
    iterator it;
    ovx_int_init_iterator(list_, &it);
    for (int n = 0; n < 3; ++n) {
        // Each round steps first, so the element deleted is the one just returned: 1, then 2, then
        // 3.
        ovx_int_get_next(&it);
        ASSERT_NE(ovx_int_delete_current(list_, &it), nullptr);
    }
    EXPECT_TRUE(ovx_int_is_empty(list_));
    EXPECT_EQ(list_->tail, nullptr);
    // Adding after the last deletion shows that head and tail were both reset; a stale tail would
    // link the new node to a removed one.
    ovx_int_add_element(list_, &values_[0]);
    EXPECT_EQ(forward(), (std::vector<int>{1}));
}

TEST(List, DeletingFromEmptyListIsReported) {
    plist l = ovx_int_create_list();
    EXPECT_TRUE(ovx_int_is_empty(l));
    iterator it;
    ovx_int_init_iterator(l, &it);
    EXPECT_EQ(ovx_int_get_next(&it), nullptr);
    ovx_test::LogCapture log;
    EXPECT_EQ(ovx_int_delete_current(l, &it), nullptr);
    EXPECT_NE(log.text().find("] Attempted to delete from empty list!\n"), std::string::npos);
    ovx_int_free_list(l, false);
}

TEST(List, FreeWithPayloadsReleasesThemWithoutItLeavesThemAlone) {
    char kept[] = "kept";
    plist l = ovx_int_create_list();
    ovx_int_add_element(l, kept);
    ovx_int_free_list(l, false);
    EXPECT_STREQ(kept, "kept");

    // Leak checkers catch a payload that the flag should have freed.
    plist owned = ovx_int_create_list();
    // strdup gives heap memory, which the list may release when freed with true.
    ovx_int_add_element(owned, strdup("a"));
    ovx_int_add_element(owned, strdup("b"));
    ovx_int_free_list(owned, true);
}

TEST(StringList, ListBecomesNullTerminatedArray) {
    plist l = ovx_int_create_list();
    for (const char* s : {"/dev/video0", "/dev/video2", "YUYV"})
        ovx_int_add_element(l, strdup(s));
    char** ids = nullptr;
    // The count leaves out the terminator: three strings give 3, and the null sits at ids[3].
    ASSERT_EQ(ovx_int_list2string_list(l, &ids), 3);
    ASSERT_NE(ids, nullptr);
    EXPECT_STREQ(ids[0], "/dev/video0");
    EXPECT_STREQ(ids[1], "/dev/video2");
    EXPECT_STREQ(ids[2], "YUYV");
    EXPECT_EQ(ids[3], nullptr);
    // Takes the address of the pointer so that it can be set to null, which is what makes the
    // second call harmless.
    ovx_int_array_cleanup(&ids);
    EXPECT_EQ(ids, nullptr);
    ovx_int_array_cleanup(&ids); // a cleaned-up array may be cleaned again
}

TEST(StringList, EmptyListGivesArrayWithOnlyTheNull) {
    char** ids = nullptr;
    // Zero strings still give an allocated array of one null entry, so callers can walk it to the
    // null and must clean it up as usual.
    EXPECT_EQ(ovx_int_list2string_list(ovx_int_create_list(), &ids), 0);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], nullptr);
    ovx_int_array_cleanup(&ids);
}

TEST(ListDeathTest, ProgrammingErrorsStopNamingTheModule) {
    plist a = ovx_int_create_list();
    plist b = ovx_int_create_list();
    int v = 0;
    ovx_int_add_element(a, &v);
    ovx_int_add_element(b, &v);
    // Belongs to b, so using it to delete from a is a mismatch even though both lists hold the
    // same payload address.
    iterator of_b;
    ovx_int_init_iterator(b, &of_b);
    iterator unset{nullptr, nullptr};

    EXPECT_DEATH(ovx_int_add_element(nullptr, &v), "list: .*Assertion");
    EXPECT_DEATH(ovx_int_init_iterator(a, nullptr), "list: .*Assertion");
    EXPECT_DEATH(ovx_int_get_next(nullptr), "list: .*Assertion");
    EXPECT_DEATH(ovx_int_get_next(&unset), "list: .*Assertion");
    EXPECT_DEATH(ovx_int_delete_current(a, &of_b), "list: .*Assertion");
    // EXPECT_DEATH runs its statement in a child process, so the broken tail stays there and a is
    // still intact for the free below.
    EXPECT_DEATH(
        {
            a->tail = nullptr; // head set, tail unset: corrupt links
            ovx_int_is_empty(a);
        },
        "list: .*Assertion");
    ovx_int_free_list(a, false);
    ovx_int_free_list(b, false);
}

} // namespace
