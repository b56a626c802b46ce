// The Mote relay's window, Wiimote and worker thread driven in-process: connection states,
// commands, LED patterns and report modes, infrared reports to blobs and preview, disconnection,
// loss of the Wiimote and the end of the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwiid.h>

#include <vector>

#include "ovix/version.h"
#include "tests/wii/record_view.h"
#include "tests/wii/relay_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using wii_test::pump_for;
using wii_test::pump_until;

// Adds capture of the relay's printed lines to the shared fixture. The capture runs from before
// the window is built until the first call of printed(), which a test makes once it has caused the
// lines it looks for; TearDown ends it otherwise.
class Relay : public wii_test::RelayFixture {
  protected:
    void SetUp() override {
        // Must come before the base SetUp, which builds the window: the line "Mote Relay
        // initialized!!!" is printed during construction and would be missed otherwise.
        testing::internal::CaptureStdout();
        capturing_ = true;
        RelayFixture::SetUp();
    }
    void TearDown() override {
        // The window goes first, so what it prints while closing still lands in a capture that is
        // open. The printed() call after it then ends the capture even if the test never did;
        // googletest allows only one at a time, so the next SetUp depends on this.
        RelayFixture::TearDown();
        const std::string out = printed();
        if (HasFailure())
            std::fprintf(stderr, "%s", out.c_str()); // the failure messages were captured too
    }
    // Everything printed so far; ends the capture.
    std::string printed() {
        // A capture can be fetched only once, so the text is kept and later calls return the same
        // string. Lines printed after the first call are not in it.
        if (capturing_) {
            // Pushes out what stdio still buffers while standard output leads to the capture.
            fflush(stdout);
            printed_ = testing::internal::GetCapturedStdout();
            capturing_ = false;
        }
        return printed_;
    }

    bool capturing_ = false;
    std::string printed_;
};

TEST_F(Relay, StartsDisconnectedWithItsTitle) {
    EXPECT_EQ(label(), "Disconnected");
    EXPECT_EQ(button(), "Connect");
    EXPECT_EQ(window_->windowTitle().toStdString(), std::string("Ovix Mote relay v") + OVIX_VERSION);
    EXPECT_EQ(window_->width(), 400);
    EXPECT_EQ(window_->height(), 94);
    // SetUp asserts the label and the button but not the timer, so it is checked here before its
    // use.
    ASSERT_NE(timer_, nullptr);
    EXPECT_FALSE(timer_->isActive());
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("Mote Relay initialized!!!\n"));
    EXPECT_THAT(out, Not(HasSubstr("fail!"))) << "every connection was made";
}

TEST_F(Relay, ConnectingShowsItsStatesAndStartsTheCommandTimer) {
    fake_cwiid_set_present(true);
    // Holds the open call for 300 ms, so that the pump gets to see the "Connecting!" state before
    // it turns into "Connected!".
    fake_cwiid_set_open_delay_ms(300);
    button_->click();
    ASSERT_TRUE(pump_until([this] { return label() == "Connecting!"; }));
    EXPECT_FALSE(button_->isEnabled());
    EXPECT_EQ(button(), "Connect") << "text unchanged while connecting";
    // A press while connecting does nothing besides its first line; the disabled button
    // swallows clicks, so the slot is reached through its signal.
    emit button_->pressed();
    ASSERT_TRUE(pump_until([this] { return label() == "Connected!"; }));
    EXPECT_TRUE(button_->isEnabled());
    EXPECT_EQ(button(), "Disconnect");
    EXPECT_TRUE(timer_->isActive());
    EXPECT_EQ(timer_->interval(), 100);
    // Still one open call after the second press: the press made while connecting started no other
    // connection.
    EXPECT_EQ(fake_cwiid_get_counters().open_calls, 1u);
    EXPECT_EQ(fake_cwiid_open_flags(), CWIID_FLAG_MESG_IFC);
    EXPECT_TRUE(fake_cwiid_open_any());
    // A fresh connection asks for status reports only; infrared is added when the driver's WAKEUP
    // is acted on.
    EXPECT_EQ(fake_cwiid_rpt_mode(), CWIID_RPT_STATUS);
    EXPECT_TRUE(fake_cwiid_has_callback());
    const std::string out = printed();
    // The connection's thread says its first line while the window goes on: only the order of
    // the window's own lines is fixed.
    const size_t pressed = out.find("Connect button pressed!!!!!!\n");
    // The position is where the next search starts, so the test cannot go on without it.
    ASSERT_NE(pressed, std::string::npos) << out;
    EXPECT_NE(out.find("wiimote start\n", pressed), std::string::npos) << out;
    EXPECT_THAT(out, HasSubstr("Put Wiimote in discoverable mode now (press 1+2)...\n"));
    EXPECT_THAT(out, HasSubstr("Changing state to connecting\n"));
    EXPECT_THAT(out, HasSubstr("Wiimote connected\n"));
    EXPECT_THAT(out, HasSubstr("Changing state to connected\n"));
    // Counts the occurrences in the output, moving one character past each hit so that the search
    // advances. A second worker started by the extra press would make this 2.
    const auto starts = [&] {
        size_t n = 0;
        for (size_t p = out.find("wiimote start"); p != std::string::npos; p = out.find("wiimote start", p + 1))
            ++n;
        return n;
    }();
    EXPECT_EQ(starts, 1u);
}

