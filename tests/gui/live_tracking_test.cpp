// The window against a running tracker: the real server and core with the scripted test
// camera. Start, pause, resume and recentre reach the tracker; a changed curve changes its
// output from the frame the server re-read the profile; the preview shows the blobs where the
// camera saw them; a second window shows the first one's tracker instead of opening the camera
// again; a tracker that fails says why and the window keeps working.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <sys/stat.h>

#include "common/utils/utils.h"
#include "testing/support/temp_home.h"

#include "core/axes/axis.h"
#include "gui/main_window.h"
#include "gui/screenshot.h"
#include "gui/server_view.h"
#include "tests/gui/gui_fixture.h"

namespace {

using ovix_gui::LinkMode;
using ovix_gui::MainWindow;
using ovix_gui::TrackerSnapshot;
using ovx_gui_test::wait_for;

bool running_with_pose(const MainWindow& w) {
    TrackerSnapshot s = const_cast<MainWindow&>(w).link().snapshot();
    return s.state == RUNNING && s.have_pose && s.pose.counter > 0;
}

void start(MainWindow& w) {
    ASSERT_TRUE(wait_for([&] { return w.worker().idle(); }));
    w.show_page("live");
    ASSERT_TRUE(w.live_page()->start_button()->isEnabled());
    QTest::mouseClick(w.live_page()->start_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return running_with_pose(w); }, std::chrono::milliseconds(20000)))
        << w.live_page()->message_label()->text().toStdString();
    // The page shows what the link reports at its own refresh rate: the buttons follow.
    ASSERT_TRUE(wait_for([&] { return w.live_page()->pause_button()->isEnabled(); }));
}

// Lets the server publish a few more preview records: time passes on the tracker's clock, for
// checks that something did not happen.
void let_server_publish(MainWindow& w, uint32_t records = 4) {
    const uint32_t from = w.link().snapshot().view.published;
    ASSERT_TRUE(wait_for([&] { return w.link().snapshot().view.published >= from + records; }));
}

void stop(MainWindow& w) {
    QTest::mouseClick(w.live_page()->stop_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return w.link().snapshot().mode == LinkMode::idle; }));
    ASSERT_TRUE(wait_for([] { return ovix_gui::running_servers().empty(); }));
}

TEST(LiveTracking, PauseResumeAndRecentreReachTheTracker) {
    ovx_gui_test::CameraWorld world;
    MainWindow w;
    w.show_page("live"); // the Device page would run `ovix devices`: not needed here
    w.show();
    start(w);
    EXPECT_EQ(w.link().snapshot().mode, LinkMode::own);
    EXPECT_NEAR(w.link().snapshot().pose.raw_yaw, ovx_gui_test::rest_yaw, 1.0);

    QTest::mouseClick(w.live_page()->pause_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return w.link().snapshot().state == PAUSED; }));
    ASSERT_TRUE(wait_for([&] { return w.live_page()->pause_button()->text() == "Resume"; }));
    // Paused means no new poses while the server goes on publishing its state.
    const uint32_t paused_at = w.link().snapshot().pose.counter;
    let_server_publish(w);
    EXPECT_EQ(w.link().snapshot().pose.counter, paused_at);

    QTest::mouseClick(w.live_page()->pause_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return running_with_pose(w) && w.link().snapshot().pose.counter > paused_at; }));

    // After the recentre the resting head is the new centre.
    ASSERT_TRUE(wait_for([&] { return w.live_page()->recenter_button()->isEnabled(); }));
    QTest::mouseClick(w.live_page()->recenter_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return std::fabs(w.link().snapshot().pose.raw_yaw) < 0.5; }))
        << w.link().snapshot().pose.raw_yaw;
    stop(w);
}

