// The window's drawings of the head against the geometry they stand for: the Live view's face
// features stay inside the head's outline at every angle; the Model page's drawings put the
// points where the pose code's model puts them, their brackets between the points they name.
#include <gtest/gtest.h>

#include <QLineF>
#include <QPolygonF>

#include <cmath>
#include <string>


#include "gui/head_picture.h"
#include "gui/model_sketch.h"
#include "testing/scene/projection.h"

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

namespace {

using ovix_gui::model_sketch;
using ovix_gui::ModelSketch;

QMap<QString, double> cap_dims(double head_y = 160, double head_z = 50) {
    return {{"Cap-X", 130}, {"Cap-Y", 80}, {"Cap-Z", 100}, {"Head-Y", head_y}, {"Head-Z", head_z}};
}
QMap<QString, double> clip_dims(double head_y = -100, double head_z = 50) {
    return {{"Clip-Y1", 40}, {"Clip-Y2", 110}, {"Clip-Z1", 30}, {"Clip-Z2", 50},
            {"Head-X", -100}, {"Head-Y", head_y}, {"Head-Z", head_z}};
}

// The model as the pose code builds it (by the scene's own construction).
reflector_model_type model_of(const QString& kind, const QMap<QString, double>& d) {
    return kind == "Cap" ? ovx_scene::make_cap(d["Cap-X"], d["Cap-Y"], d["Cap-Z"], d["Head-Y"], d["Head-Z"])
                         : ovx_scene::make_clip(d["Clip-Y1"], d["Clip-Y2"], d["Clip-Z1"], d["Clip-Z2"], d["Head-X"],
                                                d["Head-Y"], d["Head-Z"]);
}

// Pixels per millimetre of a side view, from a point that lies ahead of or behind the centre.
double scale_of(const ModelSketch& sk, const reflector_model_type& m) {
    const double dz = m.p1[2] - m.hc[2];
    return (sk.points[1].x() - sk.head_centre.x()) / dz;
}

struct SideCase {
    const char* kind;
    QMap<QString, double> dims;
};

class ModelSide : public ::testing::TestWithParam<SideCase> {};

// Both side views look from the left with the face to the left, and every point sits where
// the model puts it relative to the head centre: ahead (towards the camera, -z) is left, up is
// up, whatever the signs of the head-centre offsets.
TEST_P(ModelSide, PointsSitWhereTheModelPutsThemFacingTheCaptionsWay) {
    const SideCase& c = GetParam();
    const ModelSketch sk = model_sketch(c.kind, c.dims, 480, 420);
    const reflector_model_type m = model_of(c.kind, c.dims);
    ASSERT_TRUE(sk.side_view);
    ASSERT_EQ(sk.points.size(), 3u);
    EXPECT_TRUE(sk.caption.startsWith("Seen from the left, facing left")) << sk.caption.toStdString();
    EXPECT_LT(sk.nose.x(), sk.head.center().x()) << "the face looks left";
    const double s = scale_of(sk, m);
    ASSERT_GT(s, 0.5) << "ahead of the head centre is drawn to its left";
    const double* pts[3] = {m.p0, m.p1, m.p2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(sk.points[i].x() - sk.head_centre.x(), (pts[i][2] - m.hc[2]) * s, 1e-6) << c.kind << " point " << i;
        EXPECT_NEAR(sk.points[i].y() - sk.head_centre.y(), -(pts[i][1] - m.hc[1]) * s, 1e-6) << c.kind << " point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelSide,
                         ::testing::Values(SideCase{"Cap", cap_dims()}, SideCase{"Cap", cap_dims(-40, -30)},
                                           SideCase{"Clip", clip_dims()}, SideCase{"Clip", clip_dims(30, -20)}),
                         [](const auto& case_info) {
                             return std::string(case_info.param.kind) + (case_info.index % 2 == 0 ? "Defaults" : "OtherSigns");
                         });

// Each bracket spans the two points its length is measured between, level with them, and is
// as long as the length it names.
TEST(ModelBrackets, EachSpansItsLengthBetweenItsPoints) {
    struct Case {
        const char* kind;
        const char* label;
        const char* key;
        bool vertical;
        int a, b; // model points; -1 the head centre
    };
    const Case cases[] = {
        {"Cap", "B", "Cap-Y", true, 1, 0},     {"Cap", "C", "Cap-Z", false, 1, 0},
        {"Cap", "V", "Head-Y", true, 1, -1},   {"Cap", "W", "Head-Z", false, 0, -1},
        {"Clip", "A", "Clip-Y1", true, 0, 1},  {"Clip", "B", "Clip-Y2", true, 0, 2},
        {"Clip", "C", "Clip-Z1", false, 0, 1}, {"Clip", "D", "Clip-Z2", false, 0, 2},
        {"Clip", "V", "Head-Y", true, 1, -1},  {"Clip", "W", "Head-Z", false, 1, -1},
    };
    for (const Case& c : cases) {
        const QMap<QString, double> dims = QString(c.kind) == "Cap" ? cap_dims() : clip_dims();
        const ModelSketch sk = model_sketch(c.kind, dims, 480, 420);
        const double s = scale_of(sk, model_of(c.kind, dims));
        const ovix_gui::SketchBracket* br = nullptr;
        for (const auto& b : sk.brackets)
            if (b.label == c.label)
                br = &b;
        ASSERT_NE(br, nullptr) << c.kind << " " << c.label;
        const QPointF pa = c.a < 0 ? sk.head_centre : sk.points[static_cast<size_t>(c.a)];
        const QPointF pb = c.b < 0 ? sk.head_centre : sk.points[static_cast<size_t>(c.b)];
        EXPECT_EQ(br->from_point, pa) << c.kind << " " << c.label;
        EXPECT_EQ(br->to_point, pb) << c.kind << " " << c.label;
        if (c.vertical) {
            EXPECT_DOUBLE_EQ(br->from.y(), pa.y()) << c.kind << " " << c.label;
            EXPECT_DOUBLE_EQ(br->to.y(), pb.y()) << c.kind << " " << c.label;
            EXPECT_DOUBLE_EQ(br->from.x(), br->to.x()) << c.kind << " " << c.label;
        } else {
            EXPECT_DOUBLE_EQ(br->from.x(), pa.x()) << c.kind << " " << c.label;
            EXPECT_DOUBLE_EQ(br->to.x(), pb.x()) << c.kind << " " << c.label;
            EXPECT_DOUBLE_EQ(br->from.y(), br->to.y()) << c.kind << " " << c.label;
        }
        EXPECT_NEAR(QLineF(br->from, br->to).length(), std::abs(dims[c.key]) * s, 1e-6) << c.kind << " " << c.label;
    }
}

TEST(ModelFace, TheTrackersBoxSitsOnTheFace) {
    for (const char* kind : {"Face", "Face-landmarks"}) {
        const ModelSketch sk = model_sketch(kind, {}, 480, 420);
        EXPECT_FALSE(sk.side_view);
        EXPECT_NEAR(sk.face_box.center().x(), sk.head.center().x(), 1e-6) << kind;
        EXPECT_TRUE(sk.head.contains(sk.face_box)) << kind;
        EXPECT_GT(sk.face_box.center().y(), sk.head.top() + sk.head.height() / 3) << kind << ": eyes to chin";
    }
}

} // namespace
