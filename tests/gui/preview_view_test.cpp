// The Live view's camera picture with a face tracker's report: the face box and landmarks are
// drawn where the camera saw them, green while the pose follows the head and amber while it
// holds, with the confidence in words.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <memory>

#include "gui/preview_view.h"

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

} // namespace