TEST(LiveTracking, ChangedCurveChangesTheOutputFromTheReloadFrame) {
    ovx_gui_test::CameraWorld world;
    MainWindow w;
    w.show_page("live"); // the Device page would run `ovix devices`: not needed here
    w.show();
    start(w);
    w.show_page("profiles");
    ovix_gui::ProfilesPage* page = w.profiles_page();
    ASSERT_TRUE(wait_for([&] { return page->axes() != nullptr && page->profile() == "Default"; }));
    page->axes_list()->setCurrentRow(0); // yaw
    // The preview record carries the reload count and frame; it is published while this page shows.
    ASSERT_TRUE(wait_for([&] { return w.link().snapshot().have_view; }));
    const uint32_t reloads_before = w.link().snapshot().view.reloads;

    const float raw = w.link().snapshot().pose.raw_yaw;
    const float old_output = ovx_int_val_on_axis(page->axes(), YAW, raw);
    ASSERT_NEAR(w.link().snapshot().pose.yaw, old_output, 1e-3);

    ovix_gui::SettingField* sensitivity = page->field("-sensitivity");
    sensitivity->edit()->selectAll();
    QTest::keyClicks(sensitivity->edit(), "2.5");
    QTest::keyClick(sensitivity->edit(), Qt::Key_Return);
    // The curve drawn is the one tracking now uses.
    const float new_output = ovx_int_val_on_axis(page->axes(), YAW, raw);
    ASSERT_GT(std::fabs(new_output - old_output), 1.0f);

    ASSERT_TRUE(wait_for([&] { return w.link().snapshot().view.reloads > reloads_before; }));
    const uint32_t reload_frame = w.link().snapshot().view.reload_frame;
    // Every pose from the reload frame on has the new curve's answer; none before it does.
    ASSERT_TRUE(wait_for([&] { return w.link().snapshot().pose.counter >= reload_frame + 2; }));
    for (int i = 0; i < 20; ++i) {
        const uint32_t seen = w.link().snapshot().pose.counter;
        ASSERT_TRUE(wait_for([&] { return w.link().snapshot().pose.counter > seen; }));
        const TrackerSnapshot s = w.link().snapshot();
        const float expected = ovx_int_val_on_axis(page->axes(), YAW, s.pose.raw_yaw);
        ASSERT_GE(s.pose.counter, reload_frame);
        EXPECT_NEAR(s.pose.yaw, expected, 1e-3) << "pose " << s.pose.counter << ", reloaded at " << reload_frame;
    }
    stop(w);
}

TEST(LiveTracking, PreviewShowsTheBlobsWhereTheCameraSawThem) {
    ovx_gui_test::CameraWorld world;
    MainWindow w;
    w.show_page("live"); // the Device page would run `ovix devices`: not needed here
    w.show();
    start(w);
    ASSERT_TRUE(wait_for([&] { return !w.live_page()->preview()->image().isNull(); }));
    const QImage img = w.live_page()->preview()->image();
    const ovx_view_record v = w.link().snapshot().view;
    ASSERT_EQ(v.camera_w, ovx_gui_test::camera_w);
    ASSERT_EQ(v.camera_h, ovx_gui_test::camera_h);
    ASSERT_EQ(img.width(), static_cast<int>(v.image_w));
    const double scale = static_cast<double>(v.image_w) / v.camera_w;
    ASSERT_GE(world.blob_count(), 3u);
    for (unsigned i = 0; i < world.blob_count(); ++i) {
        ASSERT_LT(std::fabs(world.blobs()[i].x), v.camera_w / 2.0 - 10) << "blob " << i << " must be in the picture";
        ASSERT_LT(std::fabs(world.blobs()[i].y), v.camera_h / 2.0 - 10) << "blob " << i << " must be in the picture";
    }
    // The core's white cross sits on each blob's centre.
    for (unsigned i = 0; i < world.blob_count(); ++i) {
        const int col = static_cast<int>((v.camera_w / 2.0 - world.blobs()[i].x) * scale);
        const int line = static_cast<int>((v.camera_h / 2.0 - world.blobs()[i].y) * scale);
        EXPECT_EQ(qGray(img.pixel(col, line)), 255) << "blob " << i << " at " << col << ", " << line;
    }
    // Nothing is lit away from the blobs.
    int lit_far = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            bool near_blob = false;
            for (unsigned i = 0; i < world.blob_count(); ++i) {
                // Blob x grows towards column 0 and y towards line 0, both from the centre.
                const double col = (v.camera_w / 2.0 - world.blobs()[i].x) * scale;
                const double line = (v.camera_h / 2.0 - world.blobs()[i].y) * scale;
                near_blob = near_blob || (std::fabs(x - col) <= 7 && std::fabs(y - line) <= 7);
            }
            if (!near_blob && qGray(img.pixel(x, y)) > 100)
                ++lit_far;
        }
    EXPECT_EQ(lit_far, 0) << "lit pixels away from every blob";
    stop(w);
}

