// The window's own tracker on a face webcam, the whole chain in its real processes: the
// window starts ovx_server1 through libovix, the server runs libftlm on frames of a rendered
// face (the libv4l2 double and its camera preloaded into the server), the run loop hands the
// picture to the preview while the Live view shows, and the window draws it.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/main_window.h"
#include "gui/server_view.h"
#include "tests/gui/gui_fixture.h"
#include "testing/support/build_tree.h"

namespace {

using ovx_gui_test::wait_for;

int ovix_command(const std::string& args) {
    return std::system((ovx_test::build_dir() + "/bin/ovix " + args + " >/dev/null").c_str());
}

TEST(OwnFaceTracker, TheLiveViewShowsTheCamerasPicture) {
    ovx_test::TempHome home;
    ASSERT_EQ(ovix_command("config init --device webcam-face --model face-landmarks --id 'Integrated Camera'"), 0);
    ASSERT_EQ(ovix_command("config set Webcam-face Pixel-format YUYV"), 0);
    const std::string devices = home.path() + "/v4l";
    std::filesystem::create_directory(devices);
    const std::string lib = ovx_test::build_dir() + "/lib/";
    // For the server the window starts: this process has loaded what it needs already.
    setenv("LD_PRELOAD", (lib + "libfakev4l2.so:" + lib + "libovx_gui_shot_cameras.so").c_str(), 1);
    setenv("OVIX_V4L_DEV_DIR", devices.c_str(), 1);
    setenv("OVIX_SHOT_FACE", "1", 1);
    setenv("OVIX_LIB_DIR", (lib + "ovix/").c_str(), 1);
    {
        ovix_gui::MainWindow w;
        w.show_page("live");
        w.show();
        ASSERT_TRUE(wait_for([&] { return w.worker().idle(); }));
        QTest::mouseClick(w.live_page()->start_button(), Qt::LeftButton);
        // The render's background (grey 96) fills most of the picture; the tracker's own
        // drawing (a flat 24 and the blobs' discs and crosses) has none of it.
        auto picture_share = [&] {
            const QImage& img = w.live_page()->preview()->image();
            if (img.isNull())
                return 0.0;
            int near_background = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    near_background += std::abs(qGray(img.pixel(x, y)) - 96) <= 3 ? 1 : 0;
            return static_cast<double>(near_background) / (img.width() * img.height());
        };
        ASSERT_TRUE(wait_for([&] { return picture_share() > 0.4; }, std::chrono::milliseconds(60000)))
            << "share " << picture_share() << "; " << w.live_page()->message_label()->text().toStdString();
        EXPECT_EQ(w.link().snapshot().mode, ovix_gui::LinkMode::own);
        EXPECT_EQ(w.link().snapshot().view.camera_w, 640u);
        QTest::mouseClick(w.live_page()->stop_button(), Qt::LeftButton);
        ASSERT_TRUE(wait_for([&] { return w.link().snapshot().mode == ovix_gui::LinkMode::idle; }));
        ASSERT_TRUE(wait_for([] { return ovix_gui::running_servers().empty(); }));
    }
    for (const char* v : {"LD_PRELOAD", "OVIX_V4L_DEV_DIR", "OVIX_SHOT_FACE"})
        unsetenv(v);
}

} // namespace
