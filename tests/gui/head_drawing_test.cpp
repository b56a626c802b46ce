// The window's drawings of the head against the geometry they stand for: the Live view's face
// features stay inside the head's outline at every angle.
#include <gtest/gtest.h>

#include <QPolygonF>


#include "gui/head_picture.h"

namespace {

bool inside(const QPolygonF& outline, const QPolygonF& shape) {
    for (const QPointF& p : shape)
        if (!outline.containsPoint(p, Qt::OddEvenFill))
            return false;
    return !shape.isEmpty();
}

TEST(LiveHead, EveryFeatureFacingTheViewerIsInsideTheHead) {
    int checked = 0;
    // 48 degrees of yaw drew an eye beside the head; pitch and roll turn the outline too.
    for (double yaw : {0.0, 20.0, 48.0, -48.0, 70.0, -85.0})
        for (double pitch : {0.0, 30.0, -40.0})
            for (double roll : {0.0, 25.0}) {
                const ovix_gui::HeadPicture pic = ovix_gui::head_picture(yaw, pitch, roll, 30, -20, 50, 260, 260);
                for (const ovix_gui::HeadFeature& f : pic.features) {
                    EXPECT_TRUE(inside(pic.outline, f.shape))
                        << "yaw " << yaw << " pitch " << pitch << " roll " << roll << " feature at "
                        << f.shape.boundingRect().center().x() << "," << f.shape.boundingRect().center().y();
                    ++checked;
                }
                if (pic.mouth) {
                    EXPECT_TRUE(inside(pic.outline, QPolygonF({pic.mouth_from, pic.mouth_to})))
                        << "yaw " << yaw << " pitch " << pitch;
                }
            }
    EXPECT_GT(checked, 100) << "the features were drawn at all";
}

TEST(LiveHead, TheFaceTurnsWithTheYawAndFacesAwayBeyondAQuarterTurn) {
    const auto straight = ovix_gui::head_picture(0, 0, 0, 0, 0, 0, 300, 300);
    ASSERT_EQ(straight.features.size(), 5u) << "two eyes with their pupils, and the nose";
    const auto turned = ovix_gui::head_picture(48, 0, 0, 0, 0, 0, 300, 300);
    EXPECT_GT(turned.features.back().shape.boundingRect().center().x(),
              straight.features.back().shape.boundingRect().center().x() + 20)
        << "the nose moves with the yaw";
    EXPECT_TRUE(ovix_gui::head_picture(180, 0, 0, 0, 0, 0, 300, 300).features.empty()) << "the back of the head";
}

} // namespace
