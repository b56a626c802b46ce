// The USB transport libovusb1, loaded as the driver loads it, running over the libusb double.
#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <ostream>
#include <vector>

#include "core/capture/cal.h"
#include "drivers/tir/tir_transport.h"
#include "testing/fakelibusb/fake_libusb.h"
#include "tests/tir/transcript.h"
#include "tests/tir/usb_test_env.h"

namespace {

using ovx_test::find_log;
using ovx_test::logged;

// Gives a snapshot, not a live view: values read before an action stay as they were. A test that
// goes on acting calls this again, as the search test does after ovx_int_finish_usb.
fakeusb_counters counters() {
    fakeusb_counters c{};
    fakeusb_get_counters(&c);
    return c;
}

// Runs each test on an empty bus with an empty transcript and a newly loaded transport, and checks
// afterwards that libusb was shut down. A test whose ovx_int_init_usb succeeds must call
// ovx_int_finish_usb itself, or TearDown reports the open context.
class UsbTransportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come before load(), because the loaded transport decides about packet dumps once.
        // A setting inherited from the shell could otherwise add dump lines to the log.
        unsetenv("OVIX_DBG");
        fakeusb_reset();
        ovx_test::clear_transcript();
        load();
    }
    void TearDown() override {
        // Unloads first, then counts, so a context that is still open now can no longer be closed
        // by the transport.
        transport_.reset();
        EXPECT_EQ(counters().live_contexts, 0) << "a libusb context was left open";
    }
    void load() {
        // The old transport must be gone before the new one is built. With the assignment alone
        // the new one would be constructed first, and the old destructor would then clear the
        // function pointers just set. The library would also still be open at that moment, so
        // dlopen would return the same copy with its state.
        transport_.reset();
        transport_ = std::make_unique<ovx_test::UsbTransport>();
        // A failed ASSERT leaves only load(). When SetUp made the call, gtest sees the fatal
        // failure and skips the test body.
        ASSERT_TRUE(transport_->loaded()) << transport_->error();
    }
    // A camera found, opened and prepared in configuration 1, interface 0.
    void open_prepared(uint16_t product = 0x0156) {
        // The camera has to be on the bus before the search. With configuration 1 already active,
        // the prepare step below has only the interface left to claim.
        fakeusb_add_device(OVX_TIR_VENDOR_ID, product, 0);
        fakeusb_set_active_configuration(1);
        ASSERT_TRUE(ovx_int_init_usb());
        ASSERT_NE(ovx_int_find_tir(), NOT_TIR);
        ASSERT_TRUE(ovx_int_prepare_device(1, 0));
        // Drops the messages of search and preparation, so log checks that follow see only what
        // the test itself causes.
        ovx_test::clear_transcript();
    }
    std::unique_ptr<ovx_test::UsbTransport> transport_;
};

// ---- search ----

struct SearchCase {
    // Becomes the last part of the test's name through the generator in the instantiation, so it
    // must be unique and made of letters, digits and underscores.
    const char* name;
    std::vector<std::pair<uint16_t, uint16_t>> bus; // vendor, product in list order
    int expected;
};

// gtest finds this overload by argument type when it prints a parameter. Without it a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would bring in a
// second ::testing::Test base beside the one UsbTransportTest already has.
class UsbSearchTest : public UsbTransportTest, public ::testing::WithParamInterface<SearchCase> {};