TEST(LiveTracking, SecondWindowShowsTheRunningTrackerWithoutOpeningTheCamera) {
    ovx_gui_test::CameraWorld world;
    MainWindow first;
    first.show_page("live");
    first.show();
    start(first);
    ASSERT_EQ(ovix_gui::running_servers().size(), 1u);

    MainWindow second;
    second.show_page("live");
    second.show();
    ASSERT_TRUE(wait_for([&] { return second.link().snapshot().mode == LinkMode::attached; }));
    ASSERT_TRUE(wait_for([&] { return second.link().snapshot().have_view && running_with_pose(second); }));
    const uint32_t seen = second.link().snapshot().pose.counter;
    ASSERT_TRUE(wait_for([&] { return second.link().snapshot().pose.counter > seen; }));
    // Start in the second window keeps showing the same tracker.
    if (second.live_page()->start_button()->isEnabled())
        QTest::mouseClick(second.live_page()->start_button(), Qt::LeftButton);
    let_server_publish(second);
    EXPECT_EQ(second.link().snapshot().mode, LinkMode::attached);
    EXPECT_EQ(ovix_gui::running_servers().size(), 1u);
    EXPECT_TRUE(second.live_page()->state_label()->text().contains("running game"));

    // The second window's pause reaches the first window's tracker.
    ASSERT_TRUE(wait_for([&] { return second.live_page()->pause_button()->isEnabled(); }));
    QTest::mouseClick(second.live_page()->pause_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return first.link().snapshot().state == PAUSED; }));
    // The button offers Resume once the second window shows the pause too.
    ASSERT_TRUE(wait_for([&] { return second.live_page()->pause_button()->text() == "Resume"; }));
    QTest::mouseClick(second.live_page()->pause_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return first.link().snapshot().state == RUNNING; }));
    stop(first);
    ASSERT_TRUE(wait_for([&] { return second.link().snapshot().mode == LinkMode::idle; }));
}

TEST(LiveTracking, SecondWindowShowsWhyTheTrackerItShowsFailed) {
    ovx_gui_test::CameraWorld world(60);
    MainWindow first;
    first.show_page("live");
    first.show();
    start(first);
    MainWindow second;
    second.show_page("live");
    second.show();
    ASSERT_TRUE(wait_for([&] { return second.link().snapshot().mode == LinkMode::attached; }));
    ASSERT_TRUE(wait_for([&] { return second.link().snapshot().state == ERROR; }));
    ASSERT_TRUE(wait_for([&] { return !second.live_page()->message_label()->text().isEmpty(); }));
    const std::string reason = second.link().snapshot().view.reason;
    ASSERT_FALSE(reason.empty());
    // The same words the first window has from libovix.
    ASSERT_TRUE(wait_for([&] { return !first.live_page()->message_label()->text().isEmpty(); }));
    EXPECT_TRUE(first.live_page()->message_label()->text().contains(QString::fromStdString(reason)))
        << first.live_page()->message_label()->text().toStdString() << " / " << reason;
    EXPECT_TRUE(second.live_page()->message_label()->text().contains(QString::fromStdString(reason)));
    stop(first);
}

