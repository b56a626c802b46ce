// Command packets and exchanges of the camera protocol, checked on the wire (the libusb double).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "drivers/tir/tir_cameras.h"
#include "drivers/tir/tir_hw.h"
#include "drivers/tir/tir_protocol.h"
#include "tests/tir/tir_fixture.h"

namespace {

using namespace ovx::tir;
using ovx_test::commands;
using ovx_test::commands_and_waits;
using ovx_test::logged;
using strings = std::vector<std::string>;

// Here prepare() puts a model and its interface table in place without the full open, and finish()
// ends the session. The tests compare the complete command list, so only the function under test
// may add packets in between.
class TirProtocolTest : public ovx_test::TirFixture {};

struct ThresholdCase {
    dev_found model;
    // The value as the caller passes it, before it is limited to the range of the model.
    unsigned int value;
    const char* bytes;
};

void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << "model " << c.model << " value " << c.value; }

class TirThresholdTest : public TirProtocolTest, public ::testing::WithParamInterface<ThresholdCase> {};

// The interface table is that of the TIR4 in all cases, while the packet still changes with the
// model, so range and form follow the device. For the TIR4, 20 is raised to 0x1E (30) and 300
// lowered to 0xFD (253). For the TIR2, 20 becomes 0x28 (40) and the packet has three bytes. The
// TIR3 keeps 39 as 0x27, so the limit of 40 does not apply to it.
TEST_P(TirThresholdTest, IsClampedAndSentInTheModelsForm) {
    prepare(GetParam().model, &tir4);
    EXPECT_TRUE(ovx_int_set_threshold_tir(GetParam().value));
    EXPECT_EQ(commands(), strings{GetParam().bytes});
    EXPECT_TRUE(logged("Setting threshold.\n"));
    finish();
}

INSTANTIATE_TEST_SUITE_P(
    Models, TirThresholdTest,
    ::testing::Values(ThresholdCase{TIR4, 20, "15 1E 01 00"}, ThresholdCase{TIR4, 300, "15 FD 01 00"},
                      ThresholdCase{TIR4, 140, "15 8C 01 00"}, ThresholdCase{TIR5, 30, "15 1E 01 00"},
                      ThresholdCase{SMARTNAV4, 253, "15 FD 01 00"}, ThresholdCase{TIR2, 20, "15 28 01"},
                      ThresholdCase{TIR2, 254, "15 FD 01"}, ThresholdCase{TIR3, 39, "15 27 01 00"}));

TEST_F(TirProtocolTest, ThresholdBeforeAnyCameraIsKnownUsesTheShortForm) {
    prepare(TIR4, &tir4);
    // Replaces the model after prepare(). An unknown device gets the same treatment as a TIR2: 10
    // is raised to 40, which is 0x28, and the packet ends after 01.
    camera().device = NOT_TIR;
    EXPECT_TRUE(ovx_int_set_threshold_tir(10));
    EXPECT_EQ(commands(), strings{"15 28 01"});
    finish();
}

// 399 is 0x018F, so 01 goes out in the first packet and 8F in the second.
TEST_F(TirProtocolTest, ExposureIsSentHighByteFirst) {
    prepare(TIR5, &tir5);
    EXPECT_TRUE(set_exposure(399));
    EXPECT_EQ(commands(), (strings{"23 42 08 01 00 00", "23 42 10 8F 00 00"}));
    EXPECT_TRUE(logged("Setting exposure.\n"));
    finish();
}

TEST_F(TirProtocolTest, ExposureStopsWhenTheHighByteCannotBeSent) {
    prepare(TIR5, &tir5);
    // Makes the first outgoing packet fail. A failed packet is not counted by the fake, so a count
    // of zero means that neither byte went out.
    fakeusb_fail_out(0, -1, 0);
    EXPECT_FALSE(set_exposure(399));
    EXPECT_EQ(fakeusb_out_count(), 0U) << "the low byte must not follow a failed high byte";
    finish();
}

TEST_F(TirProtocolTest, LedCommandsCarryStateAndMaskAndPauseAfterwards) {
    prepare(TIR4, &tir4);
    EXPECT_TRUE(turn_led_on_tir(TIR_LED_IR));
    EXPECT_TRUE(turn_led_off_tir(TIR_LED_IR));
    EXPECT_TRUE(switch_blue(true));
    // Only the upper four bits select LEDs: 0x8F loses its low half and goes out as 0x80, the same
    // packet as for TIR_LED_IR.
    EXPECT_TRUE(turn_led_on_tir(0x8F)); // low bits are never sent
    EXPECT_EQ(commands_and_waits(), (strings{"10 80 80", "wait 2", "10 00 80", "wait 2", "10 40 40", "wait 2",
                                             "10 80 80", "wait 2"}));
    finish();
}

