// The plug-in's behaviour in the simulated simulator: start and stop, the tracker's coming up,
// switching on and off, freezing, the views, PilotView, hot keys and commands.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/capture/cal.h"
#include "tests/xplane/plugin_fixture.h"

namespace ovx_test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(PluginTest, StartsWithItsIdentityControlsAndMenu) {
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(host.name, "ovix");
    EXPECT_EQ(host.signature, "ovix.camera");
    EXPECT_EQ(host.description, "A plugin that controls view using your webcam.");

    struct Control {
        char key;
        const char* key_description;
        const char* command;
        const char* command_description;
    } controls[] = {
        {key_f8, "3D ovix view", "ovix/ovx_run", "Start/stop tracking"},
        {key_f9, "Freeze 3D ovix view", "ovix/ovx_pause", "Pause tracking"},
        {key_f10, "Recenter 3D ovix view", "ovix/ovx_recenter", "Recenter tracking"},
    };
    ASSERT_EQ(host.hot_keys.size(), 3u);
    ASSERT_EQ(host.commands.size(), 3u);
    // One index serves both lists, so hot keys and commands must be registered in the same order:
    // run, pause, recenter.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(controls[i].command);
        EXPECT_EQ(host.hot_keys[i].key, controls[i].key);
        EXPECT_EQ(host.hot_keys[i].flags, xplm_DownFlag);
        EXPECT_EQ(host.hot_keys[i].description, controls[i].key_description);
        EXPECT_EQ(host.commands[i].name, controls[i].command);
        EXPECT_EQ(host.commands[i].description, controls[i].command_description);
        ASSERT_EQ(host.commands[i].handlers.size(), 1u);
        // 1 means the handler runs before the simulator's own handling of the command.
        EXPECT_EQ(host.commands[i].handlers[0].before, 1);
    }
    ASSERT_EQ(host.flight_loops.size(), 1u);
    // A negative interval counts frames instead of seconds, so -1 asks for a call on every frame.
    EXPECT_EQ(host.flight_loops[0].interval, -1.0f);
    ASSERT_EQ(host.plugins_menu.items.size(), 1u);
    EXPECT_EQ(host.plugins_menu.items[0].name, "Ovix");
    ASSERT_NE(host.plugins_menu.items[0].submenu, nullptr);
    ASSERT_EQ(host.plugins_menu.items[0].submenu->items.size(), 1u);
    EXPECT_EQ(host.plugins_menu.items[0].submenu->items[0].name, "Setup");
    EXPECT_EQ(fake.journal(), "init(null)") << "the Default profile, nothing else yet";
}

TEST_F(PluginTest, RefusesToStartWithoutAHeadDatarefAndLeavesNothingRegistered) {
    for (const char* missing : {head_x, head_y, head_z, head_psi, head_the}) {
        SCOPED_TRACE(missing);
        // Each round starts from a complete set of datarefs with one taken away, so a refusal can
        // only be due to that one. The roll is not in the list because the plug-in runs without
        // it.
        host.reset();
        host.add_view_datarefs();
        host.remove_dataref(missing);
        fake.reset();
        EXPECT_EQ(start(), 0);
        EXPECT_FALSE(host.loaded());
        EXPECT_EQ(ovx_xphost::registered_hot_keys(), 0) << "a refused plug-in is unloaded: no key may point into it";
        EXPECT_EQ(ovx_xphost::registered_command_handlers(), 0);
        EXPECT_TRUE(host.flight_loops.empty());
        EXPECT_EQ(fake.journal(), "") << "no tracker is started for a plug-in that does not run";
    }
}