TEST(LiveTracking, FailedTrackerShowsWhyAndTheWindowKeepsWorking) {
    ovx_gui_test::CameraWorld world(30);
    MainWindow w;
    w.show_page("live"); // the Device page would run `ovix devices`: not needed here
    w.show();
    start(w);
    ASSERT_TRUE(wait_for([&] { return w.link().snapshot().state == ERROR; }));
    // The page shows what the link saw at its next refresh; a notice from the running phase
    // (no frames yet on a loaded machine) may stand there until then.
    EXPECT_TRUE(wait_for([&] {
        return w.live_page()->state_label()->text() == "Failed" &&
               w.live_page()->message_label()->text().contains("failed", Qt::CaseInsensitive);
    })) << w.live_page()->state_label()->text().toStdString() << ": "
        << w.live_page()->message_label()->text().toStdString();
    // The words are the server's own reason (handed over by libovix), not the window's guess.
    EXPECT_FALSE(w.live_page()->message_label()->text().contains("Check the Device page"))
        << w.live_page()->message_label()->text().toStdString();

    // The window still writes settings...
    w.show_page("profiles");
    ovix_gui::SettingField* limit = w.profiles_page()->field("-right-limit");
    ASSERT_TRUE(wait_for([&] { return w.profiles_page()->axes() != nullptr; }));
    limit->edit()->selectAll();
    QTest::keyClicks(limit->edit(), "90");
    QTest::keyClick(limit->edit(), Qt::Key_Return);
    ASSERT_TRUE(wait_for([&] { return w.worker().idle(); }));
    EXPECT_NE(world.home().read_config().find("Yaw-right-limit = \"90\""), std::string::npos);
    // ...and starts tracking again.
    w.show_page("live");
    ASSERT_TRUE(w.live_page()->start_button()->isEnabled());
    QTest::mouseClick(w.live_page()->start_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return running_with_pose(w); }, std::chrono::milliseconds(20000)));
    ASSERT_TRUE(wait_for([&] { return w.link().snapshot().state == ERROR; }));
    stop(w);
}

// Windows that show a running tracker log what changes, not what they do several times a
// second: while the picture runs, the log of the process (both windows) stays as it is.
TEST(LiveTracking, WindowsShowingATrackerLogNothingWhileNothingChanges) {
    ovx_gui_test::CameraWorld world;
    MainWindow first;
    first.show_page("live");
    first.show();
    start(first);
    MainWindow second;
    second.show_page("live");
    second.show();
    ASSERT_TRUE(wait_for([&] { return second.link().snapshot().mode == LinkMode::attached; }));
    ASSERT_TRUE(wait_for([&] { return second.link().snapshot().have_view && running_with_pose(second); }));
    let_server_publish(second);
    const char* log = ovx_int_get_logfile_name();
    ASSERT_NE(log, nullptr);
    struct stat before{};
    ASSERT_EQ(stat(log, &before), 0);
    let_server_publish(second, 60); // about two seconds of pictures
    struct stat after{};
    ASSERT_EQ(stat(log, &after), 0);
    EXPECT_EQ(after.st_size, before.st_size) << "the windows logged " << (after.st_size - before.st_size)
                                             << " bytes in about two seconds of showing: " << ovx_test::read_file(log).substr(static_cast<size_t>(before.st_size));
    stop(first);
}

// `ovix-gui --screenshot live --start` on a configuration the server refuses at once: the
// screenshot ends as soon as tracking failed, with the server's reason, instead of waiting
// out the 15 s a slow preview is given.
TEST(LiveTracking, ScreenshotWithStartEndsWithTheReasonWhenTrackingFails) {
    ovx_gui_test::CameraWorld world;
    world.home().write_config("[Global]\nInput = \"Nowhere\"\n");
    MainWindow w;
    std::string error;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(ovix_gui::render_page(w, "live", QString::fromStdString(world.home().path() + "/live.png"), true, &error));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(error.rfind("tracking did not start: ", 0), 0u) << error;
    EXPECT_NE(error.find("[Nowhere]"), std::string::npos) << "the server's reason: " << error;
    EXPECT_LT(took, ovx_test::deadline(std::chrono::milliseconds(10000))) << "no wait for a preview that cannot come";
}

// Stop showing in a window that shows a game's tracker ends its picture and its preview
// requests, so the server stops writing previews nobody looks at.
TEST(LiveTracking, StopShowingEndsThePictureAndThePreviewRequests) {
    ovx_gui_test::CameraWorld world;
    MainWindow first;
    first.show_page("live");
    first.show();
    start(first);
    first.show_page("model"); // the first window no longer asks for previews either

    MainWindow second;
    second.show_page("live");
    second.show();
    ASSERT_TRUE(wait_for([&] { return second.link().snapshot().mode == LinkMode::attached; }));
    ASSERT_TRUE(wait_for([&] { return !second.live_page()->preview()->image().isNull(); }));
    ASSERT_EQ(second.live_page()->stop_button()->text(), "Stop showing");
    QTest::mouseClick(second.live_page()->stop_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return second.link().snapshot().mode == LinkMode::idle; }));
    const unsigned requests = second.link().preview_requests();
    // Requests went out every quarter of a second while it showed: 60 polls of 15 ms would
    // have sent three more.
    const unsigned polls = second.link().polls();
    ASSERT_TRUE(wait_for([&] { return second.link().polls() >= polls + 60; }));
    EXPECT_EQ(second.link().preview_requests(), requests);
    EXPECT_FALSE(second.link().snapshot().have_view);
    EXPECT_TRUE(second.live_page()->preview()->image().isNull());
    EXPECT_EQ(second.link().snapshot().mode, LinkMode::idle);
    stop(first);
}

