// The direct cwiid driver's five functions against the cwiid double, and the driver library
// loaded by name and run by its run loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwiid.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/prefs/prefs.h"
#include "core/prefs/wii_driver_prefs.h"
#include "drivers/runloop/runloop.h"
#include "testing/fakecwiid/fake_cwiid.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "testing/support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

// Sets up the cwiid double and the preferences the driver reads, and closes the driver after each
// test. Tests call connect() for a Wiimote that is present, feed it infrared sources and read the
// outcome from frame_ and blobs_ or from the double's own records.
class WiimoteDriver : public testing::Test {
  protected:
    void SetUp() override {
        fake_cwiid_reset();
        home_.write_config("[Global]\nInput = \"Wii\"\n\n[Wii]\nCapture-device = \"Wiimote\"\n"
                           "Running-indication = \"1001\"\nPaused-indication = \"0100\"\n");
        // The order matters: the configuration file must be written before it is read, and the Wii
        // preferences are taken from what was read.
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
        ASSERT_TRUE(ovx_int_wii_init_prefs());
    }
    void TearDown() override {
        // The close comes first because it still goes through the double and may hold an open
        // handle. It does no harm when a test has closed already, as closing without a handle
        // returns 0.
        ovx_int_tracker_close();
        fake_cwiid_reset();
        ovx_int_free_prefs();
    }
    // The Wiimote must be present before the init, which looks for one right away. A failed ASSERT
    // here leaves only this helper, and the calling test goes on.
    void connect() {
        fake_cwiid_set_present(true);
        ASSERT_EQ(ovx_int_tracker_init(&ccb_), 0);
    }
    // Takes at most four sources, the size of the array. Slots not listed stay zeroed, which marks
    // them as not valid.
    static void show(std::initializer_list<fake_cwiid_source> sources) {
        fake_cwiid_source src[4] = {};
        int i = 0;
        for (const fake_cwiid_source& s : sources)
            src[i++] = s;
        fake_cwiid_set_ir(src);
    }

    ovx_test::TempHome home_;
    blob_type blobs_[3] = {};
    // The blob list points into blobs_ and starts with its capacity of 3. The driver replaces that
    // number with the count it found.
    frame_type frame_{{3, blobs_}, 0, 0, 0, nullptr};
    camera_control_block ccb_{};
    bool acquired_ = false;
};

TEST_F(WiimoteDriver, NoWiimoteFailsInitSilently) {
    ovx_test::LogCapture log;
    EXPECT_EQ(ovx_int_tracker_init(&ccb_), -1);
    EXPECT_THAT(log.text(), Not(HasSubstr("Wiimote connected")));
}

TEST_F(WiimoteDriver, InitPollsAnyWiimoteWithRunLedsAndInfrared) {
    ovx_test::LogCapture log;
    connect();
    EXPECT_EQ(fake_cwiid_open_flags(), 0) << "no message callback: the state is polled";
    EXPECT_TRUE(fake_cwiid_open_any());
    EXPECT_EQ(fake_cwiid_led(), 0x9);
    EXPECT_EQ(fake_cwiid_rpt_mode(), CWIID_RPT_STATUS | CWIID_RPT_IR);
    EXPECT_THAT(log.text(), HasSubstr("Wiimote connected\n"));
}

// name becomes the end of the test's name, so it must be unique in the table and hold no spaces or
// punctuation.
struct SourceCase {
    const char* name;
    std::vector<fake_cwiid_source> sources;
    std::vector<blob_type> blobs;
};

class WiimoteSources : public WiimoteDriver, public testing::WithParamInterface<SourceCase> {};