// The pause is there to follow a packet that went out. When sending fails there is nothing to wait
// for, so the transcript stays empty.
TEST_F(TirProtocolTest, FailedLedCommandIsLoggedWithoutPause) {
    prepare(TIR4, &tir4);
    fakeusb_fail_out(0, -1, 0);
    EXPECT_FALSE(switch_red(true));
    EXPECT_TRUE(logged("Problem wiggling LEDs\n"));
    EXPECT_TRUE(commands_and_waits().empty());
    finish();
}

// Switching on sends the brightness and 01, switching off sends zeros whatever the preference is.
// The preference is read at each call, so the change from 7 to 5 shows in the next packet.
TEST_F(TirProtocolTest, Tir5InfraredLedUsesTheBrightnessPreference) {
    prepare(TIR5, &tir5);
    ovx_int_tir_set_ir_brightness(7);
    EXPECT_TRUE(control_ir_led_tir(true));
    EXPECT_TRUE(control_ir_led_tir(false));
    ovx_int_tir_set_ir_brightness(5);
    EXPECT_TRUE(control_ir_led_tir(true));
    EXPECT_EQ(commands(), (strings{"19 09 10 07 01", "19 09 10 00 00", "19 09 10 05 01"}));
    EXPECT_TRUE(logged("Setting IR LED.\n"));
    finish();
}

// The fourth byte is the status brightness, 02 here, and the fifth the pattern: 22 for running, 33
// for paused. control_status_led_tir() sends the brightness with pattern 00, and turning off sends
// zero for both.
TEST_F(TirProtocolTest, Tir5StatusLedPackets) {
    prepare(TIR5, &tir5);
    ovx_int_tir_set_status_brightness(2);
    EXPECT_TRUE(set_status_led_tir5(true));
    EXPECT_TRUE(set_status_led_tir5(false));
    EXPECT_TRUE(control_status_led_tir());
    EXPECT_TRUE(turn_off_status_led_tir5());
    EXPECT_EQ(commands(), (strings{"19 04 10 02 22", "19 04 10 02 33", "19 04 10 02 00", "19 04 10 00 00"}));
    EXPECT_TRUE(logged("Setting status LED.\n"));
    EXPECT_TRUE(logged("Turning status LED off (TIR5).\n"));
    finish();
}

struct StatusLedCase {
    const char* name;
    dev_found model;
    const tir_interface* table;
    // True expects the pattern for a running camera, false the one for a paused camera.
    bool running;
    strings packets;
};

void PrintTo(const StatusLedCase& c, std::ostream* os) { *os << c.name; }

class TirStatusLedTest : public TirProtocolTest, public ::testing::WithParamInterface<StatusLedCase> {};

TEST_P(TirStatusLedTest, ShowsRunningOrPausedInTheModelsWay) {
    const StatusLedCase& c = GetParam();
    prepare(c.model, c.table);
    // Without this the function sends nothing at all, as StatusLedStaysDarkWithoutStatusIndication
    // shows.
    ovx_int_tir_set_status_indication(true);
    // Appears only in the TIR5 packets, as the 01 before the pattern. The other models switch LEDs
    // by mask and have no place for a brightness.
    ovx_int_tir_set_status_brightness(1);
    EXPECT_TRUE(set_status_led_tir(c.running));
    EXPECT_EQ(commands(), c.packets);
    finish();
}