TEST_F(Relay, AWiimoteNotFoundLeavesItDisconnected) {
    button_->click();
    // The text with the exclamation mark is set after an attempt ends; the initial label is
    // "Disconnected" without it, so this wait cannot be met by the starting state.
    ASSERT_TRUE(pump_until([this] { return label() == "Disconnected!"; }));
    EXPECT_TRUE(button_->isEnabled());
    EXPECT_EQ(button(), "Connect");
    EXPECT_FALSE(timer_->isActive());
    EXPECT_THAT(printed(), HasSubstr("Wiimote not found\n"));
    // The user may try again.
    let_worker_end();
    // This helper also makes a Wiimote present, which the first attempt lacked. Without the wait
    // above, its click could be ignored and the helper would time out.
    ASSERT_TRUE(connect_wiimote());
}

// One row of the command table. The sequence must not be empty, because the test looks at its last
// element.
struct CommandCase {
    const char* name;
    std::vector<command_t> sequence;
    unsigned acted; // commands acted on
    uint8_t leds;   // after the sequence
    // Report mode in force once the whole sequence has been polled.
    uint8_t rpt_mode;
};

// Each row runs as a test of its own with a new window, so no last command carries over between
// rows.
class RelayCommands : public Relay, public testing::WithParamInterface<CommandCase> {};

// The LED word 0x92: LEDs 1 and 4 while running, LED 2 while paused.
TEST_P(RelayCommands, ActOnChangesOnly) {
    ASSERT_TRUE(connect_wiimote());
    // Taken after connecting, because the connection itself sets the report mode once and that
    // call is not a command.
    const unsigned modes_before = fake_cwiid_get_counters().rpt_mode_calls;
    for (command_t c : GetParam().sequence) {
        command(c, 0x92);
        // 350 ms spans about three polls of the 100 ms timer. A relay that acted on every poll
        // rather than on a change would therefore count about 3 for a single WAKEUP, not 1.
        let_timer_poll();
    }
    fake_cwiid_counters c = fake_cwiid_get_counters();
    EXPECT_EQ(c.rpt_mode_calls - modes_before, GetParam().acted);
    EXPECT_EQ(fake_cwiid_rpt_mode(), GetParam().rpt_mode);
    // The LEDs are not compared after a final STOP, so the 0 in those rows is not an expectation.
    if (GetParam().sequence.back() != STOP) {
        EXPECT_EQ(fake_cwiid_led(), GetParam().leds);
    }
}

