// The driver module of libtir over the replay transport: what init loads and opens, when the
// threshold reaches the camera, how the infrared illumination follows the head model, the
// device probe, and a silent camera that must not hold the capture thread.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/prefs/prefs.h"
#include "core/prefs/tir_driver_prefs.h"
#include "drivers/runloop/runloop.h"
#include "drivers/tir/replay/stimuli_writer.h"
#include "drivers/tir/tir_driver.h"
#include "drivers/tir/tir_img.h"
#include "drivers/tir/tir_state.h"
#include "testing/support/temp_home.h"
#include "tests/tir/firmware_files.h"
#include "tests/tir/transcript.h"

namespace {

using ovx_test::logged;

// Drives the tracker calls init, get_frame, pause, resume and close against recorded stimuli and
// judges them by return values and log lines. The fixture's tests share one path: start() gives a
// fresh home and config, stimuli() records frames and names the recording in the environment,
// init() opens the driver and frame() asks for one frame. Stimuli, and firmware for the models
// that need it, have to be in place before init() or the probe runs. Camera state, decoder,
// preferences and environment belong to the whole process, so start() and TearDown() reset them
// between tests.
const std::string base_config = "[Global]\nInput = \"TrackIR\"\n\n[TrackIR]\nCapture-device = \"Tir\"\n";

class TirDriver : public ::testing::Test {
  protected:
    void SetUp() override { start(base_config); }
    // Closes the driver while the preferences and the home it was opened with still exist, and
    // only if a test left it open.
    void TearDown() override {
        if (open_)
            ovx_int_tracker_close();
        unsetenv("OVIX_DBG");
        unsetenv("OVIX_STIMULI");
        ovx_int_free_prefs();
        home_.reset();
    }
    // A test may call this again to change the configuration midway, so it first closes a driver
    // left open by the previous round.
    void start(const std::string& config) {
        if (open_)
            ovx_int_tracker_close();
        open_ = false;
        // The old home has to go first: a bare assignment would construct the new TempHome while
        // the old one still exists.
        home_.reset();
        home_ = std::make_unique<ovx_test::TempHome>();
        home_->write_config(config);
        // A failed assertion here leaves only start(), not the calling test, which runs on.
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
        setenv("OVIX_DBG", "f", 1);
        ovx::tir::camera() = ovx::tir::camera_state{};
        ovx::tir::reset_decoder();
        ovx_test::clear_transcript();
    }
    // Each frame holds the same single spot at x 10, y 5. With frames at 0 the recording is valid
    // but empty, which plays a silent camera.
    void stimuli(dev_found model, unsigned frames) {
        std::vector<std::vector<ovx::replay::spot>> f(frames, {{10.0, 5.0, 3.0, 255}});
        const std::string path = home_->path() + "/rec" + ovx::replay::stimuli_suffix(model);
        ASSERT_TRUE(ovx::replay::write_stimuli(path, model, f));
        setenv("OVIX_STIMULI", path.c_str(), 1);
    }
    int init() {
        testing::internal::CaptureStdout();
        ccb_.device.category = tir;
        const int rv = ovx_int_tracker_init(&ccb_);
        testing::internal::GetCapturedStdout();
        // A failed init leaves nothing for TearDown() to close, so only a return of 0 marks the
        // driver open.
        open_ = rv == 0;
        return rv;
    }
    int frame(bool* acquired) {
        // num_blobs goes in as the capacity, 3, and comes back as the number found, so the frame
        // is rebuilt before every call.
        frame_ = frame_type{{3, blobs_.data()}, 0, 0, 0, nullptr};
        *acquired = false;
        return ovx_int_tracker_get_frame(&ccb_, &frame_, acquired);
    }
    // Counts whole lines, newline included, so a message sent twice shows up where logged() would
    // only say that it occurred.
    long count_log(const std::string& line) {
        long n = 0;
        for (const auto& l : ovx_test::log_lines())
            n += l == line;
        return n;
    }