TEST_F(PluginTest, RunsWithoutTheOptionalRollAndViewDatarefs) {
    // Taken away before the start, since that is when the plug-in looks for its datarefs.
    host.remove_dataref(head_roll);
    host.remove_dataref(view_type);
    start_idle();
    host.press_key(key_f8);
    fake.set_pose(10, 5, 3, 100, 0, 0);
    host.run_frames(2);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -10.0f);
    // Positions arrive in millimetres and are written in metres: 100 becomes 0.1, added to the
    // simulated head's starting x of -0.35. Without a view dataref the plug-in moves the head as
    // if it were in the cockpit.
    EXPECT_FLOAT_EQ(host.getf(head_x), -0.35f + 0.1f);
}

TEST_F(PluginTest, SwitchingOnBeforeTheTrackerCameUpDoesNothing) {
    ASSERT_EQ(start(), 1);
    fake.set_state(STOPPED); // the server is still starting
    host.run_frames(5);
    host.press_key(key_f8);
    host.fire_command("ovix/ovx_run", xplm_CommandBegin);
    host.press_key(key_f10);
    fake.set_pose(10, 5, 3, 100, 0, 0);
    host.run_frames(5);
    // Key and command both toggle, so two accepted presses could cancel out. The journal with
    // nothing but the init shows that neither got through, and the zero pose reads show that the
    // tracker is not even asked.
    EXPECT_EQ(head_writes(), 0);
    EXPECT_EQ(fake.journal(), "init(null)");
    EXPECT_EQ(fake.pose_reads(), 0);
}

TEST_F(PluginTest, TrackerThatComesUpIsPausedOnce) {
    ASSERT_EQ(start(), 1);
    fake.set_state(STOPPED);
    host.run_frames(3);
    EXPECT_EQ(fake.journal(), "init(null)");
    fake.set_state(RUNNING);
    host.run_frames(3);
    // Three frames see the tracker up, yet there is one suspend: it is sent when the tracker comes
    // up, not for each frame.
    EXPECT_EQ(fake.journal(), "init(null) suspend");
    EXPECT_EQ(head_writes(), 0) << "idle until switched on";
}

TEST_F(PluginTest, SwitchOnRecentresAndMovesTheHeadFromTheCapturedBase) {
    start_idle();
    host.setf(head_x, 0.5f); // the pilot moved the head before switching on
    host.setf(head_psi, 20.0f);
    host.press_key(key_f8);
    EXPECT_EQ(fake.journal(), "recenter wakeup") << "recentred before the tracker runs again";
    fake.set_pose(10.0f, 5.0f, 3.0f, 100.0f, -50.0f, 200.0f);
    // The first frame with a new pose captures the base and then applies the pose. x goes from 0.5
    // to 0.6, y from 1.25 to 1.2 and z from -2.8 to -2.6. Yaw and roll change sign, pitch does
    // not, and the 20 degrees set above do not enter the heading.
    host.run_frames(1);

    EXPECT_FLOAT_EQ(host.getf(head_x), 0.5f + 0.1f);
    EXPECT_FLOAT_EQ(host.getf(head_y), 1.25f - 0.05f);
    EXPECT_FLOAT_EQ(host.getf(head_z), -2.8f + 0.2f);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -10.0f) << "the angles are absolute";
    EXPECT_FLOAT_EQ(host.getf(head_the), 5.0f);
    EXPECT_FLOAT_EQ(host.getf(head_roll), -3.0f);

    fake.set_pose(-4.0f, -2.0f, 1.0f, -30.0f, 0.0f, 0.0f);
    host.run_frames(1);
    // -30 mm from the base of 0.5 gives 0.47. Counting from the last frame would give 0.57.
    EXPECT_FLOAT_EQ(host.getf(head_x), 0.5f - 0.03f) << "still relative to the base, not to the last frame";
    EXPECT_FLOAT_EQ(host.getf(head_psi), 4.0f);
}

