// `ovix devices` against the doubles: the webcam driver over the libv4l2 double, a stand-in
// for the TrackIR driver's probe, and a relay lock held by this test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/ipc/ipc_utils.h"
#include "testing/support/temp_home.h"
#include "tests/tools/run_tool.h"

namespace {

using namespace ovx_tools_test;
namespace fs = std::filesystem;

// Runs `ovix devices` in a child process whose driver and camera directories are redirected into
// the temporary home, then searches its output. Both directories start empty, so a test first
// links in the drivers it needs and then calls `run()`; without a link a driver is reported as
// missing. The relay test needs no driver and works through a lock that the test process itself
// takes and releases.
class Devices : public ::testing::Test {
  protected:
    void SetUp() override {
        libdir_ = home_.path() + "/drivers";
        devdir_ = home_.path() + "/dev";
        fs::create_directories(libdir_);
        fs::create_directories(devdir_);
    }
    void add_fake_tir() {
        fs::create_symlink(build_dir() + "/lib/tools-test/libtir.so.0", libdir_ + "/libtir.so.0");
    }
    // Returns false when the build has no webcam driver, so that the caller can skip; a link to a
    // missing file would instead look like a broken driver.
    bool add_real_webcam_driver() {
        std::string real = build_dir() + "/lib/ovix/libwc.so.0";
        if (access(real.c_str(), R_OK) != 0)
            return false;
        fs::create_symlink(real, libdir_ + "/libwc.so.0");
        return true;
    }
    ToolResult run(std::map<std::string, std::optional<std::string>> env = {}) {
        // Set after the caller's entries, so these two win over any passed in `env`.
        env["OVIX_LIB_DIR"] = libdir_ + "/";
        env["OVIX_V4L_DEV_DIR"] = devdir_;
        return run_ovix({{"devices"}, env});
    }
    ovx_test::TempHome home_;
    std::string libdir_, devdir_;
};

TEST_F(Devices, DriversThatAreNotThereAreNamed) {
    auto r = run();
    // A missing driver is a finding to report, so the command still succeeds.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("The webcam driver is not available: " + libdir_ + "/libwc.so.0 is not there"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The TrackIR driver is not available: " + libdir_ + "/libtir.so.0 is not there"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no Mote relay runs"), std::string::npos) << r.out;
}

// `probe` is the text the fake driver parses: device code, firmware flag, permission flag. "3 0 1"
// is device 3 without firmware but with permission, so the output must say TrackIR 4 and MISSING.
struct ProbeCase {
    const char* probe;
    std::vector<const char*> expected;
};

class DevicesProbe : public Devices, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(DevicesProbe, TellsModelFirmwareAndPermissionWithTheFix) {
    add_fake_tir();
    auto r = run({{"FAKE_TIR_PROBE", GetParam().probe}});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* e : GetParam().expected)
        EXPECT_NE(r.out.find(e), std::string::npos) << "missing '" << e << "' in\n" << r.out;
    // The fake prints "Found device" on stdout whenever its text parses, even for code 0, so each
    // case checks that this line does not leak into the report.
    EXPECT_EQ(r.out.find("Found device"), std::string::npos) << "the probe's own print is kept out";
}

INSTANTIATE_TEST_SUITE_P(
    All, DevicesProbe,
    ::testing::Values(
        ProbeCase{"4 1 1", {"TrackIR 5\n", "firmware: tir5.fw.gz present", "permission: granted"}},
        ProbeCase{"3 0 1", {"TrackIR 4\n", "tir4.fw.gz MISSING (fix: copy it into ~/.config/ovix/tir_firmware/",
                            "which file to take and how to name it: ", "share/ovix/trackir.md)"}},
        ProbeCase{"3 1 0", {"permission: DENIED (fix: sudo cp ", "60-ovix-trackir.rules /etc/udev/rules.d/"}},
        ProbeCase{"6 0 1", {"SmartNav 3\n", "firmware: not needed"}},
        ProbeCase{"7 1 1", {"SmartNav 4\n", "sn4.fw.gz present"}},
        ProbeCase{"0 0 0", {"none found (fix: plug the camera in"}}));

TEST_F(Devices, WebcamsWithTheirFormatsSizesAndRates) {
    if (!add_real_webcam_driver())
        GTEST_SKIP() << "the webcam driver is not part of this build";
    // This library's constructor registers the two cameras before the program's `main`, using the
    // device directory that `run()` sets.
    std::string preload = build_dir() + "/lib/tools-test/libovx_test_cameras.so";
    // The sanitizer runtime must come first in a sanitized build; the preload goes after it.
    auto r = run({{"LD_PRELOAD", preload}, {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}});
    EXPECT_EQ(r.status, 0) << r.err;
    // Cameras come in directory order; each with its own formats below it.
    const char* expected[] = {
        "Webcams:\n",
        "  Lab Camera\n    YUYV 4:2:2 (YUYV):\n      640 x 480 at 30, 15 fps\n      320 x 240 at 60 fps\n",
        "  IR Cam\n    Planar YUV 4:2:0 (YU12):\n      1280 x 720 at 30 fps\n",
    };
    // Each block is matched as one string across its lines, which fixes the order of formats,
    // sizes and rates inside it but not the order of the blocks. The second camera registers no
    // intervals, yet 30 fps is expected.
    for (const char* e : expected)
        EXPECT_NE(r.out.find(e), std::string::npos) << "missing\n" << e << "in\n" << r.out;
}

TEST_F(Devices, ARunningMoteRelayIsSeen) {
    // The relay holds this lock for its life; this test process plays the relay.
    semaphore_p relay = nullptr;
    // A result of 0 means the lock was free and is now held through `relay`, which must be closed
    // to release it.
    ASSERT_EQ(ovx_int_server_running_already(".ovix_wii.lock", false, &relay, true), 0);
    auto r = run();
    EXPECT_NE(r.out.find("a Mote relay runs"), std::string::npos) << r.out;
    ovx_int_closeSemaphore(relay);
    // Only the lock has changed since the first run, so the different answer comes from its
    // release.
    r = run();
    EXPECT_NE(r.out.find("no Mote relay runs"), std::string::npos) << r.out;
}

} // namespace