// A command counts when it differs from the one before: WAKEUP, SLEEP, WAKEUP gives 3, WAKEUP
// twice gives 1. STOP alone gives 0, but after WAKEUP it is a second change and gives 2. Of the
// word 0x92, the high four bits (0x9) show after WAKEUP and the low four (0x2) after SLEEP. The
// names become parts of test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, RelayCommands,
    testing::Values(CommandCase{"wakeup", {WAKEUP}, 1, 0x9, CWIID_RPT_STATUS | CWIID_RPT_IR},
                    CommandCase{"wakeupTwiceActsOnce", {WAKEUP, WAKEUP}, 1, 0x9, CWIID_RPT_STATUS | CWIID_RPT_IR},
                    CommandCase{"sleep", {SLEEP}, 1, 0x2, CWIID_RPT_STATUS},
                    CommandCase{"wakeSleepWake", {WAKEUP, SLEEP, WAKEUP}, 3, 0x9, CWIID_RPT_STATUS | CWIID_RPT_IR},
                    CommandCase{"standingStopIsNotActedOn", {STOP}, 0, 0, CWIID_RPT_STATUS},
                    CommandCase{"stopAfterWakeup", {WAKEUP, STOP}, 2, 0, CWIID_RPT_STATUS}),
    [](const testing::TestParamInfo<CommandCase>& i) { return std::string(i.param.name); });

TEST_F(Relay, CommandsArePrinted) {
    ASSERT_TRUE(connect_wiimote());
    for (command_t c : {WAKEUP, SLEEP, STOP}) {
        command(c, 0x92);
        // The record has one command word, so the relay must poll before the next command
        // overwrites it.
        let_timer_poll();
    }
    const std::string out = printed();
    // One unbroken string: it fixes the order of the three lines and that nothing is printed
    // between them, not even a repeat.
    EXPECT_THAT(out, HasSubstr("Received wakeup command\nReceived sleep command\nReceived stop command\n"));
}

TEST_F(Relay, ACommandStandingBeforeTheConnectionIsObeyed) {
    // Possible before any connection, since the test's own mapping of the shared file exists from
    // SetUp on. The relay's timer first runs once connected and finds the word standing.
    command(WAKEUP, 0x92);
    ASSERT_TRUE(connect_wiimote());
    let_timer_poll();
    EXPECT_EQ(fake_cwiid_rpt_mode(), CWIID_RPT_STATUS | CWIID_RPT_IR);
    EXPECT_EQ(fake_cwiid_led(), 0x9);
}

TEST_F(Relay, FourSourcesGiveThreeCentredBlobsAndAPreview) {
    ASSERT_TRUE(connect_wiimote());
    command(WAKEUP, 0x92);
    let_timer_poll();
    // Four valid sources for three blob slots: the first three are taken in order and the last is
    // dropped, although it has the largest size.
    report({{true, 1000, 700, 3}, {true, 100, 200, 2}, {true, 512, 384, 4}, {true, 5, 5, 9}});
    ASSERT_TRUE(ovx_int_haveNewBlobs(&driver_));
    blob_type b[3] = {};
    EXPECT_EQ(ovx_int_getBlobs(&driver_, b), 3);
    // Centred as x = 512 - x and y = y - 384: (1000, 700) gives (-488, 316), (100, 200) gives
    // (412, -184), and the middle of the grid gives (0, 0).
    const blob_type want[3] = {{-488, 316, 3}, {412, -184, 2}, {0, 0, 4}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b[i].x, want[i].x) << i;
        EXPECT_EQ(b[i].y, want[i].y) << i;
        EXPECT_EQ(b[i].score, want[i].score) << i;
    }
    ASSERT_TRUE(ovx_int_getFrameFlag(&driver_));
    wii_test::RecordView view(home_.config_dir() + "/.ovix_wii");
    // The preview has half the resolution and its y runs downwards: (1000, 700) lands at 1000 / 2
    // = 500 and (768 - 700) / 2 = 34. The pixel 3 away on both axes is inside the square, the one
    // 8 away is outside.
    EXPECT_EQ(view.pixel(500, 34), 255) << "marks of (1000, 700)";
    EXPECT_EQ(view.pixel(503, 31), 255) << "square of half-size 6";
    EXPECT_EQ(view.pixel(508, 26), 0);
    EXPECT_EQ(view.pixel(50, 284), 255) << "marks of (100, 200)";
    EXPECT_EQ(view.pixel(2, 381), 0) << "the fourth source is not drawn";
}

