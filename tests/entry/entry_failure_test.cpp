// Starting the core with configurations that cannot track: what the host sees.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "core/entry/ovlib_int.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "testing/support/log_capture.h"

namespace {

using ovx_test::LogCapture;

// The tests that must get past model setup append this section to their own text, so the device is
// the only part of the configuration that can fail.
const char* const k_cap_section = "[Cap1]\nModel-type = \"Cap\"\nCap-X = \"130\"\nCap-Y = \"80\"\n"
                                  "Cap-Z = \"100\"\nHead-Y = \"160\"\nHead-Z = \"50\"\n";

// Each case writes its own configuration into a temporary home. The preferences are freed in
// TearDown, which runs before home_ is destroyed.
class EntryFailure : public ::testing::Test {
  protected:
    // A failed read marks the case as failed and leaves this helper before the model change is
    // announced. The ASSERT ends only load, not the test body that called it.
    void load(const std::string& config)
    {
        home_.write_config(config);
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
        ovx_int_announce_model_change(); // the pipeline sets the model up as on a first start
    }
    void TearDown() override { ovx_int_free_prefs(); }

    ovx_test::TempHome home_;
};

TEST_F(EntryFailure, MissingModelSectionFailsInit)
{
    load("[Global]\nModel = \"Cap1\"\nInput = \"Cam\"\n");
    LogCapture log;
    // Read from the process rather than assumed, so the later comparison shows only what init did.
    const ovx_state_type before = ovx_int_get_tracking_state();
    EXPECT_EQ(ovx_int_init(), -1);
    const std::string text = log.text();
    const auto setup = text.find("Can't get pose setup!\n");
    const auto init = text.find("Couldn't initialize tracking!\n");
    ASSERT_NE(setup, std::string::npos) << text;
    ASSERT_NE(init, std::string::npos) << text;
    // The cause has to be logged before the general failure that init reports because of it.
    EXPECT_LT(setup, init);
    EXPECT_EQ(ovx_int_get_tracking_state(), before); // nothing was started
    EXPECT_EQ(ovx_int_shutdown(), -1); // no thread to wait for
}

TEST_F(EntryFailure, RejectedDeviceTypeEndsTheThreadAndShutdownDoesNotBlock)
{
    load(std::string("[Global]\nModel = \"Cap1\"\nInput = \"Cam\"\n\n[Cam]\n"
                     "Capture-device = \"Camcorder\"\nCapture-device-id = \"x\"\n\n") +
         k_cap_section);
    LogCapture log;
    const ovx_state_type before = ovx_int_get_tracking_state();
    ASSERT_EQ(before, STOPPED);
    // Init succeeds although the device type is unknown: the device is rejected later, on the
    // tracking thread. The log message is therefore the only sign to wait for before the state is
    // checked.
    ASSERT_EQ(ovx_int_init(), 0);
    ASSERT_TRUE(log.wait_for("Couldn't get the device!\n")) << log.text();
    EXPECT_EQ(ovx_int_get_tracking_state(), before);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ovx_int_shutdown(), -1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, ovx_test::deadline(std::chrono::milliseconds(500)));
    EXPECT_NE(log.text().find("No device runs: nothing to shut down.\n"), std::string::npos);
    EXPECT_EQ(ovx_int_get_tracking_state(), before);
}

TEST_F(EntryFailure, DeviceWithoutIdentifierIsRejected)
{
    // The type is given but Capture-device-id is left out, which must end in the same message as
    // an unknown type.
    load(std::string("[Global]\nModel = \"Cap1\"\nInput = \"Cam\"\n\n[Cam]\n"
                     "Capture-device = \"Webcam\"\n\n") +
         k_cap_section);
    LogCapture log;
    ASSERT_EQ(ovx_int_init(), 0);
    EXPECT_TRUE(log.wait_for("Couldn't get the device!\n")) << log.text();
    EXPECT_EQ(ovx_int_shutdown(), -1);
}

TEST_F(EntryFailure, MissingDriverLibraryLeavesInitializing)
{
    // A device whose driver library is not installed in the directory.
    load(std::string("[Global]\nModel = \"Cap1\"\nInput = \"Cam\"\n\n[Cam]\n"
                     "Capture-device = \"Wiimote\"\nCapture-device-id = \"w\"\n\n") +
         k_cap_section);
    const char* old_dir = std::getenv("OVIX_LIB_DIR");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old_dir != nullptr ? old_dir : "";
    ::setenv("OVIX_LIB_DIR", home_.path().c_str(), 1);
    LogCapture log;
    ASSERT_EQ(ovx_int_init(), 0);
    EXPECT_TRUE(log.wait_for("Couldn't load library")) << log.text();
    EXPECT_EQ(ovx_int_shutdown(), -1);
    // Unlike a rejected device, this one got far enough to change the state, and the failed load
    // leaves it there.
    EXPECT_EQ(ovx_int_get_tracking_state(), INITIALIZING);
    // Leave the process as the other cases expect it (they may run again with --gtest_repeat).
    ::setenv("OVIX_LIB_DIR", saved.c_str(), 1);
    // The rejected device case asserts STOPPED before its init, so a repeated run would fail there
    // without this.
    ovx_int_cal_set_state(STOPPED);
}

} // namespace