// With nothing running the Live view does not repaint: its refresh finds nothing new.
TEST(LiveTracking, IdleLiveViewDoesNotRepaint) {
    ovx_test::TempHome home;
    MainWindow w;
    w.show_page("live");
    w.show();
    ovix_gui::LivePage* page = w.live_page();
    ASSERT_TRUE(wait_for([&] { return page->refreshes() >= 5 && page->head()->paints() > 0; }));
    const int head = page->head()->paints(), preview = page->preview()->paints();
    const int refreshes = page->refreshes();
    ASSERT_TRUE(wait_for([&] { return page->refreshes() >= refreshes + 30; }));
    EXPECT_EQ(page->head()->paints(), head);
    EXPECT_EQ(page->preview()->paints(), preview);
    // Hidden, it does not even look.
    w.show_page("model");
    const int hidden_at = page->refreshes();
    const unsigned polls = w.link().polls();
    ASSERT_TRUE(wait_for([&] { return w.link().polls() >= polls + 20; }));
    EXPECT_EQ(page->refreshes(), hidden_at);
}

// Relearn now on the Device page starts the window's own tracker afresh: a new server run,
// whose driver learns the face again.
TEST(LiveTracking, RelearnRestartsTheWindowsOwnTracker) {
    ovx_gui_test::CameraWorld world;
    MainWindow w;
    w.show_page("live");
    w.show();
    start(w);
    ASSERT_TRUE(wait_for([&] { return w.link().snapshot().have_view; }));
    const uint32_t first_server = w.link().snapshot().view.server_pid;
    w.device_page()->relearn()->click();
    EXPECT_TRUE(w.device_page()->status()->text().contains("learns your face"));
    ASSERT_TRUE(wait_for([&] { return w.link().restarts() == 1; }));
    ASSERT_TRUE(wait_for([&] {
        const TrackerSnapshot s = w.link().snapshot();
        return s.mode == LinkMode::own && s.have_view && s.view.server_pid != first_server && running_with_pose(w);
    }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(ovix_gui::running_servers().size(), 1u);
    stop(w);
}

} // namespace

// The Live view's meter measures the window's own tracker as `ovix measure` does, and Apply
// writes its One Euro suggestion into the profile, which the Profiles page then shows.
TEST(LiveTracking, MeterMeasuresTheTrackerAndAppliesItsSuggestion) {
    ovx_gui_test::CameraWorld world;
    MainWindow w;
    w.show_page("live");
    w.show();
    start(w);
    ovix_gui::MeterBox* meter = w.live_page()->meter();
    meter->set_hold_ms(1000);
    QTest::mouseClick(meter->measure_button(), Qt::LeftButton);
    EXPECT_TRUE(meter->result()->text().contains("Hold your head still")) << meter->result()->text().toStdString();
    ASSERT_TRUE(wait_for([&] { return meter->apply_button()->isEnabled(); }, std::chrono::milliseconds(20000)))
        << meter->result()->text().toStdString();
    const QString table = meter->result()->text();
    EXPECT_TRUE(table.contains("frames a second")) << table.toStdString();
    EXPECT_TRUE(table.contains("Classic")) << table.toStdString();
    EXPECT_TRUE(table.contains("Suggested")) << table.toStdString();
    QTest::mouseClick(meter->apply_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return world.home().read_config().find("Yaw-filter-type = \"One-euro\"") != std::string::npos; }))
        << world.home().read_config();
    EXPECT_NE(world.home().read_config().find("Pitch-min-cutoff = "), std::string::npos);
    ASSERT_TRUE(wait_for([&] { return w.worker().idle(); }));
    stop(w);
}