// Most models switch one LED off and then another on. The SmartNav 3 uses a single LED, on for
// running and off for paused, so it has one packet where the others with LED masks have two.
INSTANTIATE_TEST_SUITE_P(
    Models, TirStatusLedTest,
    ::testing::Values(StatusLedCase{"Tir4Running", TIR4, &tir4, true, {"10 00 10", "10 20 20"}},
                      StatusLedCase{"Tir4Paused", TIR4, &tir4, false, {"10 00 20", "10 10 10"}},
                      StatusLedCase{"Tir2Running", TIR2, &tir2, true, {"10 00 10", "10 20 20"}},
                      StatusLedCase{"SmartNav4Paused", SMARTNAV4, &smartnav4, false, {"10 00 20", "10 10 10"}},
                      StatusLedCase{"SmartNav3Running", SMARTNAV3, &smartnav3, true, {"10 20 20"}},
                      StatusLedCase{"SmartNav3Paused", SMARTNAV3, &smartnav3, false, {"10 00 20"}},
                      StatusLedCase{"Tir5Running", TIR5, &tir5, true, {"19 04 10 01 22"}},
                      StatusLedCase{"Tir5Paused", TIR5, &tir5, false, {"19 04 10 01 33"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Having nothing to show is not an error: the function still returns true, so callers do not take
// it for a USB problem.
TEST_F(TirProtocolTest, StatusLedStaysDarkWithoutStatusIndication) {
    prepare(TIR4, &tir4);
    ovx_int_tir_set_status_indication(false);
    EXPECT_TRUE(set_status_led_tir(true));
    EXPECT_TRUE(set_status_led_tir(false));
    EXPECT_TRUE(commands().empty());
    finish();
}

TEST_F(TirProtocolTest, StatusReplyIsDecoded) {
    prepare(TIR4, &tir4);
    camera_->answer_status = false; // the fixed reply below answers instead
    // The reply starts with 07 20. The fourth byte tells whether firmware is loaded, the next two
    // are the checksum with the high byte first, so 12 34 reads as 0x1234, and the seventh is the
    // configuration state.
    const unsigned char reply[] = {0x07, 0x20, 0x00, 0x01, 0x12, 0x34, 0x02};
    fakeusb_queue_in(0x82, reply, sizeof reply);
    tir_status_t status;
    EXPECT_TRUE(read_status_tir(&status));
    EXPECT_TRUE(status.fw_loaded);
    EXPECT_EQ(status.fw_cksum, 0x1234U);
    EXPECT_EQ(status.cfg_flag, 2);
    EXPECT_TRUE(logged("Status packet: 07 20 00 01 12 34 02\n"));
    EXPECT_EQ(commands(), strings{"1D"});
    finish();
}

// Each read that brings no valid status costs a new request. The first packet has another header,
// the second is cut to two bytes, and the third is accepted, which makes three requests.
TEST_F(TirProtocolTest, StatusIsRequestedAgainUntilAReplyComes) {
    prepare(TIR4, &tir4);
    camera_->answer_status = false;
    const unsigned char other[] = {0x1A, 0x40, 0x00};
    const unsigned char reply[] = {0x07, 0x20, 0x00, 0x00, 0xAB, 0xCD, 0x01};
    fakeusb_queue_in(0x82, other, sizeof other);
    fakeusb_queue_in(0x82, reply, 2); // too short to be a status
    fakeusb_queue_in(0x82, reply, sizeof reply);
    tir_status_t status;
    EXPECT_TRUE(read_status_tir(&status));
    EXPECT_FALSE(status.fw_loaded);
    EXPECT_EQ(status.fw_cksum, 0xABCDU);
    EXPECT_EQ(status.cfg_flag, 1);
    EXPECT_EQ(commands(), (strings{"1D", "1D", "1D"}));
    finish();
}

// True does not mean that the camera answered: after 20 requests without a reply the function
// still succeeds. A caller that depends on fresh values has to find out in another way.
TEST_F(TirProtocolTest, SilentCameraGetsTwentyStatusRequests) {
    prepare(TIR4, &tir4);
    camera_->answer_status = false;
    tir_status_t status;
    EXPECT_TRUE(read_status_tir(&status)); // filled from whatever the buffer holds
    EXPECT_EQ(commands(), strings(20, "1D"));
    EXPECT_TRUE(logged("Status request timed out, will try again...\n"));
    finish();
}

TEST_F(TirProtocolTest, StatusFailsWhenTheRequestCannotBeSent) {
    prepare(TIR4, &tir4);
    fakeusb_fail_out(0, -4, 0);
    tir_status_t status;
    EXPECT_FALSE(read_status_tir(&status));
    EXPECT_TRUE(logged("Couldn't send status request!\n"));
    finish();
}

// A receive error ends the read at once, whereas a reply that is merely missing leads to another
// request.
TEST_F(TirProtocolTest, StatusFailsWhenTheReceiveFails) {
    prepare(TIR4, &tir4);
    camera_->answer_status = false;
    fakeusb_queue_in_error(0x82, -4);
    tir_status_t status;
    EXPECT_FALSE(read_status_tir(&status));
    EXPECT_TRUE(logged("Couldn't receive status!\n"));
    finish();
}

// The stale packets are queued on 0x84, where the SmartNav 4 replies to commands. Its data
// endpoint, 0x86, is a different one.
TEST_F(TirProtocolTest, ConfigurationReplyEndsTheRequests) {
    prepare(SMARTNAV4, &smartnav4);
    const unsigned char stale[] = {0x55, 0x55, 0x55};
    fakeusb_queue_in(0x84, stale, sizeof stale);
    fakeusb_queue_in(0x84, stale, sizeof stale);
    EXPECT_TRUE(read_rom_data_tir());
    // The stale packets are drained first, then one request gets its answer.
    EXPECT_EQ(commands(), strings{"17"});
    EXPECT_EQ(fakeusb_pending_in(0x84), 0U);
    finish();
}

// A camera without an answer is asked ten times and the function then returns true, so a missing
// reply does not stop the initialisation.
TEST_F(TirProtocolTest, CameraThatNeverAnswersGetConfStillPasses) {
    prepare(TIR4, &tir4);
    camera_->answer_conf = false;
    EXPECT_TRUE(read_rom_data_tir());
    EXPECT_EQ(commands(), strings(10, "17"));
    EXPECT_TRUE(logged("Request for data timed out. Will try later...\n"));
    finish();
}

TEST_F(TirProtocolTest, ConfigurationRequestFailures) {
    prepare(TIR4, &tir4);
    fakeusb_fail_out(0, -1, 0);
    EXPECT_FALSE(read_rom_data_tir());
    EXPECT_TRUE(logged("Couldn't send config data request!\n"));
    camera_->answer_conf = false;
    // Without this empty read the drain would meet the queued error first, and the reply read,
    // which is what the test is about, would not see it.
    fakeusb_queue_in(0x82, nullptr, 0); // ends the drain
    fakeusb_queue_in_error(0x82, -1);
    EXPECT_FALSE(read_rom_data_tir());
    EXPECT_TRUE(logged("Couldn't receive status!\n"));
    finish();
}

// This older form sends "17 01" instead of "17", pauses 6 afterwards and waits up to 1000 ms for
// the reply.
TEST_F(TirProtocolTest, OldConfigurationRequestOfTir2AndTir3) {
    prepare(TIR3, &tir3);
    EXPECT_TRUE(read_rom_data_tir3());
    EXPECT_EQ(commands_and_waits(), (strings{"17 01", "wait 6"}));
    EXPECT_EQ(fakeusb_last_in_timeout(), 1000U);
    finish();
}

TEST_F(TirProtocolTest, OldConfigurationRequestIgnoresStaleBufferContents) {
    prepare(TIR2, &tir2);
    // The shared packet buffer now begins like a valid reply. If the driver looked at it after an
    // empty read, it would stop at the first one. All 20 reads show that it goes by what was
    // actually received.
    ovx_int_packet[0] = 0x09; // an earlier reply still in the buffer
    ovx_int_packet[1] = 0x40;
    fakeusb_set_out_hook(nullptr, nullptr); // the camera stays silent
    const unsigned int before = fakeusb_in_requests();
    EXPECT_TRUE(read_rom_data_tir3());
    EXPECT_EQ(fakeusb_in_requests() - before, 20U);
    finish();
}

TEST_F(TirProtocolTest, DrainReadsUntilNothingComes) {
    prepare(TIR4, &tir4);
    const unsigned char stale[] = {0x01, 0x02};
    for (int i = 0; i < 3; ++i)
        fakeusb_queue_in(0x82, stale, sizeof stale);
    const unsigned int before = fakeusb_in_requests();
    drain_stale_input();
    // Three queued packets and one empty read that ends the loop make four.
    EXPECT_EQ(fakeusb_in_requests() - before, 4U);
    EXPECT_EQ(fakeusb_last_in_timeout(), 100U);
    EXPECT_EQ(fakeusb_last_in_length(), 16384);
    finish();
}

// Here the empty read never comes, so only the limit of 1000 reads ends the loop. Without it the
// driver would hang on such a camera.
TEST_F(TirProtocolTest, DrainGivesUpOnACameraThatNeverStopsSending) {
    prepare(TIR4, &tir4);
    fakeusb_stream_in(0x82, 512);
    const unsigned int before = fakeusb_in_requests();
    drain_stale_input();
    EXPECT_EQ(fakeusb_in_requests() - before, 1000U);
    EXPECT_TRUE(logged("The camera keeps sending; stopped draining after 1000 reads.\n"));
    // The endless stream is switched off first, so that finish() does not run with a camera that
    // is still sending.
    fakeusb_stream_in(0x82, 0);
    finish();
}

// The first flush runs as a TIR5V2 and waits 100 before its "12". After the device is changed to
// TIR4 the second one sends "12" straight away, so the pause depends on the model at the time of
// the call.
TEST_F(TirProtocolTest, FifoFlushPausesFirstOnlyOnTir5) {
    prepare(TIR5V2, &tir5);
    EXPECT_TRUE(flush_fifo_tir());
    camera().device = TIR4;
    EXPECT_TRUE(flush_fifo_tir());
    EXPECT_EQ(commands_and_waits(), (strings{"wait 100", "12", "12"}));
    EXPECT_TRUE(logged("Flushing FIFO.\n"));
    finish();
}

} // namespace
