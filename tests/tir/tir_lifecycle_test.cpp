// Opening, initialising, starting, pausing, resuming and closing each camera model, checked as
// the exact packets and pauses on the wire.
#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <initializer_list>
#include <string>
#include <vector>

#include "drivers/tir/tir_cameras.h"
#include "drivers/tir/tir_hw.h"
#include "tests/tir/firmware_files.h"
#include "tests/tir/tir_fixture.h"

namespace {

using ovx_test::commands;
using ovx_test::commands_and_waits;
using ovx_test::logged;
using strings = std::vector<std::string>;

// Joins the lists in the order given, so an expected transcript can mix named sequences such as
// tir4_stop with short literal lists. An empty part adds nothing.
strings cat(std::initializer_list<strings> parts) {
    strings all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Appends the part to an empty list once per round, so a count of zero or less gives an empty
// list.
strings repeat(const strings& part, int times) {
    strings all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The result counts from the start of the list, not from `from`, so it can be used directly as an
// index: looking for "1D" from 1 in {"17", "20", "1D"} gives 2. A start beyond the end is cut down
// to the list size, which keeps the iterator in range and gives -1, the same as an item that is
// absent.
long index_of(const strings& list, const std::string& item, size_t from = 0) {
    auto it = std::find(list.begin() + static_cast<long>(std::min(from, list.size())), list.end(), item);
    return it == list.end() ? -1 : static_cast<long>(it - list.begin());
}

// Returns a copy of the fake's counters as they stand now. Call it again after an action, because
// an earlier copy does not follow later changes.
fakeusb_counters counters() {
    fakeusb_counters c{};
    fakeusb_get_counters(&c);
    return c;
}

// May be null: plug_ready() takes that to mean a model without a firmware file. Tests that join
// the name to a std::string may therefore only run with models that have one.
const char* firmware_of(dev_found model) { return ovx::tir::firmware_file_name(model); }

// Common ground for tests that drive the driver through its public open, pause, resume and close
// calls. A test plugs a camera double, sets the state it should report, calls the driver, and then
// compares the recorded transcript, the log and the USB counters.
class TirLifecycleTest : public ovx_test::TirFixture {
  protected:
    void SetUp() override {
        TirFixture::SetUp();
        // With the indication on, pause and resume add status LED packets after the model's own
        // sequence, and the stop and start lists below would no longer match. A test that wants
        // those packets turns it on again itself.
        ovx_int_tir_set_status_indication(false);
    }
    // A camera that already holds the image of its firmware file and a ready configuration.
    ovx_test::CameraDouble& plug_ready(dev_found model) {
        // The double reports the checksum of the very file that was installed, so a TIR4 or
        // SmartNav 4 opened without force needs no upload. Tests for other states change fields of
        // the returned reference before opening.
        auto& cam = plug(model);
        if (const char* file = firmware_of(model)) {
            // Kept in the fixture so that a test can later compare it with what the camera
            // received.
            image_ = ovx_test::install_firmware(home_->config_dir(), file, 3000);
            cam.fw_loaded = true;
            cam.fw_cksum = ovx_test::camera_checksum(image_);
        }
        // With 2 the open goes ahead without the reload command "20". The tests below use 1 to
        // make the driver reload the configuration and 3 to make the open fail.
        cam.cfg_flag = 2;
        return cam;
    }
    // Holds after a close and after a failed open alike: no device handle and no libusb context
    // may be left. After a successful open, call it only once the camera has been closed.
    void expect_transport_finished() {
        const fakeusb_counters c = counters();
        EXPECT_EQ(c.open_handles, 0);
        EXPECT_EQ(c.live_contexts, 0);
    }
    std::vector<uint8_t> image_;
};

// ---- per-model sequences ----

const strings tir2_stop = {"10 00 10", "wait 2", "wait 70", "10 00 20", "wait 2", "wait 70", "10 00 40", "wait 2",
                           "wait 70",  "10 00 80", "wait 2", "wait 70", "13", "wait 70", "10 00 80", "wait 2"};
// In packets starting with 10 the second byte is the LED state and the third the mask: "10 80 80"
// switches the infrared LED on and "10 00 80" switches it off. Packets and pauses share one list,
// so moving a pause to the other side of a packet fails the comparison too.
const strings tir2_start = {"14 00", "wait 120", "10 80 80", "wait 2", "wait 64", "12",
                            "wait 64", "10 80 80", "wait 2", "wait 64"};
// LED packets are followed by two pauses, the other packets by one. The last LED packet differs:
// its second pause is 50 instead of 2.
const strings tir3_stop = {"14 01",  "wait 2", "14 01",    "wait 2", "10 00 80", "wait 2", "wait 2",
                           "12",     "wait 2", "13",       "wait 2", "10 00 10", "wait 2", "wait 2",
                           "10 00 20", "wait 2", "wait 2", "10 00 40", "wait 2", "wait 50"};
const strings tir3_start = {"12", "wait 2", "13", "wait 2", "10 80 80", "wait 2", "wait 2", "14 00", "wait 2"};
const strings tir4_stop = {"14 01", "12", "10 00 80", "wait 2", "10 00 10", "wait 2",
                           "10 00 20", "wait 2", "10 00 40", "wait 2", "13", "wait 50"};
// Starting a TIR4 sends its whole stop sequence first, so a resume after a pause puts the stop on
// the wire a second time. The list is built from tir4_stop, which must stay above it, since these
// constants are initialised from top to bottom.
const strings tir4_start = cat({tir4_stop, {"14 00", "10 80 80", "wait 2", "12"}});
// Ten entries, five packets each with its own pause. The TIR5 stop contains this block twice.
const strings five_video_off = repeat({"14 01", "wait 50"}, 5);
// Infrared and status LED go off first, then come the two blocks of "14 01" with "12 01" and "13
// 01" between them. The "wait 100" before the plain "12" is the pause that a FIFO flush makes on
// this model. The status LED packet "19 04 10 00 00" is expected three times, so a driver that
// drops a repeated one fails here.
const strings tir5_stop = cat({{"19 04 10 00 00", "19 09 10 00 00", "wait 50"},
                               five_video_off,
                               {"12 01", "13 01"},
                               five_video_off,
                               {"wait 100", "12", "13", "19 04 10 00 00", "wait 50", "19 04 10 00 00",
                                "19 09 10 00 00", "10 00 80", "wait 2"}});
// Like the TIR4, this model runs its full stop before it starts. The 07 in the last packet is the
// infrared brightness preference, so another preference would change this list.
const strings tir5_start = cat({tir5_stop, {"14 00", "19 09 10 07 01"}});
const strings sn3_stop = {"14 01", "12", "10 00 20", "wait 2", "10 00 80", "wait 2", "10 00 10", "wait 2",
                          "10 00 40", "wait 2", "13"};
// Unlike the TIR4 start, this one does not repeat the stop. Besides the infrared LED, masks 20 and
// 40 are switched on as well.
const strings sn3_start = {"14 00", "12", "10 20 20", "wait 2", "10 80 80", "wait 2", "10 40 40", "wait 2"};
const strings sn4_stop = {"14 01", "10 00 80", "wait 2", "10 00 10", "wait 2", "10 00 20", "wait 2",
                          "10 00 40", "wait 2", "13", "wait 50"};
// The last byte of the first packet depends on the grayscale switch: 00 here, 04 when
// SmartNav4GrayscaleMode turns it on.
const strings sn4_start = {"19 03 0F 00 00", "14 00", "10 80 80", "wait 2"};

// One row per camera model, with what the shared tests expect from it. A new model needs a row
// here to be covered by all of them.
struct ModelCase {
    const char* name;
    dev_found model;
    // Exactly what a pause sends.
    strings stop;
    // Exactly what a resume sends, and also the tail of a successful open.
    strings start;
    // Equal to the stop list for the TIR4 and both SmartNavs. The TIR2, TIR3 and TIR5 models send
    // further packets after their stop.
    strings close;
    // The type reported to the caller can differ from the model that was plugged in: the TIR5V2
    // row expects TIR5 here.
    tir_info info;
    int out_ep;
    int data_ep;
};

// GoogleTest finds this overload through the namespace of ModelCase and prints the name in failure
// messages. Without it the report would show the raw bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

// The table is built on the first call and lives until the program ends. Its rows copy the
// sequence constants above, so those must already be initialised by then.
const std::vector<ModelCase>& model_cases() {
    static const std::vector<ModelCase> cases = {
        {"Tir2", TIR2, tir2_stop, tir2_start,
         cat({tir2_stop, {"wait 25"},
              repeat({"10 00 10", "wait 2", "wait 2"}, 1), repeat({"10 00 20", "wait 2", "wait 2"}, 1),
              repeat({"10 00 40", "wait 2", "wait 2"}, 1), repeat({"10 00 80", "wait 2", "wait 2"}, 1)}),
         {256, 256, 1.0F, TIR2}, 0x02, 0x82},
        {"Tir3", TIR3, tir3_stop, tir3_start,
         cat({tir3_stop, {"19 15 10 40 00", "wait 25", "10 00 10", "wait 2", "wait 2", "10 00 20", "wait 2",
                          "wait 2", "10 00 40", "wait 2", "wait 2"}}),
         {440, 314, 1.0F, TIR3}, 0x02, 0x82},
        {"Tir4", TIR4, tir4_stop, tir4_start, tir4_stop, {400, 300, 2.0F, TIR4}, 0x01, 0x82},
        {"Tir5", TIR5, tir5_stop, tir5_start,
         cat({tir5_stop, {"15 96 01 00", "23 42 08 01 00 00", "23 42 10 8F 00 00", "19 09 10 07 01",
                          "19 04 10 00 00", "19 04 10 00 00", "19 03 10 00 05", "10 00 80", "wait 2", "1B"}}),
         {640, 480, 1.0F, TIR5}, 0x01, 0x82},
        {"Tir5v2", TIR5V2, tir5_stop, tir5_start,
         cat({tir5_stop, {"15 96 01 00", "23 42 08 01 00 00", "23 42 10 8F 00 00", "19 09 10 07 01",
                          "19 04 10 00 00", "19 04 10 00 00", "19 03 10 00 05", "10 00 80", "wait 2", "1B"}}),
         {640, 480, 1.0F, TIR5}, 0x01, 0x82},
        {"SmartNav3", SMARTNAV3, sn3_stop, sn3_start, sn3_stop, {400, 300, 2.0F, SMARTNAV3}, 0x02, 0x82},
        {"SmartNav4", SMARTNAV4, sn4_stop, sn4_start, sn4_stop, {640, 480, 2.0F, SMARTNAV4}, 0x02, 0x86},
    };
    return cases;
}

class TirModelTest : public TirLifecycleTest, public ::testing::WithParamInterface<ModelCase> {};

// Covers what a caller sees after opening, the endpoints used, and the end of the initialisation.
// The packets before the start differ per model and have tests of their own further down.
TEST_P(TirModelTest, OpensWithItsGeometryAndEndpoints) {
    const ModelCase& c = GetParam();
    plug_ready(c.model);
    // The first argument forces a firmware upload and the second says whether the infrared LED is
    // wanted.
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    EXPECT_TRUE(logged("Going to start camera.\n"));
    tir_info info{};
    ovx_int_get_tir_info(&info);
    EXPECT_EQ(info.width, c.info.width);
    EXPECT_EQ(info.height, c.info.height);
    EXPECT_EQ(info.hf, c.info.hf);
    EXPECT_EQ(info.dev_type, c.info.dev_type);
    EXPECT_EQ(ovx_int_data_in_ep, c.data_ep);
    // Pauses are in the same transcript but go to no endpoint, so only packet events are checked.
    for (const auto& e : ovx_test::transcript()) {
        if (e.kind == ovx_test::TranscriptEvent::Kind::packet) {
            EXPECT_EQ(e.endpoint, c.out_ep) << e.text;
        }
    }
    // The open ends with the model's start.
    const strings sent = commands_and_waits();
    // The next line steps back from the end by the length of the start list, which would leave the
    // vector if fewer entries had been sent. That is why this check has to stop the test.
    ASSERT_GE(sent.size(), c.start.size());
    EXPECT_EQ(strings(sent.end() - static_cast<long>(c.start.size()), sent.end()), c.start);
    EXPECT_TRUE(ovx_int_close_tir());
    expect_transport_finished();
}

// Clearing the transcript before each call leaves only the packets of that call, so the whole list
// can be compared instead of its tail.
TEST_P(TirModelTest, PauseStopsAndResumeStarts) {
    const ModelCase& c = GetParam();
    plug_ready(c.model);
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    ovx_test::clear_transcript();
    EXPECT_TRUE(ovx_int_pause_tir());
    EXPECT_EQ(commands_and_waits(), c.stop);
    ovx_test::clear_transcript();
    EXPECT_TRUE(ovx_int_resume_tir());
    EXPECT_EQ(commands_and_waits(), c.start);
    ovx_int_close_tir();
}

// The transcript is cleared after the open, so the expected list is the complete shutdown,
// including the packets some models send after their stop.
TEST_P(TirModelTest, CloseStopsAndFinishesTheTransport) {
    const ModelCase& c = GetParam();
    plug_ready(c.model);
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    ovx_test::clear_transcript();
    EXPECT_TRUE(ovx_int_close_tir());
    EXPECT_EQ(commands_and_waits(), c.close);
    EXPECT_TRUE(logged("Libusb exited.\n"));
    EXPECT_EQ(counters().released_interface, 0);
    expect_transport_finished();
}

// The name becomes part of the test name, so it must be unique and may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Models, TirModelTest, ::testing::ValuesIn(model_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The LEDs are switched off both before and after "14 01". The threshold packet "15 8C 01" sets
// 140 and uses the three-byte form of this model, without the trailing 00 that the TIR3 has.
TEST_F(TirLifecycleTest, Tir2InitialisationSequence) {
    plug_ready(TIR2);
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    // The order of the masks is 80, 10, 20, 40, which is not the order of tir2_stop, and there is
    // no "wait 70" between them. The two lists cannot stand in for each other.
    const strings leds_off = {"10 00 80", "wait 2", "wait 2", "10 00 10", "wait 2", "wait 2",
                              "10 00 20", "wait 2", "wait 2", "10 00 40", "wait 2", "wait 2"};
    EXPECT_EQ(commands_and_waits(),
              cat({leds_off, {"14 01", "wait 2"}, leds_off, {"17 01", "wait 6", "wait 70", "15 8C 01", "wait 2"},
                   tir2_start}));
    ovx_int_close_tir();
}

// A full stop comes first, then the old configuration request "17 01" with its "wait 6". Two
// threshold packets follow, 8C for 140 and later D0 for 208, so the order decides which value the
// camera ends up with.
TEST_F(TirLifecycleTest, Tir3InitialisationSequence) {
    plug_ready(TIR3);
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    EXPECT_EQ(commands_and_waits(),
              cat({tir3_stop,
                   {"17 01", "wait 6", "wait 70", "15 8C 01 00", "wait 70", "23 40 1C 5E 00 00", "wait 2",
                    "23 40 1D 01 00 00", "wait 2", "15 D0 01 00", "wait 2", "19 03 03 00 00", "wait 2"},
                   tir3_start}));
    ovx_int_close_tir();
}

// The "17" appears once because the camera double answers the configuration request. Without an
// answer the request would be repeated.
TEST_F(TirLifecycleTest, SmartNav3InitialisationSequence) {
    plug_ready(SMARTNAV3);
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    EXPECT_EQ(commands_and_waits(), cat({sn3_stop, {"17"}, sn3_start}));
    ovx_int_close_tir();
}

// Only packets are compared here, without pauses. The sequence sets threshold and exposure twice:
// first 0x96 (150) with 01 and 8F, which is 0x018F or 399, then 0x76 (118) with 01 and 5E, which
// is 0x015E or 350.
TEST_F(TirLifecycleTest, Tir5InitialisationSequence) {
    auto& cam = plug_ready(TIR5);
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    strings sent = commands();
    // Firmware chunks are checked by content below; here they are one entry.
    sent.erase(std::remove_if(sent.begin(), sent.end(), [](const std::string& s) { return s.rfind("1C ", 0) == 0; }),
               sent.end());
    // commands() holds no pauses, so they are taken out of the stop sequence too before it is used
    // in the comparison.
    const strings stop = [] {
        strings s;
        for (const auto& e : tir5_stop)
            if (e.rfind("wait", 0) != 0)
                s.push_back(e);
        return s;
    }();
    // The list begins with a stop and ends with the start sequence, which itself contains a second
    // stop. "1D" appears twice, once before the upload packet "1B" and once after it.
    const strings expected =
        cat({stop,
             {"17", "19 09 10 07 01", "12", "23 42 08 01 00 00", "23 42 10 8F 00 00", "1D", "1B", "19 05 10 10 00",
              "12", "13", "1D", "20", "15 96 01 00", "23 42 08 01 00 00", "23 42 10 8F 00 00", "19 09 10 07 01",
              "19 04 10 00 00", "19 04 10 00 00", "19 03 10 00 05", "19 04 10 00 00", "19 09 10 07 01",
              "15 76 01 00", "23 42 08 01 00 00", "23 42 10 5E 00 00", "19 04 10 00 00", "19 03 10 00 05", "12",
              "13", "19 09 10 07 01", "14 00"},
             stop,
             {"14 00", "19 09 10 07 01"}});
    EXPECT_EQ(sent, expected);
    // The TIR5 always gets its firmware, even when it holds it already.
    EXPECT_EQ(cam.uploads(), 1);
    EXPECT_EQ(cam.uploaded(), image_);
    ovx_int_close_tir();
}

// ---- firmware and configuration ----

TEST_F(TirLifecycleTest, FreshTir4GetsFirmwareThenConfigurationReload) {
    // Uses plug() instead of plug_ready(), because this camera has to report that it has no
    // firmware and that its configuration is not ready.
    auto& cam = plug(TIR4);
    const auto image = ovx_test::install_firmware(home_->config_dir(), "tir4.fw.gz", 20000, 11);
    cam.fw_loaded = false;
    cam.cfg_flag = 1;
    cam.polls_until_ready = 3;
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    EXPECT_EQ(cam.uploads(), 1);
    EXPECT_EQ(cam.uploaded(), image);
    const strings sent = commands();
    // The reload command is the fixed point for the checks that follow, because status requests
    // are also sent earlier, before the upload.
    const long reload = index_of(sent, "20");
    ASSERT_GE(reload, 0);
    // Polled until ready, then the threshold.
    const long threshold = index_of(sent, "15 82 01 00", static_cast<size_t>(reload));
    ASSERT_GT(threshold, reload);
    // Counts status requests from the reload up to, but not including, the threshold packet. With
    // polls_until_ready at 3 the driver needs 4: three that find the camera not ready and one that
    // finds it ready.
    EXPECT_EQ(std::count(sent.begin() + reload, sent.begin() + threshold, "1D"), 4);
    EXPECT_TRUE(logged("TIR4 camera initialized.\n"));
    ovx_int_close_tir();
    expect_transport_finished();
}

class TirReloadTest : public TirLifecycleTest, public ::testing::WithParamInterface<dev_found> {};

// A camera that goes silent after the reload command: each status read gives up within its own
// attempts and the reload ends at the first read that brings nothing, instead of 20 reads of 20
// attempts of a second each while shutdown waits.
TEST_P(TirReloadTest, CameraSilentAfterReloadEndsTheOpenAtTheFirstEmptyPoll) {
    auto& cam = plug(GetParam());
    // The firmware must be present, otherwise the open would already fail while loading the file
    // and never reach the reload.
    ovx_test::install_firmware(home_->config_dir(), firmware_of(GetParam()), 300, 12);
    cam.cfg_flag = 1;
    cam.silent_after_reload = true;
    EXPECT_FALSE(ovx_int_open_tir(false, true));
    const strings sent = commands();
    const long reload = index_of(sent, "20");
    ASSERT_GE(reload, 0);
    const auto polls = std::count(sent.begin() + reload, sent.end(), "1D");
    EXPECT_GE(polls, 1);
    // One status read sends at most 20 requests of its own. More than 20 would mean that the
    // driver began another read after the first one brought nothing.
    EXPECT_LE(polls, 20);
    EXPECT_TRUE(logged("The camera stopped answering while reloading its configuration; "
                       "replug it and start tracking again!\n"));
    EXPECT_FALSE(logged("Going to start camera.\n"));
    expect_transport_finished();
}

INSTANTIATE_TEST_SUITE_P(Models, TirReloadTest, ::testing::Values(TIR4, SMARTNAV4));

// The image in the camera already matches the file in these cases, so `uploads` shows whether
// force alone, or the model, makes the driver send it again.
struct ForceCase {
    dev_found model;
    bool force;
    int uploads;
};

class TirFirmwareSkipTest : public TirLifecycleTest, public ::testing::WithParamInterface<ForceCase> {};

TEST_P(TirFirmwareSkipTest, CameraHoldingTheImageIsUploadedToOnlyWhenForced) {
    auto& cam = plug_ready(GetParam().model);
    ASSERT_TRUE(ovx_int_open_tir(GetParam().force, true));
    EXPECT_EQ(cam.uploads(), GetParam().uploads);
    ovx_int_close_tir();
}

// TIR4 and SmartNav 4 skip the upload unless forced. The TIR5 row expects an upload without force,
// because that model gets its firmware at each open.
INSTANTIATE_TEST_SUITE_P(Models, TirFirmwareSkipTest,
                         ::testing::Values(ForceCase{TIR4, false, 0}, ForceCase{TIR4, true, 1},
                                           ForceCase{SMARTNAV4, false, 0}, ForceCase{SMARTNAV4, true, 1},
                                           ForceCase{TIR5, false, 1}));

TEST_F(TirLifecycleTest, Tir4WithAnotherImageIsUploadedTo) {
    auto& cam = plug_ready(TIR4);
    // Flips one bit in each of the two low bytes, so the checksum is certain to differ from that
    // of the file. The camera still reports firmware as loaded, which leaves the checksum as the
    // only reason to upload.
    cam.fw_cksum ^= 0x0101;
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    EXPECT_EQ(cam.uploads(), 1);
    ovx_int_close_tir();
}

// One way in which an initialisation can fail: the state the double reports, and the message the
// driver must log for it.
struct InitFailure {
    const char* name;
    dev_found model;
    int cfg_flag;
    // 0 means ready at once and -1 means never ready, which makes the driver give up after 20
    // status polls.
    int polls_until_ready;
    // The upload itself goes through, but the camera then reports a checksum that does not belong
    // to the image.
    bool bad_upload;
    const char* message;
};

void PrintTo(const InitFailure& f, std::ostream* os) { *os << f.name; }

class TirInitFailureTest : public TirLifecycleTest, public ::testing::WithParamInterface<InitFailure> {};

// Whatever the cause, a failed initialisation must make the open return false, must not reach the
// start of the camera, and must leave no handle or context open.
TEST_P(TirInitFailureTest, OpenFailsWithItsMessageAndReleasesTheCamera) {
    const InitFailure& f = GetParam();
    auto& cam = plug(f.model);
    const auto image = ovx_test::install_firmware(home_->config_dir(), firmware_of(f.model), 500);
    cam.cfg_flag = f.cfg_flag;
    cam.polls_until_ready = f.polls_until_ready;
    // Flipping bit 15 gives a value that cannot equal the checksum of the installed image,
    // whatever that is.
    if (f.bad_upload)
        cam.cksum_after_upload = static_cast<int>(ovx_test::camera_checksum(image) ^ 0x8000);
    EXPECT_FALSE(ovx_int_open_tir(false, true));
    EXPECT_TRUE(logged(f.message)) << f.message;
    EXPECT_FALSE(logged("Going to start camera.\n"));
    expect_transport_finished();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TirInitFailureTest,
    ::testing::Values(
        InitFailure{"Tir4BadUpload", TIR4, 1, 0, true, "Firmware not loaded correctly!\n"},
        InitFailure{"SmartNav4BadUpload", SMARTNAV4, 1, 0, true, "Firmware not loaded correctly!\n"},
        InitFailure{"Tir4ConfigurationState3", TIR4, 3, 0, false, "TIR configuration problem!\n"},
        InitFailure{"SmartNav4ConfigurationState3", SMARTNAV4, 3, 0, false, "SmatrNav4 configuration problem!\n"},
        InitFailure{"Tir4NeverReady", TIR4, 1, -1, false,
                    "The camera did not finish reloading its configuration after 20 status polls!\n"},
        InitFailure{"SmartNav4NeverReady", SMARTNAV4, 1, -1, false,
                    "The camera did not finish reloading its configuration after 20 status polls!\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class TirMissingFirmwareTest : public TirLifecycleTest, public ::testing::WithParamInterface<dev_found> {};

// No firmware file is installed here. The log must name the file looked for, so the user knows
// which one is missing, and no upload may begin.
TEST_P(TirMissingFirmwareTest, OpenFailsNamingTheFile) {
    plug(GetParam());
    EXPECT_FALSE(ovx_int_open_tir(false, true));
    EXPECT_TRUE(logged(std::string("Couldn't open firmware (") + firmware_of(GetParam()) + ")!\n"));
    EXPECT_TRUE(logged("Error loading firmware!\n"));
    EXPECT_EQ(index_of(commands(), "1B"), -1);
    expect_transport_finished();
}

// Only models with a firmware file belong in this list, because the tests join the result of
// firmware_of() to a string and a null pointer is not allowed there.
INSTANTIATE_TEST_SUITE_P(Models, TirMissingFirmwareTest, ::testing::Values(TIR4, TIR5, TIR5V2, SMARTNAV4));

// The file has the expected name and place but holds raw bytes instead of gzip data. It must count
// as a failed load and not be sent to the camera as it is.
TEST_P(TirMissingFirmwareTest, PlainFileIsNeverUploaded) {
    auto& cam = plug(GetParam());
    const std::string dir = home_->config_dir() + "/tir_firmware";
    std::filesystem::create_directories(dir);
    const auto image = ovx_test::random_image(2000, 8);
    ovx_test::write_file(dir + "/" + firmware_of(GetParam()), std::string(image.begin(), image.end()));
    // The upload is forced, so a missing upload cannot be explained by the driver deciding that
    // the camera already holds the image.
    EXPECT_FALSE(ovx_int_open_tir(true, true));
    EXPECT_TRUE(logged("Error loading firmware!\n"));
    EXPECT_EQ(index_of(commands(), "1B"), -1);
    EXPECT_EQ(cam.uploads(), 0);
    expect_transport_finished();
}

// Both TIR5 files are present with different sizes and seeds. If the driver took the wrong one,
// the uploaded bytes would not match.
TEST_F(TirLifecycleTest, Tir5v2LoadsItsOwnFile) {
    auto& cam = plug(TIR5V2);
    const auto image = ovx_test::install_firmware(home_->config_dir(), "tir5v2.fw.gz", 777, 21);
    ovx_test::install_firmware(home_->config_dir(), "tir5.fw.gz", 555, 22);
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    EXPECT_EQ(cam.uploaded(), image);
    ovx_int_close_tir();
}

TEST_F(TirLifecycleTest, FreshSmartNav4IsUploadedAndConfigured) {
    auto& cam = plug(SMARTNAV4);
    const auto image = ovx_test::install_firmware(home_->config_dir(), "sn4.fw.gz", 1000, 31);
    cam.cfg_flag = 1;
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    EXPECT_EQ(cam.uploaded(), image);
    strings sent = commands();
    // Finds the last firmware chunk by its "1C " prefix, or -1 if none was sent. The chunk count
    // depends on the image size, so the position cannot be a fixed number.
    const long last_chunk = [&] {
        long last = -1;
        for (size_t i = 0; i < sent.size(); ++i)
            if (sent[i].rfind("1C ", 0) == 0)
                last = static_cast<long>(i);
        return last;
    }();
    ASSERT_GE(last_chunk, 0);
    // at() throws if the chunk was the last packet of all, so a sequence cut short shows up as a
    // failure and not as a read past the end.
    EXPECT_EQ(sent.at(static_cast<size_t>(last_chunk) + 1), "19 05 10 10 00");
    EXPECT_EQ(sent.at(static_cast<size_t>(last_chunk) + 2), "1F 20");
    const long unk_9 = index_of(sent, "19 04 0F 00 0F");
    ASSERT_GT(unk_9, index_of(sent, "20"));
    // These six packets are compared as one block because their order matters as well as their
    // presence. The last one sets the threshold 0x78, which is 120.
    EXPECT_EQ(strings(sent.begin() + unk_9, sent.begin() + unk_9 + 6),
              (strings{"19 04 0F 00 0F", "19 14 10 00 01", "23 90 0B 00 01 3C", "23 90 F0 32 01 3C",
                       "19 14 10 00 00", "15 78 01 00"}));
    EXPECT_TRUE(logged("SmartNav4 camera initialized.\n"));
    ovx_int_close_tir();
}

// The counterpart of the test above: with a matching image and a ready configuration, the upload,
// the reload and the six-packet block are all left out.
TEST_F(TirLifecycleTest, SmartNav4HoldingItsFirmwareGoesStraightToThePipe) {
    plug_ready(SMARTNAV4);
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    const strings sent = commands();
    EXPECT_EQ(index_of(sent, "1B"), -1);
    EXPECT_EQ(index_of(sent, "20"), -1);
    EXPECT_EQ(index_of(sent, "19 04 0F 00 0F"), -1);
    // No reader on the pipe: tracking goes on without buttons.
    EXPECT_TRUE(logged("Couldn't open SN4 pipe - mouse clicks will not be available!\n"));
    EXPECT_TRUE(logged("SmartNav4 camera initialized.\n"));
    ovx_int_close_tir();
    // The pipe was not opened, so closing the camera must not report that it was closed.
    EXPECT_FALSE(logged("SN4 pipe closed!\n"));
}

TEST_F(TirLifecycleTest, SmartNav4GrayscaleMode) {
    plug_ready(SMARTNAV4);
    // Set before the open, because the mode goes out in the first packet of the start sequence.
    ovx_int_tir_set_use_grayscale(true);
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    EXPECT_GE(index_of(commands(), "19 03 0F 00 04"), 0);
    EXPECT_EQ(index_of(commands(), "19 03 0F 00 00"), -1);
    ovx_int_close_tir();
}

// ---- switches ----

TEST_F(TirLifecycleTest, InfraredStaysOffWhenNotWanted) {
    plug_ready(TIR4);
    // The second argument says that infrared is not wanted. It must still hold for the later
    // resume, not only for the open.
    ASSERT_TRUE(ovx_int_open_tir(false, false));
    ovx_test::clear_transcript();
    ovx_int_resume_tir();
    // This is tir4_start without "10 80 80" and its pause. The stop part still switches the LED
    // off.
    EXPECT_EQ(commands_and_waits(), cat({tir4_stop, {"14 00", "12"}}));
    ovx_int_close_tir();
}

TEST_F(TirLifecycleTest, StatusIndicationShowsPauseAndResume) {
    plug_ready(TIR4);
    // Undoes the setting made in SetUp() and comes before the open, so pause and resume both run
    // with the indication on.
    ovx_int_tir_set_status_indication(true);
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    ovx_test::clear_transcript();
    ovx_int_pause_tir();
    EXPECT_EQ(commands_and_waits(), cat({tir4_stop, {"10 00 20", "wait 2", "10 10 10", "wait 2"}}));
    ovx_test::clear_transcript();
    ovx_int_resume_tir();
    const strings running = {"10 00 10", "wait 2", "10 20 20", "wait 2"};
    // On a resume the running pattern is expected twice in a row after the start, while the pause
    // above shows its pattern once.
    EXPECT_EQ(commands_and_waits(), cat({tir4_start, running, running}));
    ovx_int_close_tir();
}

// ---- failures before the camera is touched ----

TEST_F(TirLifecycleTest, CameraWithoutPermissionIsNotTouched) {
    // Opening this device fails with an access error. The driver sees it on the bus but must
    // neither claim an interface nor send a packet.
    fakeusb_add_device(OVX_TIR_VENDOR_ID, 0x0156, LIBUSB_ERROR_ACCESS);
    EXPECT_FALSE(ovx_int_open_tir(false, true));
    EXPECT_TRUE(logged("No device!\n"));
    EXPECT_EQ(fakeusb_out_count(), 0U);
    EXPECT_EQ(counters().claims, 0);
    expect_transport_finished();
}

TEST_F(TirLifecycleTest, NoCamera) {
    EXPECT_FALSE(ovx_int_open_tir(false, true));
    EXPECT_TRUE(logged("Tir not found!\n"));
    expect_transport_finished();
}

TEST_F(TirLifecycleTest, CameraThatCannotBePrepared) {
    plug_ready(TIR4);
    // The device can be opened but its interface cannot be claimed. This is later than the
    // permission failure, so there is an open handle that the driver has to close again.
    fakeusb_fail(FAKEUSB_CLAIM_INTERFACE, LIBUSB_ERROR_BUSY);
    EXPECT_FALSE(ovx_int_open_tir(false, true));
    EXPECT_TRUE(logged("Couldn't prepare!\n"));
    EXPECT_EQ(fakeusb_out_count(), 0U);
    expect_transport_finished();
}

TEST_F(TirLifecycleTest, UsbThatCannotStart) {
    fakeusb_fail(FAKEUSB_INIT, LIBUSB_ERROR_OTHER);
    EXPECT_FALSE(ovx_int_open_tir(false, true));
    EXPECT_TRUE(logged("Init failed!\n"));
}

// Runs two opens in one process, so anything the failed one leaves behind, such as an open handle
// or a half-set state, would disturb the second.
TEST_F(TirLifecycleTest, FailedOpenLetsALaterOpenSucceed) {
    auto& cam = plug(TIR4);
    cam.cfg_flag = 2;
    EXPECT_FALSE(ovx_int_open_tir(false, true)); // no firmware yet
    const auto image = ovx_test::install_firmware(home_->config_dir(), "tir4.fw.gz", 400);
    EXPECT_TRUE(ovx_int_open_tir(false, true));
    EXPECT_EQ(cam.uploaded(), image);
    ovx_int_close_tir();
    expect_transport_finished();
}

using TirLifecycleDeathTest = TirLifecycleTest;

// Close and pause go through the interface of the opened camera. Before any open there is none,
// and the program is expected to end instead of carrying on.
TEST_F(TirLifecycleDeathTest, DispatchBeforeOpenStopsTheProgram) {
    // In this style the child process runs the test program afresh with only this test, so no
    // camera opened by an earlier test can be left over in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern matches any output, so only the death itself is checked, not a message.
    EXPECT_DEATH(ovx_int_close_tir(), "");
    EXPECT_DEATH(ovx_int_pause_tir(), "");
}

} // namespace