// Rank decides, not the position in the device list. With 0x0105, 0x0106, 0x0157 and 0x0158 on the
// bus the last one is taken, while 0x0157 listed before 0x0156 wins from the front.
TEST_P(UsbSearchTest, FindsTheCameraHighestInTheProductTable) {
    for (auto [vendor, product] : GetParam().bus)
        fakeusb_add_device(vendor, product, 0);
    ASSERT_TRUE(ovx_int_init_usb());
    EXPECT_EQ(static_cast<int>(ovx_int_find_tir()), GetParam().expected);
    const fakeusb_counters c = counters();
    // The two counts are compared with each other, not with a fixed number: the search may take
    // several lists as long as it gives each one back.
    EXPECT_EQ(c.lists_freed, c.lists_taken);
    EXPECT_EQ(c.device_refs, 0) << "listed devices must be unreferenced";
    // A successful search leaves the camera's handle open, since ovx_int_prepare_device works on
    // it next. Without a camera nothing may stay open.
    EXPECT_EQ(c.open_handles, GetParam().expected == NOT_TIR ? 0 : 1);
    ovx_int_finish_usb(0);
    EXPECT_EQ(counters().open_handles, 0);
}

constexpr uint16_t V = OVX_TIR_VENDOR_ID;
// Most pairs list the lower-ranked model first, so taking the first match would fail them, and
// Tir5BeforeTir4 would fail a search that takes the last. Vendor and product must both match:
// 0x0156 under vendor 0x1234 and product 0x0001 under the right vendor both give NOT_TIR.
INSTANTIATE_TEST_SUITE_P(
    ProductTable, UsbSearchTest,
    ::testing::Values(SearchCase{"Tir5BeforeTir4", {{V, 0x0157}, {V, 0x0156}}, TIR5},
                      SearchCase{"Tir4BeforeTir5", {{V, 0x0156}, {V, 0x0157}}, TIR5},
                      SearchCase{"Tir5v2BeatsAll", {{V, 0x0105}, {V, 0x0106}, {V, 0x0157}, {V, 0x0158}}, TIR5V2},
                      SearchCase{"Tir3BeatsTir2", {{V, 0x0150}, {V, 0x0155}}, TIR3},
                      SearchCase{"Tir2BeatsSmartNav", {{V, 0x0106}, {V, 0x0150}}, TIR2},
                      SearchCase{"SmartNav4BeatsSmartNav3", {{V, 0x0105}, {V, 0x0106}}, SMARTNAV4},
                      SearchCase{"SmartNav3Alone", {{V, 0x0105}}, SMARTNAV3},
                      SearchCase{"Tir4AmongOtherDevices", {{0x046D, 0xC52B}, {V, 0x0156}, {0x8087, 0x0024}}, TIR4},
                      SearchCase{"ProductOfAnotherVendor", {{0x1234, 0x0156}}, NOT_TIR},
                      SearchCase{"UnknownProductOfTheVendor", {{V, 0x0001}}, NOT_TIR},
                      SearchCase{"EmptyBus", {}, NOT_TIR}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(UsbTransportTest, DeviceWhoseDescriptorFailsIsSkipped) {
    // The failing device is the one that would win, since 0x0157 outranks 0x0156. Finding TIR4
    // therefore shows that the search passed over it and went on.
    int broken = fakeusb_add_device(V, 0x0157, 0);
    fakeusb_add_device(V, 0x0156, 0);
    fakeusb_fail_descriptor(broken, LIBUSB_ERROR_IO);
    ASSERT_TRUE(ovx_int_init_usb());
    EXPECT_EQ(ovx_int_find_tir(), TIR4);
    EXPECT_TRUE(logged("Error getting device descriptor!\n"));
    EXPECT_TRUE(logged("Device is a TrackIR (131D:0156).\n"));
    ovx_int_finish_usb(0);
}

TEST_F(UsbTransportTest, CameraWithoutPermissionIsReportedAndTheListFreed) {
    // The third argument is the result of opening this device: 0 lets it open, an error code makes
    // the open fail.
    fakeusb_add_device(V, 0x0157, LIBUSB_ERROR_ACCESS);
    ASSERT_TRUE(ovx_int_init_usb());
    dev_found found = ovx_int_find_tir();
    // The result carries two facts in one number, the model found and the missing permission. The
    // sum is an int, so the found value is cast for the comparison.
    EXPECT_EQ(static_cast<int>(found), TIR5 + NOT_PERMITTED);
    const fakeusb_counters c = counters();
    EXPECT_EQ(c.lists_freed, 1);
    EXPECT_EQ(c.device_refs, 0);
    EXPECT_EQ(c.open_handles, 0);
    // The hint is expected directly after this message, at index opening + 1. The assertion keeps
    // -1 out of that sum, and at() throws rather than reading past the end if no message follows.
    long opening = find_log("Error opening device!\n");
    ASSERT_GE(opening, 0);
    // The user is told how to get access.
    const std::string hint = ovx_test::log_lines().at(static_cast<size_t>(opening) + 1);
    EXPECT_NE(hint.find("/etc/udev/rules.d/"), std::string::npos) << hint;
    EXPECT_NE(hint.find("60-ovix-trackir.rules"), std::string::npos) << hint;
    EXPECT_NE(hint.find("sudo udevadm control --reload-rules && sudo udevadm trigger"), std::string::npos) << hint;
    EXPECT_FALSE(logged("Bad handle!\n"));
    // The reason is kept apart from the log and fetched through its own call, so it is checked
    // separately from the hint above.
    std::array<char, OVX_DEVICE_REASON_SIZE> reason{};
    ASSERT_TRUE(ovx_int_cal_get_reason(reason.data(), reason.size()));
    EXPECT_NE(std::string(reason.data()).find("may not open it: the udev rule 60-ovix-trackir.rules"),
              std::string::npos) << reason.data();
    ovx_int_finish_usb(0);
}

TEST_F(UsbTransportTest, NoCameraLogsTheSearchEndInOrder) {
    fakeusb_add_device(0x046D, 0xC52B, 0);
    ASSERT_TRUE(ovx_int_init_usb());
    // Leaves out the messages of initialisation, because the whole log is compared below and one
    // extra line would fail it.
    ovx_test::clear_transcript();
    EXPECT_EQ(ovx_int_find_tir(), NOT_TIR);
    // Comparing the complete list fixes the order as well: the failed search is reported before
    // the list is freed. The one device counted is the foreign one added above.
    EXPECT_EQ(ovx_test::log_lines(),
              (std::vector<std::string>{"Requesting device list.\n", "Device list received (1 devices).\n",
                                        "Can't find any TrackIR!\n", "Freeing device list.\n",
                                        "Device list freed.\n"}));
    // The user hears that nothing is plugged in, not that the udev rule may be missing.
    std::array<char, OVX_DEVICE_REASON_SIZE> reason{};
    ASSERT_TRUE(ovx_int_cal_get_reason(reason.data(), reason.size()));
    // rfind with start position 0 can match only at the beginning, so 0 means that the reason
    // starts with this text.
    EXPECT_EQ(std::string(reason.data()).rfind("no TrackIR or SmartNav is plugged in", 0), 0u) << reason.data();
    ovx_int_finish_usb(0);
}

TEST_F(UsbTransportTest, FailedEnumerationGivesNoCamera) {
    // A camera that could be found is plugged in, so NOT_TIR below comes from the failed
    // enumeration and not from an empty bus.
    fakeusb_add_device(V, 0x0156, 0);
    fakeusb_fail(FAKEUSB_GET_DEVICE_LIST, LIBUSB_ERROR_NO_MEM);
    ASSERT_TRUE(ovx_int_init_usb());
    EXPECT_EQ(ovx_int_find_tir(), NOT_TIR);
    EXPECT_TRUE(logged("Error enumerating devices!\n"));
    ovx_int_finish_usb(0);
}

// ---- initialisation ----

TEST_F(UsbTransportTest, InitSilencesLibusb) {
    ASSERT_TRUE(ovx_int_init_usb());
    // At this level libusb prints no messages of its own.
    EXPECT_EQ(counters().log_level, LIBUSB_LOG_LEVEL_NONE);
    EXPECT_TRUE(logged("Libusb debug level set.\n"));
    ovx_int_finish_usb(0);
}

TEST_F(UsbTransportTest, FailedInitIsReported) {
    fakeusb_fail(FAKEUSB_INIT, LIBUSB_ERROR_OTHER);
    EXPECT_FALSE(ovx_int_init_usb());
    EXPECT_TRUE(logged("Problem initializing libusb!\n"));
    // A search after a failed initialisation has no context to work with and must still return.
    // ovx_int_finish_usb is not needed here, as TearDown confirms by finding no live context.
    EXPECT_EQ(ovx_int_find_tir(), NOT_TIR);
}

// ---- preparation ----

TEST_F(UsbTransportTest, DeviceInTheRequestedConfigurationIsNotReconfigured) {
    fakeusb_add_device(V, 0x0156, 0);
    fakeusb_set_active_configuration(1);
    ASSERT_TRUE(ovx_int_init_usb());
    ASSERT_EQ(ovx_int_find_tir(), TIR4);
    EXPECT_TRUE(ovx_int_prepare_device(1, 0));
    EXPECT_TRUE(logged("TrackIR already in requested configuration.\n"));
    // Setting the configuration a device already has makes libusb reset it lightly, so the call
    // has to be left out and not merely succeed.
    EXPECT_EQ(counters().set_configuration_calls, 0);
    // This is the number of the claimed interface, not a count of claims.
    EXPECT_EQ(counters().claimed_interface, 0);
    EXPECT_TRUE(logged("Device configuration is OK.\n"));
    ovx_int_finish_usb(0);
}

TEST_F(UsbTransportTest, UnconfiguredDeviceIsConfiguredAndClaimed) {
    fakeusb_add_device(V, 0x0156, 0);
    // Configuration 0 is the unconfigured state, so asking for configuration 1 forces a real
    // change.
    fakeusb_set_active_configuration(0);
    ASSERT_TRUE(ovx_int_init_usb());
    ASSERT_EQ(ovx_int_find_tir(), TIR4);
    EXPECT_TRUE(ovx_int_prepare_device(1, 0));
    EXPECT_EQ(fakeusb_active_configuration(), 1);
    EXPECT_TRUE(logged("TrackIR configured.\n"));
    EXPECT_EQ(counters().claims, 1);
    ovx_int_finish_usb(0);
    // The interface is given back by ovx_int_finish_usb, once for the one claim. The next check
    // compares the interface number.
    EXPECT_EQ(counters().releases, 1);
    EXPECT_EQ(counters().released_interface, 0);
}

struct PrepareFailure {
    const char* name;
    // Not used when ignore_set is true, which is why that row can hold FAKEUSB_OP_COUNT, a value
    // that names no call.
    fakeusb_op op;
    bool ignore_set;
    const char* message;
    // Whether the interface had been claimed by the time preparation failed. It decides if
    // ovx_int_finish_usb has to release it.
    bool claimed;
};

void PrintTo(const PrepareFailure& p, std::ostream* os) { *os << p.name; }

class UsbPrepareFailureTest : public UsbTransportTest, public ::testing::WithParamInterface<PrepareFailure> {};

TEST_P(UsbPrepareFailureTest, FailsWithItsMessage) {
    const PrepareFailure& p = GetParam();
    fakeusb_add_device(V, 0x0157, 0);
    fakeusb_set_active_configuration(0);
    ASSERT_TRUE(ovx_int_init_usb());
    ASSERT_EQ(ovx_int_find_tir(), TIR5);
    // The failure is set up only after the search, so initialisation and search run undisturbed
    // and the error strikes inside ovx_int_prepare_device. Starting from configuration 0 makes
    // sure that the set step is reached.
    if (p.ignore_set)
        fakeusb_ignore_set_configuration(1);
    else
        fakeusb_fail(p.op, LIBUSB_ERROR_BUSY);
    EXPECT_FALSE(ovx_int_prepare_device(1, 0));
    EXPECT_TRUE(logged(p.message));
    ovx_int_finish_usb(0);
    // Only a claimed interface is released.
    EXPECT_EQ(counters().releases, p.claimed ? 1 : 0);
    EXPECT_EQ(counters().open_handles, 0);
}

// The last row is the only one with a claim to undo: the configuration is found to be wrong after
// the interface was claimed, so one release is expected there and none in the others.
INSTANTIATE_TEST_SUITE_P(
    Steps, UsbPrepareFailureTest,
    ::testing::Values(
        PrepareFailure{"GetConfiguration", FAKEUSB_GET_CONFIGURATION, false, "Can't get device configuration!\n", false},
        PrepareFailure{"SetConfiguration", FAKEUSB_SET_CONFIGURATION, false, "Can't set device configuration!\n", false},
        PrepareFailure{"Claim", FAKEUSB_CLAIM_INTERFACE, false, "Couldn't claim interface!\n", false},
        PrepareFailure{"ConfigurationDidNotChange", FAKEUSB_OP_COUNT, true, "Device configuration is wrong!\n", true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(UsbTransportTest, PrepareWithoutAnOpenDeviceFails) {
    // Initialised but never searched, so there is a context and no device handle.
    ASSERT_TRUE(ovx_int_init_usb());
    EXPECT_FALSE(ovx_int_prepare_device(1, 0));
    ovx_int_finish_usb(0);
}

// ---- bulk transfers ----

TEST_F(UsbTransportTest, SendWritesThePacketToTheEndpointWithTimeout500) {
    open_prepared();
    std::array<unsigned char, 3> packet{0x10, 0x80, 0x80};
    EXPECT_TRUE(ovx_int_send_data(0x01, packet.data(), packet.size()));
    ASSERT_EQ(fakeusb_out_count(), 1U);
    unsigned char ep = 0;
    std::array<unsigned char, 8> got{};
    // The buffer has room for 8 bytes, so a packet longer than the 3 sent would show in the
    // returned size.
    EXPECT_EQ(fakeusb_out_packet(0, &ep, got.data(), got.size()), 3U);
    EXPECT_EQ(ep, 0x01);
    EXPECT_EQ(ovx_test::hex_bytes(got.data(), 3), "10 80 80");
    // In milliseconds. The caller passes no timeout for a send; the transport supplies this one.
    EXPECT_EQ(fakeusb_last_out_timeout(), 500U);
    ovx_int_finish_usb(0);
}

TEST_F(UsbTransportTest, FailedOrShortSendIsReported) {
    open_prepared();
    std::array<unsigned char, 2> packet{0x14, 0x00};
    fakeusb_fail_out(0, LIBUSB_ERROR_PIPE, 0);
    EXPECT_FALSE(ovx_int_send_data(2, packet.data(), packet.size()));
    EXPECT_TRUE(logged("Problem writing data to TIR@ep 2! -9 - 0 transferred\n"));
    // Now the call itself succeeds, with result 0, but moves 1 of the 2 bytes. That counts as a
    // failure too. The message gives the result first and the bytes moved second, so both cases
    // can be told apart: "-9 - 0" above, "0 - 1" here.
    fakeusb_fail_out(0, 0, 1);
    EXPECT_FALSE(ovx_int_send_data(2, packet.data(), packet.size()));
    EXPECT_TRUE(logged("Problem writing data to TIR@ep 2! 0 - 1 transferred\n"));
    ovx_int_finish_usb(0);
}

TEST_F(UsbTransportTest, ReceiveDeliversAQueuedPacket) {
    open_prepared();
    const std::array<unsigned char, 4> reply{0x07, 0x20, 0x00, 0x01};
    fakeusb_queue_in(0x82, reply.data(), reply.size());
    std::array<unsigned char, 16> buffer{};
    // A leftover value that cannot be mistaken for a result: the check for 4 passes only if the
    // transport writes the count.
    size_t transferred = 99;
    EXPECT_TRUE(ovx_int_receive_data(0x82, buffer.data(), buffer.size(), &transferred, 1000));
    EXPECT_EQ(transferred, 4U);
    EXPECT_EQ(ovx_test::hex_bytes(buffer.data(), 4), "07 20 00 01");
    EXPECT_EQ(fakeusb_last_in_timeout(), 1000U);
    // The length asked for is the size of the buffer, 16, not the 4 bytes that happen to arrive.
    EXPECT_EQ(fakeusb_last_in_length(), 16);
    ovx_int_finish_usb(0);
}

TEST_F(UsbTransportTest, TimeOutIsAnEmptyReadNotAFailure) {
    open_prepared();
    std::array<unsigned char, 16> buffer{};
    size_t transferred = 99;
    // Nothing is queued, so the read times out. The result is still true, and a caller tells this
    // case from a real packet by transferred being 0.
    EXPECT_TRUE(ovx_int_receive_data(0x82, buffer.data(), buffer.size(), &transferred, 100));
    EXPECT_EQ(transferred, 0U);
    EXPECT_TRUE(logged("Data receive request timed out!\n"));
    ovx_int_finish_usb(0);
}

struct TimeoutCase {
    // Signed, so that negative values can be tried. Converted unchanged to libusb's unsigned
    // milliseconds, -5 would become 4294967291, a wait of almost 50 days.
    long given;
    unsigned int passed;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << "timeout " << c.given; }

class UsbReceiveTimeoutTest : public UsbTransportTest, public ::testing::WithParamInterface<TimeoutCase> {};

// libusb waits forever on 0: no receive may reach it without a bound.
TEST_P(UsbReceiveTimeoutTest, EveryReceiveIsBounded) {
    open_prepared();
    std::array<unsigned char, 16> buffer{};
    size_t transferred = 0;
    EXPECT_TRUE(ovx_int_receive_data(0x82, buffer.data(), buffer.size(), &transferred, GetParam().given));
    EXPECT_EQ(fakeusb_last_in_timeout(), GetParam().passed);
    ovx_int_finish_usb(0);
}

// Zero and negative values are replaced by 500, and 1 is the smallest value that passes unchanged.
// With no name generator gtest numbers these cases from 0.
INSTANTIATE_TEST_SUITE_P(Timeouts, UsbReceiveTimeoutTest,
                         ::testing::Values(TimeoutCase{0, 500}, TimeoutCase{-5, 500}, TimeoutCase{1, 1},
                                           TimeoutCase{1000, 1000}));

TEST_F(UsbTransportTest, ReceiveErrorIsReported) {
    open_prepared();
    // The endpoint appears in decimal in the message, 0x86 as 134, and LIBUSB_ERROR_NO_DEVICE as
    // -4.
    fakeusb_queue_in_error(0x86, LIBUSB_ERROR_NO_DEVICE);
    std::array<unsigned char, 16> buffer{};
    size_t transferred = 99;
    EXPECT_FALSE(ovx_int_receive_data(0x86, buffer.data(), buffer.size(), &transferred, 100));
    EXPECT_EQ(transferred, 0U);
    EXPECT_TRUE(logged("Problem reading data from TIR@ep 134! -4 - 0 transferred\n"));
    ovx_int_finish_usb(0);
}

TEST_F(UsbTransportTest, OnlyTheLowEightBitsOfTheEndpointReachLibusb) {
    open_prepared();
    const std::array<unsigned char, 2> reply{0x09, 0x40};
    fakeusb_queue_in(0x82, reply.data(), reply.size());
    std::array<unsigned char, 16> buffer{};
    size_t transferred = 0;
    // 0x182 cut to eight bits is 0x82, where the reply waits. If the ninth bit counted, this read
    // would miss the two queued bytes.
    EXPECT_TRUE(ovx_int_receive_data(0x182, buffer.data(), buffer.size(), &transferred, 100));
    EXPECT_EQ(transferred, 2U);
    ovx_int_finish_usb(0);
}

TEST_F(UsbTransportTest, TransfersWithoutAnOpenDeviceFailInsteadOfCrashing) {
    ASSERT_TRUE(ovx_int_init_usb());
    std::array<unsigned char, 2> packet{0x14, 0x00};
    // A value other than 0, so the check below shows that a refused receive still clears the
    // count.
    size_t transferred = 7;
    EXPECT_FALSE(ovx_int_send_data(1, packet.data(), packet.size()));
    EXPECT_FALSE(ovx_int_receive_data(0x82, packet.data(), packet.size(), &transferred, 100));
    EXPECT_EQ(transferred, 0U);
    ovx_int_finish_usb(0);
}

// ---- packet dump ----

TEST_F(UsbTransportTest, DebugLetterUDumpsPacketsBothWays) {
    setenv("OVIX_DBG", "tu", 1);
    load(); // the decision is taken once per load
    open_prepared();
    std::array<unsigned char, 2> packet{0x17, 0x01};
    EXPECT_TRUE(ovx_int_send_data(1, packet.data(), packet.size()));
    // Each byte is printed as two hex digits and a blank, which leaves a blank before the line
    // end.
    EXPECT_TRUE(logged("***libusb_dump*** out 17 01 \n"));
    const std::array<unsigned char, 3> reply{0x09, 0x40, 0xAB};
    fakeusb_queue_in(0x82, reply.data(), reply.size());
    // A packet without data. It is dumped as well, as the bare prefix with no bytes after it.
    fakeusb_queue_in(0x82, reply.data(), 0);
    std::array<unsigned char, 16> buffer{};
    size_t transferred = 0;
    EXPECT_TRUE(ovx_int_receive_data(0x82, buffer.data(), buffer.size(), &transferred, 100));
    EXPECT_TRUE(logged("***libusb_dump*** in 09 40 AB \n"));
    EXPECT_TRUE(ovx_int_receive_data(0x82, buffer.data(), buffer.size(), &transferred, 100));
    EXPECT_TRUE(logged("***libusb_dump*** in \n"));
    ovx_int_finish_usb(0);
    unsetenv("OVIX_DBG");
}

TEST_F(UsbTransportTest, NoDumpWithoutTheDebugLetter) {
    open_prepared();
    std::array<unsigned char, 2> packet{0x17, 0x01};
    EXPECT_TRUE(ovx_int_send_data(1, packet.data(), packet.size()));
    for (const auto& line : ovx_test::log_lines())
        EXPECT_EQ(line.find("***libusb_dump***"), std::string::npos) << line;
    ovx_int_finish_usb(0);
}

// ---- closing ----

TEST_F(UsbTransportTest, FinishReleasesClosesAndExits) {
    open_prepared();
    ovx_int_finish_usb(0);
    const fakeusb_counters c = counters();
    EXPECT_EQ(c.releases, 1);
    EXPECT_EQ(c.open_handles, 0);
    EXPECT_EQ(c.exits, 1);
    EXPECT_TRUE(logged("TrackIR interface released.\n"));
    EXPECT_TRUE(logged("Libusb exited.\n"));
}

TEST_F(UsbTransportTest, FinishWithoutAClaimedInterfaceDoesNotRelease) {
    fakeusb_add_device(V, 0x0156, 0);
    ASSERT_TRUE(ovx_int_init_usb());
    ASSERT_EQ(ovx_int_find_tir(), TIR4);
    // A number for which no claim was made. The release depends on the claim and not on the number
    // alone: the failed preparations above pass 0 and release nothing either.
    ovx_int_finish_usb(static_cast<unsigned int>(-1));
    EXPECT_EQ(counters().releases, 0);
    EXPECT_FALSE(logged("Releasing TrackIR interface.\n"));
    EXPECT_EQ(counters().open_handles, 0);
}

TEST_F(UsbTransportTest, FinishBeforeInitIsHarmless) {
    ovx_int_finish_usb(0);
    // The message below is logged even though there was no context to close, so the log alone does
    // not prove an exit and the counter is checked beside it.
    EXPECT_EQ(counters().exits, 0);
    EXPECT_TRUE(logged("Libusb exited.\n"));
}

} // namespace