TEST_F(Relay, OneSourcePublishesZeroedSpareSlots) {
    ASSERT_TRUE(connect_wiimote());
    command(WAKEUP, 0x10);
    let_timer_poll();
    // The invalid source takes no slot: the second one becomes blob 0, with x = 512 - 300 = 212.
    report({{false, 0, 0, 0}, {true, 300, 400, 2}});
    // Filled with nines so that the zeros expected in the spare slots must have come from the
    // record.
    blob_type b[3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    EXPECT_EQ(ovx_int_getBlobs(&driver_, b), 1);
    EXPECT_EQ(b[0].x, 212.0f);
    EXPECT_EQ(b[1].x, 0.0f);
    EXPECT_EQ(b[2].score, 0u);
}

TEST_F(Relay, AnUntakenPreviewIsLeftAloneWhileBlobsStillFlow) {
    ASSERT_TRUE(connect_wiimote());
    command(WAKEUP, 0x10);
    let_timer_poll();
    report({{true, 1000, 700, 3}});
    // The raised flag means that a preview waits for the driver. While it stays raised, a report
    // publishes blobs but does not draw.
    ASSERT_TRUE(ovx_int_getFrameFlag(&driver_));
    wii_test::RecordView view(home_.config_dir() + "/.ovix_wii");
    ASSERT_EQ(view.pixel(500, 34), 255);
    const int32_t counter = view.frame_counter();
    report({{true, 100, 200, 2}});
    EXPECT_EQ(view.frame_counter(), counter + 1) << "blobs are published";
    EXPECT_EQ(view.pixel(500, 34), 255) << "the image area is untouched";
    EXPECT_EQ(view.pixel(50, 284), 0);
    // Handed back by the driver: the next report draws afresh.
    ovx_int_resetFrameFlag(&driver_);
    report({{true, 100, 200, 2}});
    ASSERT_TRUE(ovx_int_getFrameFlag(&driver_));
    EXPECT_EQ(view.pixel(500, 34), 0) << "cleared before drawing";
    EXPECT_EQ(view.pixel(50, 284), 255);
}

TEST_F(Relay, InfraredWaitsForTheDriversWakeup) {
    ASSERT_TRUE(connect_wiimote());
    // No command was given, so the Wiimote is still in status mode and the sources never reach the
    // record.
    report({{true, 1000, 700, 3}});
    EXPECT_FALSE(ovx_int_haveNewBlobs(&driver_)) << "idle: status reports only";
}

TEST_F(Relay, DisconnectClosesTheWiimoteAndResetsTheLastCommand) {
    command(WAKEUP, 0x92);
    ASSERT_TRUE(connect_wiimote());
    let_timer_poll();
    button_->click();
    ASSERT_TRUE(pump_until([this] { return label() == "Disconnected!"; }));
    EXPECT_EQ(button(), "Connect");
    EXPECT_FALSE(timer_->isActive());
    EXPECT_FALSE(fake_cwiid_is_open());
    EXPECT_EQ(fake_cwiid_get_counters().close_calls, 1u);
    EXPECT_THAT(printed(), HasSubstr("wiimote stop\n"));
    // The standing WAKEUP is acted on again after reconnecting.
    const unsigned modes = fake_cwiid_get_counters().rpt_mode_calls;
    let_worker_end();
    ASSERT_TRUE(connect_wiimote());
    let_timer_poll();
    EXPECT_EQ(fake_cwiid_get_counters().rpt_mode_calls - modes, 2u) << "status only at connect, then wakeup";
    EXPECT_EQ(fake_cwiid_rpt_mode(), CWIID_RPT_STATUS | CWIID_RPT_IR);
}

TEST_F(Relay, ALostConnectionReturnsToDisconnected) {
    ASSERT_TRUE(connect_wiimote());
    // No button is pressed here: the relay has to notice the loss and go back to its disconnected
    // state by itself.
    fake_cwiid_lose();
    ASSERT_TRUE(pump_until([this] { return label() == "Disconnected!"; }));
    EXPECT_FALSE(fake_cwiid_is_open());
    EXPECT_FALSE(timer_->isActive());
    EXPECT_THAT(printed(), HasSubstr("Got disconnected!\n"));
}

TEST_F(Relay, StatusAndOtherMessagesArePrinted) {
    ASSERT_TRUE(connect_wiimote());
    fake_cwiid_send_status(77);
    fake_cwiid_send_other();
    // Both messages must have gone through the callback before printed() ends the capture.
    ASSERT_TRUE(fake_cwiid_flush());
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("  Status - battery: 77\n"));
    EXPECT_THAT(out, HasSubstr("  Default:\n"));
}

