// Mouse look as a game sees it: pointer counts from the change of yaw and pitch, none while
// the tracker is paused or holds its pose, none across a recentre.
#include <gtest/gtest.h>

#include <linux/input.h>

#include "outputs/joystick/mouse_look.h"
#include "testing/fakeevdev/fake_uinput.h"

namespace {

namespace fake = ovx_fakeevdev::uinput;
using ovx_outputs::MouseLookOutput;
using ovx_outputs::TrackerState;

// Total pointer motion a game has read so far.
std::pair<int, int> moved() {
    auto devs = fake::devices();
    EXPECT_EQ(devs.size(), 1u);
    int x = 0, y = 0;
    for (const auto& d : devs)
        for (const auto& r : d.reports) {
            x += r.rel(REL_X);
            y += r.rel(REL_Y);
        }
    return {x, y};
}

class MouseLook : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        std::string why;
        ASSERT_TRUE(mouse_.open(&why)) << why;
        mouse_.state_changed(TrackerState::running, "");
    }
    void TearDown() override { mouse_.close(); }

    void pose(float yaw, float pitch, bool held = false, uint8_t recentres = 0) {
        pose_t p{};
        p.yaw = yaw;
        p.pitch = pitch;
        p.held = held ? 1 : 0;
        p.recentres = recentres;
        p.counter = ++counter_;
        mouse_.publish(p);
    }

    MouseLookOutput mouse_{10.0}; // counts per degree
    uint32_t counter_ = 0;
};

TEST_F(MouseLook, IsAMouseOfItsOwn) {
    const ovx_fakeevdev::Description d = fake::devices().front().description;
    EXPECT_EQ(d.name, "ovix mouse look");
    EXPECT_TRUE(d.has(EV_REL, REL_X) && d.has(EV_REL, REL_Y));
    EXPECT_TRUE(d.has(EV_KEY, BTN_LEFT)) << "udev takes relative axes with a left button for a mouse";
    EXPECT_EQ(d.types.count(EV_ABS), 0u);
}

TEST_F(MouseLook, MovesByTheChangeOfYawAndPitch) {
    pose(5, 2);                   // the first pose only sets where the head is
    EXPECT_EQ(moved(), std::make_pair(0, 0));
    pose(4, 2);                   // one degree to the right
    EXPECT_EQ(moved(), std::make_pair(10, 0));
    pose(4, 2.5f);                // half a degree up
    EXPECT_EQ(moved(), std::make_pair(10, -5));
    pose(7, 0.5f);                // three left, two down
    EXPECT_EQ(moved(), std::make_pair(-20, 15));
    // Slow turns add up instead of being rounded away: 0.04 degree is 0.4 counts, 11 of them 4.
    for (int i = 1; i <= 11; ++i)
        pose(7 - 0.04f * static_cast<float>(i), 0.5f);
    EXPECT_EQ(moved(), std::make_pair(-16, 15));
}

TEST_F(MouseLook, NothingWhilePausedNorAfterwardsForWhatHappenedMeanwhile) {
    pose(0, 0);
    pose(-1, 0);
    ASSERT_EQ(moved(), std::make_pair(10, 0));
    mouse_.state_changed(TrackerState::paused, "");
    pose(-20, 10); // poses still on their way when the pause came
    pose(-25, 12);
    EXPECT_EQ(moved(), std::make_pair(10, 0));
    mouse_.state_changed(TrackerState::running, "");
    pose(-30, 10); // the head moved while paused: that is no motion
    EXPECT_EQ(moved(), std::make_pair(10, 0));
    pose(-31, 10);
    EXPECT_EQ(moved(), std::make_pair(20, 0));
    for (TrackerState s : {TrackerState::stopped, TrackerState::error, TrackerState::initializing}) {
        mouse_.state_changed(s, "");
        pose(0, 0);
        pose(4, -3);
        EXPECT_EQ(moved(), std::make_pair(20, 0)) << "state " << static_cast<int>(s);
    }
}

TEST_F(MouseLook, NothingWhileThePoseHoldsNorForItsJumpAfterwards) {
    pose(0, 0);
    pose(0, 1);
    ASSERT_EQ(moved(), std::make_pair(0, -10));
    pose(3, 1, true);
    pose(-4, 6, true);
    EXPECT_EQ(moved(), std::make_pair(0, -10));
    pose(-8, 6); // the tracker follows again, somewhere else
    EXPECT_EQ(moved(), std::make_pair(0, -10));
    pose(-8, 7);
    EXPECT_EQ(moved(), std::make_pair(0, -20));
}

TEST_F(MouseLook, ARecentreIsNoMotion) {
    pose(15, -4, false, 0);
    pose(0, 0, false, 1); // the centre moved to where the head is
    EXPECT_EQ(moved(), std::make_pair(0, 0));
    pose(-2, 0, false, 1);
    EXPECT_EQ(moved(), std::make_pair(20, 0));
}

} // namespace