TEST_F(PluginTest, SwitchingOffRestoresTheBaseAndPausesTheTracker) {
    start_idle();
    host.press_key(key_f8);
    fake.set_pose(10, 5, 3, 100, -50, 200);
    host.run_frames(3);
    host.press_key(key_f8);

    // The base holds the angles too, so pitch returns to its starting -5 although tracking never
    // used that value as an offset.
    EXPECT_FLOAT_EQ(host.getf(head_x), -0.35f);
    EXPECT_FLOAT_EQ(host.getf(head_y), 1.25f);
    EXPECT_FLOAT_EQ(host.getf(head_z), -2.8f);
    EXPECT_FLOAT_EQ(host.getf(head_psi), 0.0f);
    EXPECT_FLOAT_EQ(host.getf(head_the), -5.0f);
    EXPECT_FLOAT_EQ(host.getf(head_roll), 0.0f);
    EXPECT_THAT(fake.journal(), EndsWith("suspend"));

    int writes = head_writes();
    fake.set_pose(20, 5, 3, 100, -50, 200);
    host.run_frames(3);
    EXPECT_EQ(head_writes(), writes) << "idle again";
}

TEST_F(PluginTest, SwitchingOffBeforeAnyFrameLeavesTheHeadAlone) {
    start_idle();
    host.setf(head_x, 0.4f);
    host.press_key(key_f8);
    host.press_key(key_f8); // within one frame: no base has been captured yet
    host.run_frames(2);
    EXPECT_FLOAT_EQ(host.getf(head_x), 0.4f);
    // Restoring a base that was never captured would throw the head to meaningless values, so
    // switching off must not write at all here.
    EXPECT_EQ(head_writes(), 0);
}

TEST_F(PluginTest, FreezeHoldsThePoseUntilToggledAgain) {
    start_idle();
    host.press_key(key_f8);
    fake.set_pose(10, 5, 3, 100, 0, 0);
    host.run_frames(1);
    host.press_key(key_f9);
    // Both counts are taken after the freeze, so the frames below account for the whole
    // difference: no more reads, and one write of the heading per frame.
    int reads = fake.pose_reads();
    int writes = host.dataref(head_psi)->writes;
    fake.set_pose(30, 5, 3, 300, 0, 0);
    host.run_frames(3);
    EXPECT_EQ(fake.pose_reads(), reads) << "no new poses while frozen";
    EXPECT_EQ(host.dataref(head_psi)->writes, writes + 3) << "the held pose is written every frame";
    EXPECT_FLOAT_EQ(host.getf(head_psi), -10.0f);
    EXPECT_FLOAT_EQ(host.getf(head_x), -0.35f + 0.1f);

    host.press_key(key_f9);
    host.run_frames(1);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -30.0f);
    // 0.3 is added to the same base of -0.35. A freeze neither captures a new base nor recentres.
    EXPECT_FLOAT_EQ(host.getf(head_x), -0.35f + 0.3f);
}

TEST_F(PluginTest, SwitchingOnAgainEndsAFreeze) {
    start_idle();
    host.press_key(key_f8);
    fake.set_pose(10, 0, 0, 0, 0, 0);
    host.run_frames(1);
    host.press_key(key_f9);
    // Off and on again while frozen. If the freeze survived, the 25 degrees set next would not be
    // read and the heading could not reach -25.
    host.press_key(key_f8);
    host.press_key(key_f8);
    fake.set_pose(25, 0, 0, 0, 0, 0);
    host.run_frames(2);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -25.0f);
}

