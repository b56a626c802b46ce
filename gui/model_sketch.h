// What the Model page's drawing shows for a head model, as plain geometry built from the same
// model coordinates the pose code uses (core/prefs/pref_global.cpp), so every point, length and
// sign in the picture is the one tracking reads: the three-point models seen from the user's
// left side (the face to the left, up is up), the face models from the front.
//
// Model coordinates: y up, z away from the camera (a user facing the camera looks towards -z),
// x sideways. Cap: front point (0, Cap-Y, 0), back points (+-Cap-X/2, 0, -Cap-Z), head centre
// (0, -Head-Y, Head-Z): Head-Y is measured from the back points' height, Head-Z from the front
// point's depth. Clip: top (0, Clip-Y1, -Clip-Z1), middle (0, 0, 0), bottom
// (0, Clip-Y1 - Clip-Y2, -Clip-Z1 - Clip-Z2), head centre (Head-X, Head-Y, Head-Z).
#pragma once

#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace ovix_gui {

// A length of the model: a bracket between two ends, each level with the point it measures from.
struct SketchBracket {
    QString label; // "C", "W", ...
    QPointF from, to;
    QPointF from_point, to_point; // the model points (or head centre) the ends are level with
};

struct ModelSketch {
    bool side_view = true;          // false: the face models, seen from the front
    QRectF head;                    // the head's outline, an ellipse in this box
    QPointF head_centre;
    QPointF nose;                   // the face's front (side view)
    std::vector<QPointF> points;    // the model's points in model order (side view)
    std::vector<SketchBracket> brackets;
    QRectF face_box;                // the face models: where a face tracker's box sits
    QString caption;
};

// kind: a Model-type value; dims: the model section's lengths by key (missing ones count 0).
ModelSketch model_sketch(const QString& kind, const QMap<QString, double>& dims, double width, double height);

} // namespace ovix_gui
