/*
 * Runs the plug-in from load to unload between a simulated simulator and a scripted libovix. SetUp
 * must set OVIX_LIBS before start(), and TearDown unloads first, so that its checks see what the
 * plug-in left registered.
 */
#include "tests/xplane/plugin_fixture.h"

#include <cstdlib>

#include "core/capture/cal.h"
#include "tests/xplane/plugin_logs.h"

namespace ovx_test {

PluginTest::PluginTest() : fake(FAKE_LIBOVIX) {}

void PluginTest::SetUp() {
    started_at = std::time(nullptr);
    ASSERT_TRUE(fake.ok());
    setenv("OVIX_LIBS", FAKE_LIBOVIX, 1);
    host.reset();
    host.add_view_datarefs();
}

void PluginTest::TearDown() {
    host.unload();
    EXPECT_TRUE(host.errors.empty()) << "the plug-in misused the simulator: " << host.errors.front();
    EXPECT_EQ(ovx_xphost::registered_hot_keys(), 0);
    EXPECT_EQ(ovx_xphost::registered_command_handlers(), 0);
    EXPECT_TRUE(host.flight_loops.empty());
    host.reset();
    unsetenv("OVIX_LIBS");
    remove_plugin_logs(started_at);
}

int PluginTest::start() { return host.load(XOVIX_PLUGIN); }

void PluginTest::start_idle() {
    ASSERT_EQ(start(), 1);
    // The next frame finds the tracker up. Clearing the journal afterwards drops the start-up
    // calls, so tests compare only their own.
    fake.set_state(PAUSED);
    host.run_frames(1);
    fake.clear_journal();
}

int PluginTest::head_writes() {
    int n = 0;
    for (const char* name : {head_x, head_y, head_z, head_psi, head_the, head_roll})
        n += host.dataref(name)->writes;
    return n;
}

} // namespace ovx_test