TEST_P(WiimoteSources, BecomeCentredBlobs) {
    connect();
    fake_cwiid_source src[4] = {};
    for (size_t i = 0; i < GetParam().sources.size(); ++i)
        src[i] = GetParam().sources[i];
    fake_cwiid_set_ir(src);
    ASSERT_EQ(ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired_), 0);
    ASSERT_TRUE(acquired_);
    // The frame is half of the 1024 by 768 range of the sources, yet the blobs keep the full
    // scale, so a blob's x may reach 512.
    EXPECT_EQ(frame_.width, 512u);
    EXPECT_EQ(frame_.height, 384u);
    const auto& want = GetParam().blobs;
    ASSERT_EQ(frame_.bloblist.num_blobs, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(blobs_[i].x, want[i].x) << i;
        EXPECT_EQ(blobs_[i].y, want[i].y) << i;
        EXPECT_EQ(blobs_[i].score, want[i].score) << i;
    }
}

// A blob is x = 512 - source x and y = source y - 384, with the size as its score: (1000, 700, 3)
// gives (-488, 316, 3). Sources not valid are skipped and the rest move up in order. There are
// three blob slots, so a fourth valid source is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, WiimoteSources,
    testing::Values(
        SourceCase{"one", {{true, 1000, 700, 3}}, {{-488, 316, 3}}},
        SourceCase{"none", {{false, 10, 10, 2}}, {}},
        SourceCase{"centre", {{true, 512, 384, 1}}, {{0, 0, 1}}},
        SourceCase{"fourDropped",
                   {{true, 0, 0, 1}, {true, 100, 200, 2}, {true, 1023, 767, 4}, {true, 5, 5, 9}},
                   {{512, -384, 1}, {412, -184, 2}, {-511, 383, 4}}},
        SourceCase{"gapsSkipped", {{false, 1, 1, 1}, {true, 600, 300, 5}, {false, 2, 2, 2}, {true, 400, 500, 6}},
                   {{-88, -84, 5}, {112, 116, 6}}}),
    [](const testing::TestParamInfo<SourceCase>& i) { return std::string(i.param.name); });

TEST_F(WiimoteDriver, MarksEachBlobInTheBitmapWithoutClearingIt) {
    connect();
    show({{true, 1000, 700, 3}});
    // The fill of 7 is neither a mark nor a cleared pixel, so each pixel shows whether the driver
    // touched it.
    std::vector<uint8_t> bitmap(512 * 384, 7);
    frame_.bitmap = bitmap.data();
    ASSERT_EQ(ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired_), 0);
    // The vector dies with this test, so the frame must not keep pointing at it.
    frame_.bitmap = nullptr;
    auto px = [&](int x, int y) { return bitmap[static_cast<size_t>(y) * 512 + x]; };
    // The source is halved and its y turned over: 1000 / 2 = 500 and (768 - 700) / 2 = 34. The
    // point (508, 26) is 8 away both ways, beyond the square's 6 and off the arms of the cross.
    EXPECT_EQ(px(500, 34), 255) << "centre of the marks";
    EXPECT_EQ(px(503, 31), 255) << "inside the square of half-size 6";
    EXPECT_EQ(px(510, 34), 255) << "end of the cross's arm";
    EXPECT_EQ(px(508, 26), 7) << "outside both";
    EXPECT_EQ(px(0, 0), 7) << "the bitmap is not cleared first";
}

TEST_F(WiimoteDriver, AStatusRequestGoesOutEvery151Frames) {
    connect();
    for (int n = 1; n <= 150; ++n)
        ASSERT_EQ(ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired_), 0);
    EXPECT_EQ(fake_cwiid_get_counters().request_status_calls, 0u);
    ASSERT_EQ(ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired_), 0);
    EXPECT_EQ(fake_cwiid_get_counters().request_status_calls, 1u) << "the 151st frame asks";
}

TEST_F(WiimoteDriver, ALostWiimoteEndsTheRunAtTheStateRead) {
    connect();
    fake_cwiid_lose();
    ovx_test::LogCapture log;
    EXPECT_EQ(ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired_), -1);
    EXPECT_THAT(log.text(), HasSubstr("Error reading wiimote state\n"));
    EXPECT_FALSE(fake_cwiid_is_open());
    // The failed read has already closed the handle, so this close succeeds with nothing to do and
    // the count of closes stays at 1.
    EXPECT_EQ(ovx_int_tracker_close(), 0);
    EXPECT_EQ(fake_cwiid_get_counters().close_calls, 1u) << "close finds no handle";
    EXPECT_EQ(ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired_), -1) << "no handle, no frame";
}