    std::unique_ptr<ovx_test::TempHome> home_;
    camera_control_block ccb_{};
    std::array<blob_type, 3> blobs_{};
    frame_type frame_{};
    bool open_ = false;
};

TEST_F(TirDriver, InitLoadsReplayTransportAndReportsSensor) {
    ovx_test::install_firmware(home_->config_dir(), "tir4.fw.gz", 2000);
    stimuli(TIR4, 3);
    ASSERT_EQ(init(), 0);
    EXPECT_TRUE(logged("Initializing the tracker.\n"));
    EXPECT_TRUE(logged("Lib loaded, prefs read...\n"));
    EXPECT_EQ(ccb_.pixel_width, 400U);
    EXPECT_EQ(ccb_.pixel_height, 300U);
    bool acquired = false;
    ASSERT_EQ(frame(&acquired), 0);
    EXPECT_TRUE(acquired);
    ASSERT_EQ(frame_.bloblist.num_blobs, 1U);
    EXPECT_NEAR(frame_.bloblist.blobs[0].x, 10.0, 0.2);
    EXPECT_EQ(frame_.width, 400U);
    EXPECT_EQ(ovx_int_tracker_pause(), 0);
    EXPECT_EQ(ovx_int_tracker_resume(), 0);
    EXPECT_EQ(ovx_int_tracker_close(), 0);
    // The test closed the driver itself; without this TearDown() would close it a second time.
    open_ = false;
}

TEST_F(TirDriver, ThresholdGoesOutOnFirstFrameAndOnEveryChange) {
    ovx_test::install_firmware(home_->config_dir(), "tir4.fw.gz", 2000);
    stimuli(TIR4, 3);
    ASSERT_EQ(init(), 0);
    // Drops what init logged, so the count below covers the first frame alone.
    ovx_test::clear_transcript();
    bool acquired = false;
    ASSERT_EQ(frame(&acquired), 0);
    // The configuration sets no threshold, so 140 is the value used in its absence.
    EXPECT_EQ(count_log("fakeusb: threshold 140\n"), 1);
    ASSERT_TRUE(ovx_int_tir_set_threshold(150));
    ovx_test::clear_transcript();
    ASSERT_EQ(frame(&acquired), 0);
    EXPECT_EQ(count_log("fakeusb: threshold 150\n"), 1);
    ovx_test::clear_transcript();
    ASSERT_EQ(frame(&acquired), 0);
    EXPECT_FALSE(logged("Setting threshold.\n"));
}

TEST_F(TirDriver, InfraredIlluminationFollowsHeadModel) {
    struct ir_case {
        const char* active;
        bool ir_on;
    };
    // An active model carries its own light, so "yes" expects no LED line and "no" expects one.
    // start() clears the transcript, so a line from one case cannot answer for the next.
    for (const ir_case c : {ir_case{"yes", false}, ir_case{"no", true}}) {
        // The model section is the one the global switch names.
        start("[Global]\nInput = \"TrackIR\"\nModel = \"Cap\"\n\n[TrackIR]\nCapture-device = \"Tir\"\n\n[Cap]\nActive = \"" +
              std::string(c.active) + "\"\n");
        ovx_test::install_firmware(home_->config_dir(), "tir4.fw.gz", 2000);
        stimuli(TIR4, 2);
        ASSERT_EQ(init(), 0) << c.active;
        EXPECT_EQ(logged("fakeusb: IR LED on\n"), c.ir_on) << c.active;
    }
}

TEST_F(TirDriver, MissingTransportLibraryFailsInit) {
    const char* dir = std::getenv("OVIX_LIB_DIR");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = dir != nullptr ? dir : "";
    setenv("OVIX_LIB_DIR", (home_->path() + "/").c_str(), 1);
    stimuli(TIR4, 1);
    EXPECT_EQ(init(), -1);
    EXPECT_TRUE(logged("Problem loading library libfakeusb!\n"));
    setenv("OVIX_LIB_DIR", saved.c_str(), 1);
}

TEST_F(TirDriver, FailedInitCanBeRetried) {
    stimuli(TIR4, 2);
    // The second init reuses the same control block with no close in between, so a failed init
    // must not leave state that blocks it.
    EXPECT_EQ(init(), -1); // no firmware yet
    EXPECT_TRUE(logged("Error loading firmware!\n"));
    ovx_test::install_firmware(home_->config_dir(), "tir4.fw.gz", 2000);
    EXPECT_EQ(init(), 0);
}

TEST_F(TirDriver, SilentCameraGivesNoFrameInsteadOfBlocking) {
    ovx_test::install_firmware(home_->config_dir(), "tir4.fw.gz", 2000);
    stimuli(TIR4, 0);
    ASSERT_EQ(init(), 0);
    bool acquired = true;
    // No data in time is not an error: the call returns 0 and only the acquired flag tells that
    // there is no frame.
    EXPECT_EQ(frame(&acquired), 0);
    EXPECT_FALSE(acquired);
    EXPECT_EQ(ovx_int_tracker_pause(), 0);
}

TEST_F(TirDriver, ProbeReportsModelFirmwareAndPermission) {
    struct probe_case {
        dev_found model;
        const char* firmware; // installed when not null
        int found;
        bool have_firmware;
    };
    // TIR4 appears with and without its file to show both answers. SMARTNAV3 and TIR2 need no
    // firmware, so they report it as present with nothing installed.
    const probe_case cases[] = {
        {TIR4, "tir4.fw.gz", 3, true},
        {TIR4, nullptr, 3, false},
        {SMARTNAV3, nullptr, 6, true},
        {SMARTNAV4, "sn4.fw.gz", 7, true},
        {TIR2, nullptr, 1, true},
    };
    for (const probe_case& c : cases) {
        start(base_config);
        if (c.firmware != nullptr)
            ovx_test::install_firmware(home_->config_dir(), c.firmware, 500);
        stimuli(c.model, 1);
        // Starts as the opposite of the expected answer, so the check passes only if the probe
        // writes the flag.
        bool fw = !c.have_firmware;
        bool perm = false;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ovx_int_tir_found(&fw, &perm), c.found);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Found device " + std::to_string(c.found) + "\n"), std::string::npos) << out;
        EXPECT_EQ(fw, c.have_firmware) << c.found;
        EXPECT_TRUE(perm);
        EXPECT_TRUE(logged("Loading fakeusb!\n"));
    }
}

TEST(TirDriverFlag, PrefChangedSetsTheFlag) {
    bool flag = false;
    flag_pref_changed(&flag);
    EXPECT_TRUE(flag);
}

} // namespace