TEST_F(PluginTest, OutsideTheCockpitViewOnlyTheRollIsHeldAtZero) {
    start_idle();
    host.press_key(key_f8);
    fake.set_pose(10, 5, 3, 100, 0, 0);
    host.run_frames(1);
    host.seti(view_type, 1017); // the chase view
    host.setf(head_roll, 7.0f);
    // The roll is written in every view, so its writes are taken out of the total to leave those
    // to position, heading and pitch.
    int position_writes = head_writes() - host.dataref(head_roll)->writes;
    host.run_frames(3);
    EXPECT_EQ(head_writes() - host.dataref(head_roll)->writes, position_writes);
    // The 7 set from outside is overwritten with 0, so that the other views are not left tilted.
    EXPECT_FLOAT_EQ(host.getf(head_roll), 0.0f);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -10.0f) << "the head keeps its last cockpit pose";

    host.press_key(key_f8);
    EXPECT_EQ(head_writes() - host.dataref(head_roll)->writes, position_writes)
        << "switching off outside the cockpit restores nothing";

    host.seti(view_type, 1026);
    host.press_key(key_f8);
    // The numbers are the same as before, but the call is needed: a pose from before the switch-on
    // is not shown, so the fake has to deliver a new one.
    fake.set_pose(10, 5, 3, 100, 0, 0);
    host.run_frames(2);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -10.0f);
    EXPECT_FLOAT_EQ(host.getf(head_roll), -3.0f);
}

TEST_F(PluginTest, FailedPoseReadLeavesTheViewAsItWas) {
    start_idle();
    host.press_key(key_f8);
    fake.set_pose(10, 5, 3, 100, 0, 0);
    host.run_frames(1);
    int writes = head_writes();
    fake.set_pose_fails(true);
    host.run_frames(3);
    // Unlike a freeze, a failed read does not write the held pose again.
    EXPECT_EQ(head_writes(), writes);
    fake.set_pose_fails(false);
    host.run_frames(1);
    EXPECT_GT(head_writes(), writes);
}

TEST_F(PluginTest, WithoutAnyLibraryThePluginIdlesHarmlessly) {
    // Set before the start, because the library is loaded there. The start still answers 1, so a
    // missing client does not stop the plug-in from loading.
    setenv("OVIX_LIBS", (home.path() + "/nothing.so").c_str(), 1);
    ASSERT_EQ(start(), 1);
    host.run_frames(2);
    host.press_key(key_f8);
    host.press_key(key_f9);
    host.press_key(key_f10);
    host.run_frames(3);
    EXPECT_EQ(head_writes(), 0);
    EXPECT_EQ(fake.journal(), "");
}

TEST_F(PluginTest, PoseFromBeforeSwitchingOnIsNotShown) {
    start_idle();
    fake.set_pose(30, 5, 3, 100, 0, 0); // the tracker's last pose before it was paused
    host.press_key(key_f8);
    host.run_frames(3);
    EXPECT_EQ(head_writes(), 0) << "that pose is not relative to the new centre";
    // A set_pose after the switch-on counts as new even when all values are zero. This is why
    // tests that expect movement press the key first and set the pose afterwards.
    fake.set_pose(0, 0, 0, 0, 0, 0); // the recentred frame
    host.run_frames(1);
    EXPECT_FLOAT_EQ(host.getf(head_psi), 0.0f);
    EXPECT_FLOAT_EQ(host.getf(head_x), -0.35f);
}

// No base exists before the first pose, so holding one here would write values that were never
// read.
TEST_F(PluginTest, FreezeBeforeTheFirstPoseWritesNothing) {
    start_idle();
    host.press_key(key_f8);
    host.press_key(key_f9);
    host.run_frames(3);
    EXPECT_EQ(head_writes(), 0) << "there is no pose to hold yet";
    EXPECT_FLOAT_EQ(host.getf(head_the), -5.0f);
}

