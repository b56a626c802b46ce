// The Live view's camera picture with a face tracker's report: the face box and landmarks are
// drawn where the camera saw them, green while the pose follows the head and amber while it
// holds, with the confidence in words.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <memory>

#include "gui/main_window.h"
#include "gui/preview_view.h"
#include "tests/gui/gui_fixture.h"
#include "testing/support/build_tree.h"

namespace {

// A 640 x 480 camera shown at 160 x 120, mid grey, a face box at (200, 120) 240 x 240.
std::unique_ptr<ovx_view_record> face_record(bool held, float confidence) {
    auto r = std::make_unique<ovx_view_record>();
    r->magic = OVX_VIEW_MAGIC;
    r->version = OVX_VIEW_VERSION;
    r->image_w = 160;
    r->image_h = 120;
    r->camera_w = 640;
    r->camera_h = 480;
    r->published = held ? 2 : 1;
    for (uint8_t& p : r->pixels)
        p = 128;
    r->face.reported = 1;
    r->face.confidence = confidence;
    r->face.held = held ? 1 : 0;
    r->face.box_x = 200;
    r->face.box_y = 120;
    r->face.box_w = 240;
    r->face.box_h = 240;
    r->face.num_points = 1;
    r->face.points_x[0] = 320; // the middle of the picture
    r->face.points_y[0] = 240;
    return r;
}

struct Shown {
    QImage image;
    QString words;
};

// The view at 640 x 480 shows camera pixels one to one.
Shown show(const ovx_view_record& r) {
    ovix_gui::PreviewView view;
    view.resize(640, 480);
    view.set_record(&r);
    return {view.grab().toImage(), view.face_words()};
}

bool greenish(QRgb c) { return qGreen(c) > 180 && qRed(c) < 120; }
bool amberish(QRgb c) { return qRed(c) > 200 && qGreen(c) > 130 && qBlue(c) < 90; }

TEST(PreviewView, DrawsTheFaceBoxAndLandmarksInTheHoldColour) {
    struct Case {
        bool held;
        const char* words;
        bool (*colour)(QRgb);
    };
    for (const Case c : {Case{false, "Tracking, confidence 87%", greenish}, Case{true, "Holding, confidence 87%", amberish}}) {
        SCOPED_TRACE(c.words);
        const Shown s = show(*face_record(c.held, 0.87f));
        EXPECT_EQ(s.words, c.words);
        // The box's edges on the camera's pixels; its inside and the far corners stay grey.
        EXPECT_TRUE(c.colour(s.image.pixel(200, 240))) << std::hex << s.image.pixel(200, 240);
        EXPECT_TRUE(c.colour(s.image.pixel(320, 360))) << std::hex << s.image.pixel(320, 360);
        EXPECT_TRUE(c.colour(s.image.pixel(320, 240))) << "the landmark";
        EXPECT_EQ(qGray(s.image.pixel(260, 300)), 128);
        EXPECT_EQ(qGray(s.image.pixel(600, 300)), 128);
    }
}

TEST(PreviewView, ADeviceWithoutFaceReportDrawsNoOverlay) {
    auto r = face_record(false, 1.0f);
    r->face = {};
    const Shown s = show(*r);
    EXPECT_TRUE(s.words.isEmpty());
    EXPECT_EQ(qGray(s.image.pixel(200, 240)), 128);
}

// A game's tracker on a webcam (a stand-in server with a rendered face and the landmark
// tracker's report of it): the window attaches, shows the camera's picture with the face drawn
// over it, and says whether the pose follows the head or holds.
TEST(PreviewView, AGamesFaceTrackerIsShownWithItsFace) {
#ifndef OVIX_GUI_FACE_PEER
    GTEST_SKIP() << "built without the face renderer (OpenCV, dlib)";
#endif
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "tracking");
        ovx_test::TempHome home;
        QProcess peer;
        peer.setProgram(QString::fromStdString(ovx_test::build_dir() + "/bin/ovx_gui_face_peer"));
        if (held)
            peer.setArguments({"--held"});
        peer.start();
        ASSERT_TRUE(ovx_gui_test::wait_for([&] { return peer.canReadLine() || peer.state() == QProcess::NotRunning; },
                                           std::chrono::milliseconds(20000)));
        ASSERT_EQ(peer.readLine().trimmed(), "ready") << peer.readAllStandardError().toStdString();
        {
            ovix_gui::MainWindow w;
            w.show_page("live");
            w.show();
            ovix_gui::PreviewView* view = w.live_page()->preview();
            ASSERT_TRUE(ovx_gui_test::wait_for([&] { return !view->image().isNull() && view->face().reported != 0; }));
            EXPECT_EQ(w.link().snapshot().mode, ovix_gui::LinkMode::attached);
            EXPECT_TRUE(view->face_words().startsWith(held ? "Holding, confidence 22%" : "Tracking, confidence 93%"))
                << view->face_words().toStdString();
            EXPECT_EQ(view->face().num_points, 68u);
            // The camera's own picture: a face on a plain background, not a flat field.
            const QImage& img = view->image();
            int darkest = 255, brightest = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    darkest = std::min(darkest, qGray(img.pixel(x, y)));
                    brightest = std::max(brightest, qGray(img.pixel(x, y)));
                }
            EXPECT_GT(brightest - darkest, 100);
            // The box lies on the face, inside the picture.
            const ovx_view_face& f = view->face();
            EXPECT_GT(f.box_w, 40.0f);
            EXPECT_GT(f.box_x, 0.0f);
            EXPECT_LT(f.box_x + f.box_w, 640.0f);
        }
        peer.terminate();
        ASSERT_TRUE(peer.waitForFinished(static_cast<int>(ovx_test::deadline(std::chrono::milliseconds(5000)).count())));
    }
}

} // namespace