// The command word is the driver's: a relay that closes leaves it, so the next relay can act
// on it.
TEST_F(Relay, DestroyingTheWindowEndsTheWorkerAndLeavesTheDriversCommand) {
    ASSERT_TRUE(connect_wiimote());
    command(WAKEUP, 0x92);
    let_timer_poll();
    // The checks follow with no pumping in between, so the worker must have closed the Wiimote by
    // the time the destructor returns.
    window_.reset();
    EXPECT_FALSE(fake_cwiid_is_open()) << "the worker closed the connection";
    EXPECT_EQ(fake_cwiid_get_counters().close_calls, 1u);
    // Read through the test's own mapping, which outlives the window.
    EXPECT_EQ(ovx_int_getCommand(&driver_), WAKEUP);
    EXPECT_THAT(printed(), HasSubstr("closing wiimote\n"));
}

// The user closes the relay and starts it again while the tracker runs: the new relay takes up
// the driver's standing WAKEUP and infrared flows again, without the driver doing anything.
TEST_F(Relay, ARelayRestartedMidRunTakesUpTheDriversWakeup) {
    const auto infrared = [] { return fake_cwiid_rpt_mode() == (CWIID_RPT_STATUS | CWIID_RPT_IR); };
    ASSERT_TRUE(connect_wiimote());
    command(WAKEUP, 0x92);
    ASSERT_TRUE(pump_until(infrared));
    report({{true, 600, 400, 2}});
    ASSERT_TRUE(ovx_int_haveNewBlobs(&driver_));

    // Destroyed explicitly, because assigning the new window directly would build it while the old
    // one still existed.
    window_.reset();
    fake_cwiid_reset(); // a Wiimote put into discoverable mode again
    window_ = std::make_unique<MoteRelayWindow>();
    // The old pointers led to children deleted with the first window; label() and
    // connect_wiimote() use these members, so they are looked up again.
    label_ = window_->findChild<QLabel*>("MoteRelayStatus");
    button_ = window_->findChild<QPushButton*>("ConnectButton");
    timer_ = window_->findChild<QTimer*>("cmdTimer");
    ASSERT_NE(button_, nullptr);
    ASSERT_TRUE(connect_wiimote());
    ASSERT_TRUE(pump_until(infrared)) << "the restarted relay left the Wiimote idle";
    EXPECT_EQ(fake_cwiid_led(), 0x9);
    report({{true, 100, 200, 2}});
    ASSERT_TRUE(ovx_int_haveNewBlobs(&driver_));
    blob_type b[3] = {};
    ASSERT_EQ(ovx_int_getBlobs(&driver_, b), 1);
    EXPECT_EQ(b[0].x, 412.0f);
    EXPECT_EQ(b[0].y, -184.0f);
}

TEST_F(Relay, IdleAnimationRunsEachLedInTurn) {
    ASSERT_TRUE(connect_wiimote());
    // Off at pass 20, LED 1 at pass 501 (about 4 s at 8 ms a pass), off again 20 passes later.
    ASSERT_TRUE(pump_until(
        [] {
            uint8_t h[16];
            // The third LED change comes near pass 521, about 4.2 s at 8 ms a pass, which the 15 s
            // limit covers.
            return fake_cwiid_led_history(h, 16) >= 3;
        },
        15s));
    uint8_t h[16] = {};
    const unsigned n = fake_cwiid_led_history(h, 16);
    ASSERT_GE(n, 3u);
    EXPECT_EQ(h[0], 0) << "all off at the 20th pass";
    EXPECT_EQ(h[1], 1) << "then LED 1";
    EXPECT_EQ(h[2], 0) << "off again 20 passes later";
    // The driver's WAKEUP stops the animation.
    command(WAKEUP, 0x92);
    let_timer_poll();
    // Read after the polls, so the LED call made for WAKEUP itself is already counted and any
    // further one would come from the animation.
    const unsigned calls = fake_cwiid_get_counters().led_calls;
    pump_for(300ms);
    EXPECT_EQ(fake_cwiid_get_counters().led_calls, calls);
}

} // namespace