TEST_F(PluginTest, CommandsActOnlyAtTheirBeginAndLetTheSimulatorGoOn) {
    start_idle();
    host.press_command("ovix/ovx_run"); // begin, continue, end: one switch
    fake.set_pose(10, 5, 3, 100, 0, 0);
    host.run_frames(1);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -10.0f);
    // A single recenter and wakeup prove that the continue and end phases did not toggle again.
    EXPECT_EQ(fake.journal(), "recenter wakeup");

    host.press_command("ovix/ovx_pause");
    fake.set_pose(40, 5, 3, 100, 0, 0);
    host.run_frames(1);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -10.0f) << "frozen";
    host.press_command("ovix/ovx_pause");
    // The pose of 40 was set during the freeze and is picked up by the next frame, without another
    // set_pose.
    host.run_frames(1);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -40.0f);

    fake.clear_journal();
    host.press_command("ovix/ovx_recenter");
    EXPECT_EQ(fake.journal(), "recenter");
    // A true answer means that the simulator goes on with its own handling. The begin phases fired
    // here act once more, so the plug-in's state is no longer known after this loop.
    for (const char* command : {"ovix/ovx_run", "ovix/ovx_pause", "ovix/ovx_recenter"})
        for (int phase : {xplm_CommandBegin, xplm_CommandContinue, xplm_CommandEnd})
            EXPECT_TRUE(host.fire_command(command, phase)) << command << " phase " << phase;
}

TEST_F(PluginTest, RecentreKeyAsksTheTrackerOnceItIsUp) {
    ASSERT_EQ(start(), 1);
    fake.set_state(STOPPED);
    host.run_frames(1);
    host.press_key(key_f10);
    EXPECT_THAT(fake.journal(), Not(HasSubstr("recenter")));
    fake.set_state(RUNNING);
    host.run_frames(1);
    host.press_key(key_f10);
    // The first frame with a running tracker pauses it, and the key then recentres it while it is
    // paused. The earlier press was dropped, not kept for later, or recenter would appear twice.
    EXPECT_THAT(fake.journal(), EndsWith("suspend recenter"));
}

TEST_F(PluginTest, HotKeysReactToKeyDownOnly) {
    start_idle();
    // The keys are registered for key down alone, so the release finds no handler, and the journal
    // shows no recenter or wakeup.
    EXPECT_EQ(host.press_key(key_f8, xplm_UpFlag), 0);
    EXPECT_EQ(fake.journal(), "");
}

// Adds the PilotView datarefs to the simulator. They go in after the base SetUp, whose
// host.reset() would remove them again.
class PilotViewTest : public PluginTest {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        host.add_pilotview_datarefs();
    }
    float pv(const char* axis) { return host.getf(std::string("tarnwick/pilotview/external_") + axis); }
};

TEST_F(PilotViewTest, PoseGoesToPilotViewWhateverTheView) {
    start_idle();
    // Sender 0 is the simulator, 102 reports a loaded aircraft and a null parameter means the
    // user's own. This message makes the plug-in look for PilotView and enable it, even before
    // tracking is switched on.
    host.send_message(0, 102, nullptr);
    EXPECT_EQ(host.geti(pv_enabled), 1);
    host.press_key(key_f8);
    for (int view : {1026, 1017}) {
        SCOPED_TRACE(view);
        host.seti(view_type, view);
        // The yaw depends on the view: 1026 % 7 is 4, giving 14, and 1017 % 7 is 2, giving 12. The
        // second round can therefore not pass on values left over from the first.
        fake.set_pose(10.0f + view % 7, 5.0f, 3.0f, 100.0f, -50.0f, 200.0f);
        host.run_frames(1);
        // PilotView gets the plain offset in metres, with no base added: 100 mm is 0.1.
        EXPECT_FLOAT_EQ(pv("x"), 0.1f);
        EXPECT_FLOAT_EQ(pv("y"), -0.05f);
        EXPECT_FLOAT_EQ(pv("z"), 0.2f);
        EXPECT_FLOAT_EQ(pv("pitch"), 5.0f);
        EXPECT_FLOAT_EQ(pv("heading"), -(10.0f + view % 7));
        EXPECT_FLOAT_EQ(pv("roll"), -3.0f);
    }
    // The enabled flag follows the switch, 0 when off and 1 when on, so PilotView is not held to
    // an old pose while tracking is off.
    host.press_key(key_f8);
    EXPECT_EQ(host.geti(pv_enabled), 0);
    host.press_key(key_f8);
    EXPECT_EQ(host.geti(pv_enabled), 1);
    host.press_key(key_f8);
    EXPECT_EQ(head_writes(), 0) << "the simulator's own head datarefs are left to PilotView";
}

