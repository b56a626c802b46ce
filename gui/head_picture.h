// What the Live view's head drawing shows at a pose, as plain geometry (so it can be checked
// without painting): the head is an ellipsoid, its outline the silhouette of the turned
// ellipsoid, and the face's features lie on its surface, so whatever faces the viewer is drawn
// inside the outline at any angle.
#pragma once

#include <QColor>
#include <QPointF>
#include <QPolygonF>

#include <vector>

namespace ovix_gui {

// A round feature of the skin (eye, pupil, nose), seen at its angle: the outline of a disc
// lying on the head's surface.
struct HeadFeature {
    QPolygonF shape;
    QColor colour;
};

struct HeadPicture {
    QPolygonF outline;
    std::vector<HeadFeature> features; // only those facing the viewer, back to front
    bool mouth = false;                // a line from mouth_from to mouth_to when it faces the viewer
    QPointF mouth_from, mouth_to;
    QPointF origin;                    // the head centre
    QPointF axis_tip[3];               // the head frame's x, y and z (forward) axes
    double zoom = 1.0;                 // pixels per millimetre
};

// Angles in degrees, translations in millimetres (x right, y up, z towards the viewer), in an
// area of width x height pixels.
HeadPicture head_picture(double yaw, double pitch, double roll, double tx, double ty, double tz, double width,
                         double height);

} // namespace ovix_gui