TEST_F(WiimoteDriver, ALostWiimoteEndsTheRunAtTheStatusRequest) {
    connect();
    // Uses up the 150 frames without a request, so that the next call is the one that asks. The
    // message then shows that the request goes out before the state is read, or the read would
    // have failed first.
    for (int n = 1; n <= 150; ++n)
        ASSERT_EQ(ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired_), 0);
    fake_cwiid_lose();
    ovx_test::LogCapture log;
    EXPECT_EQ(ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired_), -1);
    EXPECT_THAT(log.text(), HasSubstr("Requesting status failed, disconnecting\n"));
    EXPECT_FALSE(fake_cwiid_is_open());
}

TEST_F(WiimoteDriver, PauseAndResumeSwitchLedsAndReports) {
    connect();
    EXPECT_EQ(ovx_int_tracker_pause(), 0);
    // The first character of the setting is the lowest bit: "0100" gives 0x2. The running pattern
    // "1001" reads the same both ways and could not show this.
    EXPECT_EQ(fake_cwiid_led(), 0x2);
    EXPECT_EQ(fake_cwiid_rpt_mode(), CWIID_RPT_STATUS);
    EXPECT_EQ(ovx_int_tracker_resume(), 0);
    EXPECT_EQ(fake_cwiid_led(), 0x9);
    EXPECT_EQ(fake_cwiid_rpt_mode(), CWIID_RPT_STATUS | CWIID_RPT_IR);
    EXPECT_EQ(ovx_int_tracker_close(), 0);
    EXPECT_FALSE(fake_cwiid_is_open());
}

// The library as a tracking process would load it: by name, its run loop on a thread.
TEST_F(WiimoteDriver, TheLibraryRunsOnItsRunLoop) {
    const char* dir = std::getenv("OVIX_LIB_DIR");
    ASSERT_NE(dir, nullptr);
    void* lib = dlopen((std::string(dir) + "/libwiimote.so.0").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // dlsym returns an untyped pointer, so nothing checks this signature against the library's. It
    // has to be changed by hand along with ovx_int_rl_run.
    auto run = reinterpret_cast<int (*)(camera_control_block*, frame_callback_fun)>(dlsym(lib, "ovx_int_rl_run"));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(dlsym(lib, "ovx_int_tracker_init"), nullptr) << "only the run loop is exported";

    EXPECT_EQ(run(&ccb_, [](camera_control_block*, frame_type*) { return 0; }), -1) << "no Wiimote";

    fake_cwiid_set_present(true);
    show({{true, 1000, 700, 3}, {true, 24, 84, 2}});
    // These are static because the callback is passed as a plain function pointer, which allows no
    // captures. They outlive the test, hence the reset before the thread starts.
    static std::atomic<unsigned> frames{0};
    static std::atomic<float> first_x{0};
    frames = 0;
    std::thread t([&] {
        run(&ccb_, [](camera_control_block*, frame_type* f) {
            if (f->bloblist.num_blobs == 2)
                first_x.store(f->bloblist.blobs[0].x);
            frames.fetch_add(1);
            return 0;
        });
    });
    const auto deadline = std::chrono::steady_clock::now() + ovx_test::deadline(5s);
    // The wait ends after five frames or at the deadline. Either way the Wiimote is lost next, so
    // the run ends and the join does not hang on a slow start.
    while (frames.load() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // A lost Wiimote ends the run, with the loop's error state.
    fake_cwiid_lose();
    t.join();
    EXPECT_GE(frames.load(), 5u);
    EXPECT_EQ(first_x.load(), -488.0f);
    EXPECT_EQ(ovx_int_cal_get_state(), STOPPED);
    EXPECT_FALSE(fake_cwiid_is_open());
    // The library can be unloaded only after the join, since the thread was running its code.
    dlclose(lib);
}

} // namespace
