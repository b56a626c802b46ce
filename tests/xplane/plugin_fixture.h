// The plug-in loaded into the simulated simulator with the scripted libovix behind it.
#pragma once

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "testing/support/temp_home.h"
#include "testing/xplane_host/fake_client.h"
#include "testing/xplane_host/xplane_host.h"

namespace ovx_test {

using namespace ovx_xphost::view;
constexpr const char* pv_enabled = "tarnwick/pilotview/external_enabled";

constexpr char key_f8 = 0x77, key_f9 = 0x78, key_f10 = 0x79;

class PluginTest : public ::testing::Test {
  protected:
    PluginTest();
    void SetUp() override;
    void TearDown() override;

    // Loads the plug-in; answers XPluginStart's result.
    int start();
    // Starts the plug-in and lets the tracker come up (one frame), as after a normal start.
    void start_idle();
    // Number of plug-in writes to the five head datarefs and the roll.
    int head_writes();

    ovx_xphost::Host& host = ovx_xphost::Host::instance();
    TempHome home;
    ovx_xphost::FakeClient fake;
    std::time_t started_at = 0;
};

} // namespace ovx_test