TEST_F(PilotViewTest, OnlyTheUsersAircraftLoadedBySimulatorCounts) {
    // Each entry differs from the accepted message (0, 102, 0) in one field: the sender, the
    // message or the aircraft index.
    struct Message {
        int from, message;
        intptr_t param;
    } ignored[] = {{3, 102, 0}, {0, 101, 0}, {0, 102, 1}};
    start_idle();
    for (const Message& m : ignored) {
        host.send_message(m.from, m.message, reinterpret_cast<void*>(m.param));
        EXPECT_EQ(host.geti(pv_enabled), 0) << m.from << " " << m.message << " " << m.param;
    }
    host.press_key(key_f8);
    fake.set_pose(10, 0, 0, 0, 0, 0);
    host.run_frames(1);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -10.0f) << "no PilotView yet: the simulator's head moves";
}

TEST_F(PilotViewTest, IncompletePilotViewIsNotUsed) {
    host.remove_dataref("tarnwick/pilotview/external_roll");
    start_idle();
    host.send_message(0, 102, nullptr);
    host.press_key(key_f8);
    fake.set_pose(10, 0, 0, 0, 0, 0);
    host.run_frames(1);
    // One missing axis rules PilotView out as a whole. The enabled flag is not even written, and
    // the simulator's head moves instead.
    EXPECT_EQ(host.dataref(pv_enabled)->writes, 0);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -10.0f);
}

TEST_F(PilotViewTest, PilotViewRemovedWithTheNextAircraftIsDropped) {
    start_idle();
    host.send_message(0, 102, nullptr);
    // On and off once, so that PilotView has really been in use before it disappears.
    host.press_key(key_f8);
    host.press_key(key_f8);
    host.remove_dataref("tarnwick/pilotview/external_x");
    // The message repeats the search, and with one axis gone the datarefs found earlier must be
    // let go, or the pose would be sent to them and not to the head.
    host.send_message(0, 102, nullptr);
    host.press_key(key_f8);
    fake.set_pose(10, 0, 0, 0, 0, 0);
    host.run_frames(1);
    EXPECT_FLOAT_EQ(host.getf(head_psi), -10.0f);
}

TEST_F(PluginTest, StopUnregistersEverythingAndShutsTheClientDown) {
    start_idle();
    host.press_key(key_f8);
    host.run_frames(1);
    // Unloaded while still switched on, so stopping must work without a switch-off first.
    host.unload();
    EXPECT_THAT(fake.journal(), EndsWith("shutdown"));
    // TearDown checks that nothing stays registered and that nothing was misused.
}

TEST_F(PluginTest, StopBeforeTheTrackerCameUpStillShutsTheClientDown) {
    ASSERT_EQ(start(), 1);
    fake.set_state(STOPPED);
    host.run_frames(2);
    host.unload();
    EXPECT_EQ(fake.journal(), "init(null) shutdown") << "a starting server must not outlive the plug-in";
}

TEST_F(PluginTest, ReloadedPluginStartsFresh) {
    start_idle();
    // Switched on and frozen before the unload. If either state outlived the reload, the second
    // start would not stay at the init alone.
    host.press_key(key_f8);
    host.press_key(key_f9);
    host.run_frames(1);
    host.unload();
    // Clears the calls of the first run, so the journal below belongs to the second start only.
    fake.reset();
    fake.set_state(STOPPED);
    ASSERT_EQ(start(), 1);
    host.run_frames(1);
    host.press_key(key_f8);
    host.run_frames(1);
    EXPECT_EQ(fake.journal(), "init(null)") << "not switched on: the new tracker has not come up";
}

} // namespace
} // namespace ovx_test
