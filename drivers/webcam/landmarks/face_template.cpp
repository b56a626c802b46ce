#include "drivers/webcam/landmarks/face_template.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace ovx_landmarks {
namespace {

// Both the template and the frame are smoothed alike: the match then varies smoothly over a
// couple of pixels, and the landmarks' pose is within that.
constexpr double kSmoothing = 1.5;
// The pose is refined last on the detail of the face: the smoothed grey levels less their local mean
// over this many pixels (Gaussian sigma). A lamp to one side shades the face more or less as it
// turns; that shading varies slowly across the face, and matching it as texture pulled the pose
// by several degrees. The detail keeps the eyes, brows, nostrils and mouth the pose rests on.
constexpr double kLocalMean = 3.0;
// Seven tenths of that mean go: what is kept of the broad grey levels keeps the pose of the
// unlit synthetic faces as exact as the grey levels' own, and all of it going moved that pose.
constexpr double kLocalShare = 0.7;
// How far the detail may move the pose the grey levels settled on.
constexpr double kDetailTurnDeg = 4.0, kDetailShift = 20.0; // mm
// Pixels kept clear of the region's edge, where the smoothing and the gradients lack neighbours;
// and how far the surface may move in one refinement, as a share of its size in the frame.
constexpr int kEdge = 3;
constexpr double kReach = 0.35;
constexpr int kMaxIterations = 16;
// Turn and shift (6), the light's gain and offset.
constexpr int kUnknowns = 8;
constexpr double kSettledTurn = 3e-4;  // radians
constexpr double kSettledShift = 0.1;  // mm
// About this many pixels are matched, on a grid as fine as that allows: more cost time and
// add little once the face's features are covered.
constexpr double kTexels = 2000.0;
// A surface of fewer pixels is too small to trust.
constexpr std::size_t kMinTexels = 200;
// Less than this share of it in view (turned away, out of the frame): no refinement.
constexpr double kMinInView = 0.5;
// How far the refined pose may be from the landmarks' one. They are off by a few degrees and a
// centimetre or two (near); by 10-25 degrees and up to 12 cm when the head turns, nods and
// tilts far at once (the predictor misplaces the points of such a face), and the texture then
// finds the pose from there (far) - but only a match that leaves at most this share of the
// grey levels' typical difference at the landmarks' pose is trusted so far from it.
constexpr double kNearTurnDeg = 6.0, kNearShift = 40.0; // mm
constexpr double kFarTurnDeg = 20.0, kFarShift = 100.0;
constexpr double kFarFit = 0.5;
// A pixel this many grey levels off the template's (after gain and offset) shows something
// else than the face there: camera noise and shading leave a few levels.
constexpr double kOutlierGrey = 20.0;
// Pixels whose grey level differs from the template's by more than this many times the typical
// difference weigh less (Huber): a blink, a reflection, the side of the nose hidden by the turn.
constexpr double kHuber = 1.345;

double cross2(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The detail of smoothed grey levels (see kLocalMean), in place; local is scratch of the same size.
void keep_detail(cv::Mat& smooth, cv::Mat& local, int border) {
    cv::GaussianBlur(smooth, local, cv::Size(), kLocalMean, kLocalMean, border);
    cv::scaleAdd(local, -kLocalShare, smooth, smooth);
}

float bilinear(const cv::Mat& img, double x, double y) {
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const float* r0 = img.ptr<float>(y0) + x0;
    const float* r1 = img.ptr<float>(y0 + 1) + x0;
    return (1 - fy) * ((1 - fx) * r0[0] + fx * r0[1]) + fy * ((1 - fx) * r1[0] + fx * r1[1]);
}

} // namespace

bool FaceTemplate::build(const uint8_t* grey, int w, int h, const std::vector<cv::Point3d>& points,
                         const cv::Matx33d& rotation, const cv::Vec3d& translation,
                         const Pinhole& camera) {
    clear();
    triangles_.clear();
    if (points.size() < 3 || !(camera.focal > 0.0))
        return false;
    camera_ = camera;
    points_ = points;
    const std::size_t n = points.size();
    std::vector<cv::Vec3d> in_camera(n);
    std::vector<cv::Point2f> image(n);
    for (std::size_t i = 0; i < n; ++i) {
        in_camera[i] = rotation * cv::Vec3d(points[i].x, points[i].y, points[i].z) + translation;
        if (!(in_camera[i][2] > 0.0))
            return false;
        image[i] = {static_cast<float>(camera.cx + camera.focal * in_camera[i][0] / in_camera[i][2]),
                    static_cast<float>(camera.cy + camera.focal * in_camera[i][1] / in_camera[i][2])};
        if (!(image[i].x >= kEdge && image[i].y >= kEdge && image[i].x < w - kEdge &&
              image[i].y < h - kEdge))
            return false;
    }
    // The surface: Delaunay triangles of the points as this frame shows them.
    cv::Subdiv2D subdiv(cv::Rect(0, 0, w, h));
    for (const cv::Point2f& p : image)
        subdiv.insert(p);
    std::vector<cv::Vec6f> found;
    subdiv.getTriangleList(found);
    double covered = 0.0; // pixels
    auto index_of = [&](float x, float y) {
        for (std::size_t i = 0; i < n; ++i)
            if (std::fabs(image[i].x - x) < 1e-3f && std::fabs(image[i].y - y) < 1e-3f)
                return static_cast<int>(i);
        return -1;
    };
    for (const cv::Vec6f& t : found) {
        std::array<int, 3> tri{index_of(t[0], t[1]), index_of(t[2], t[3]), index_of(t[4], t[5])};
        if (tri[0] < 0 || tri[1] < 0 || tri[2] < 0)
            continue;
        const cv::Point2d a = image[static_cast<std::size_t>(tri[0])], b = image[static_cast<std::size_t>(tri[1])],
                          c = image[static_cast<std::size_t>(tri[2])];
        const double area = cross2(a, b, c);
        if (std::fabs(area) < 1.0)
            continue;
        if (area < 0)
            std::swap(tri[1], tri[2]);
        triangles_.push_back(tri);
        covered += std::fabs(area) / 2;
    }
    // The surface's normals at its points (camera frame, towards the camera): the mean of the
    // triangles' around each, weighted by their area.
    std::vector<cv::Vec3d> vertex_normal(n, cv::Vec3d(0, 0, 0));
    for (const auto& tri : triangles_) {
        const cv::Vec3d& p0 = in_camera[static_cast<std::size_t>(tri[0])];
        cv::Vec3d across = (in_camera[static_cast<std::size_t>(tri[1])] - p0)
                               .cross(in_camera[static_cast<std::size_t>(tri[2])] - p0);
        if (across[2] > 0)
            across = -across;
        for (int k : tri)
            vertex_normal[static_cast<std::size_t>(k)] += across;
    }
    for (cv::Vec3d& v : vertex_normal) {
        const double len = cv::norm(v);
        v = len > 0 ? v / len : cv::Vec3d(0, 0, -1);
    }
    const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(covered / kTexels))));
    const cv::Mat frame(h, w, CV_8UC1, const_cast<uint8_t*>(grey));
    cv::Mat smooth;
    frame.convertTo(smooth, CV_32F);
    cv::GaussianBlur(smooth, smooth, cv::Size(), kSmoothing, kSmoothing, cv::BORDER_REPLICATE);
    cv::Mat detail = smooth.clone(), local;
    keep_detail(detail, local, cv::BORDER_REPLICATE);
    // Every pixel inside a triangle, once, with the point of the face it shows: where its line
    // of sight meets the triangle's plane.
    std::vector<unsigned char> taken(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (std::size_t k = 0; k < triangles_.size(); ++k) {
        const auto& tri = triangles_[k];
        const cv::Point2d a = image[static_cast<std::size_t>(tri[0])], b = image[static_cast<std::size_t>(tri[1])],
                          c = image[static_cast<std::size_t>(tri[2])];
        const cv::Vec3d& pa = in_camera[static_cast<std::size_t>(tri[0])];
        const cv::Vec3d normal = (in_camera[static_cast<std::size_t>(tri[1])] - pa)
                                     .cross(in_camera[static_cast<std::size_t>(tri[2])] - pa);
        const int x0 = static_cast<int>(std::ceil(std::min({a.x, b.x, c.x})));
        const int x1 = static_cast<int>(std::floor(std::max({a.x, b.x, c.x})));
        const int y0 = static_cast<int>(std::ceil(std::min({a.y, b.y, c.y})));
        const int y1 = static_cast<int>(std::floor(std::max({a.y, b.y, c.y})));
        for (int y = (y0 + step - 1) / step * step; y <= y1; y += step)
            for (int x = (x0 + step - 1) / step * step; x <= x1; x += step) {
                const cv::Point2d p(x, y);
                if (cross2(a, b, p) < 0 || cross2(b, c, p) < 0 || cross2(c, a, p) < 0)
                    continue;
                unsigned char& t = taken[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                         static_cast<std::size_t>(x)];
                if (t != 0)
                    continue;
                t = 1;
                const cv::Vec3d ray((x - camera.cx) / camera.focal, (y - camera.cy) / camera.focal, 1.0);
                const double along = normal.dot(ray);
                if (std::fabs(along) < 1e-12)
                    continue;
                const cv::Vec3d on_face = ray * (normal.dot(pa) / along);
                // The normal there, between its triangle's corners'.
                const double whole = cross2(a, b, c);
                const double la = cross2(b, c, p) / whole, lb = cross2(c, a, p) / whole;
                cv::Vec3d facing = la * vertex_normal[static_cast<std::size_t>(tri[0])] +
                                   lb * vertex_normal[static_cast<std::size_t>(tri[1])] +
                                   (1.0 - la - lb) * vertex_normal[static_cast<std::size_t>(tri[2])];
                facing /= std::max(cv::norm(facing), 1e-9);
                texels_.push_back({rotation.t() * (on_face - translation), smooth.at<float>(y, x),
                                   detail.at<float>(y, x), static_cast<int>(k), rotation.t() * facing, facing});
            }
    }
    if (texels_.size() < kMinTexels) {
        clear();
        return false;
    }
    residuals_.resize(texels_.size());
    seen_.resize(texels_.size());
    sizes_.reserve(texels_.size());
    facing_.resize(triangles_.size());
    image_.resize(points_.size());
    return true;
}

bool FaceTemplate::align(const uint8_t* grey, int w, int h, cv::Matx33d* rotation,
                         cv::Vec3d* translation) {
    match_ = {};
    if (!ready())
        return false;
    const cv::Matx33d start_r = *rotation;
    const cv::Vec3d start_t = *translation;
    auto project = [&](const cv::Matx33d& r, const cv::Vec3d& t, const cv::Vec3d& p, cv::Vec3d* c) {
        *c = r * p + t;
        return cv::Point2d(camera_.cx + camera_.focal * (*c)[0] / (*c)[2],
                           camera_.cy + camera_.focal * (*c)[1] / (*c)[2]);
    };
    // The region the surface covers at the starting pose, and what the pose may move it by.
    double left = w, top = h, right = 0, bottom = 0;
    for (const cv::Point3d& p : points_) {
        cv::Vec3d c;
        const cv::Point2d q = project(start_r, start_t, {p.x, p.y, p.z}, &c);
        if (!(c[2] > 0.0))
            return false;
        left = std::min(left, q.x);
        right = std::max(right, q.x);
        top = std::min(top, q.y);
        bottom = std::max(bottom, q.y);
    }
    if (!(left > -w && top > -h && right < 2.0 * w && bottom < 2.0 * h))
        return false; // far outside the frame
    const int margin = static_cast<int>(kReach * std::max(right - left, bottom - top)) + kEdge;
    const cv::Rect region = cv::Rect(static_cast<int>(left) - margin, static_cast<int>(top) - margin,
                                     static_cast<int>(right - left) + 2 * margin + 1,
                                     static_cast<int>(bottom - top) + 2 * margin + 1) &
                            cv::Rect(0, 0, w, h);
    if (region.width < 4 * kEdge || region.height < 4 * kEdge)
        return false;
    // Allocated when the frame size changes; only the region is computed.
    frame_.create(h, w, CV_32F);
    smooth_.create(h, w, CV_32F);
    detail_.create(h, w, CV_32F);
    local_.create(h, w, CV_32F);
    gx_.create(h, w, CV_32F);
    gy_.create(h, w, CV_32F);
    dx_.create(h, w, CV_32F);
    dy_.create(h, w, CV_32F);
    cv::Mat in_frame = frame_(region), smooth = smooth_(region), detail = detail_(region), local = local_(region),
            gx = gx_(region), gy = gy_(region), dx = dx_(region), dy = dy_(region);
    cv::Mat(h, w, CV_8UC1, const_cast<uint8_t*>(grey))(region).convertTo(in_frame, CV_32F);
    cv::GaussianBlur(in_frame, smooth, cv::Size(), kSmoothing, kSmoothing,
                     cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    smooth.copyTo(detail);
    keep_detail(detail, local, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    cv::Sobel(smooth, gx, CV_32F, 1, 0, 3, 0.125, 0, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    cv::Sobel(smooth, gy, CV_32F, 0, 1, 3, 0.125, 0, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    cv::Sobel(detail, dx, CV_32F, 1, 0, 3, 0.125, 0, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    cv::Sobel(detail, dy, CV_32F, 0, 1, 3, 0.125, 0, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    const double x_min = region.x + kEdge, y_min = region.y + kEdge;
    const double x_max = region.x + region.width - 1 - kEdge, y_max = region.y + region.height - 1 - kEdge;

    cv::Matx33d r = start_r;
    cv::Vec3d t = start_t;
    // The light: the camera's exposure and the room's light change the grey levels by a gain
    // and an offset. (A gain that varies across the face, or with the turn of each pixel's
    // normal, fits a lamp to one side no better on the rendered tests and converges slower.)
    double gain = 1.0, offset = 0.0;
    double typical = 0.0, at_start = 0.0; // the typical difference of grey levels
    // First on the grey levels, whose broad shapes bring a pose that starts far off near; then
    // on their detail from there, which the lamp's shading does not pull.
    bool settled = false, on_detail = false;
    cv::Matx33d raw_r = r;
    cv::Vec3d raw_t = t;
    double raw_gain = gain;
    const cv::Mat* source = &smooth_;
    const cv::Mat *source_x = &gx_, *source_y = &gy_;
    for (int iteration = 0, in_phase = 0; in_phase < kMaxIterations && !settled; ++iteration, ++in_phase) {
        // Triangles turned away from the camera at this pose show nothing of the template.
        for (std::size_t i = 0; i < points_.size(); ++i) {
            cv::Vec3d c;
            image_[i] = project(r, t, {points_[i].x, points_[i].y, points_[i].z}, &c);
        }
        for (std::size_t k = 0; k < triangles_.size(); ++k) {
            const auto& tri = triangles_[k];
            facing_[k] = cross2(image_[static_cast<std::size_t>(tri[0])], image_[static_cast<std::size_t>(tri[1])],
                                image_[static_cast<std::size_t>(tri[2])]) > 0;
        }
        // The residuals first, for their typical size.
        std::size_t in_view = 0;
        for (std::size_t i = 0; i < texels_.size(); ++i) {
            residuals_[i] = NAN;
            const Texel& x = texels_[i];
            if (!facing_[static_cast<std::size_t>(x.triangle)])
                continue;
            Seen& seen = seen_[i];
            seen.image = project(r, t, x.point, &seen.camera);
            const cv::Point2d& q = seen.image;
            if (!(seen.camera[2] > 0.0) || !(q.x >= x_min && q.y >= y_min && q.x < x_max && q.y < y_max))
                continue;
            const float level = on_detail ? x.detail : x.grey;
            residuals_[i] = static_cast<float>(bilinear(*source, q.x, q.y) - gain * level - offset);
            ++in_view;
        }
        if (static_cast<double>(in_view) < kMinInView * static_cast<double>(texels_.size()))
            return false;
        sizes_.clear();
        for (float e : residuals_)
            if (!std::isnan(e))
                sizes_.push_back(std::fabs(e));
        std::nth_element(sizes_.begin(), sizes_.begin() + static_cast<long>(sizes_.size() / 2), sizes_.end());
        typical = 1.4826 * sizes_[sizes_.size() / 2];
        if (iteration == 0)
            at_start = typical;
        match_.tried = true;
        if (!on_detail) {
            // What the grey levels themselves show, for the confidence and the far test: a hand
            // or another face differs there by far more than the shading does, where the detail
            // of one face may look much like another's.
            match_.typical = typical;
            std::size_t far = 0;
            for (float e : sizes_)
                far += e > kOutlierGrey;
            match_.outliers = static_cast<double>(far) / static_cast<double>(sizes_.size());
        }
        const double limit = kHuber * std::max(typical, 0.5);

        // The normal equations, the upper triangle summed (the inner loop of the frame).
        cv::Matx<double, kUnknowns, kUnknowns> normal = cv::Matx<double, kUnknowns, kUnknowns>::zeros();
        cv::Vec<double, kUnknowns> rhs = cv::Vec<double, kUnknowns>::all(0.0);
        for (std::size_t i = 0; i < texels_.size(); ++i) {
            const float e = residuals_[i];
            if (std::isnan(e))
                continue;
            const Texel& x = texels_[i];
            const cv::Vec3d& c = seen_[i].camera;
            const cv::Point2d& q = seen_[i].image;
            const double iz = 1.0 / c[2];
            const double ix = bilinear(*source_x, q.x, q.y), iy = bilinear(*source_y, q.x, q.y);
            // The grey level's change with the point's place in camera space.
            const cv::Vec3d g(ix * camera_.focal * iz, iy * camera_.focal * iz,
                              -(ix * camera_.focal * c[0] + iy * camera_.focal * c[1]) * iz * iz);
            // A small turn w moves the point by w x c; a shift d by d.
            const cv::Vec3d turn = c.cross(g);
            const double level = on_detail ? x.detail : x.grey;
            const double j[kUnknowns] = {turn[0], turn[1], turn[2], g[0], g[1], g[2], -level, -1.0};
            const double weight = std::fabs(e) <= limit ? 1.0 : limit / std::fabs(e);
            for (int a = 0; a < kUnknowns; ++a) {
                const double wa = weight * j[a];
                for (int b = a; b < kUnknowns; ++b)
                    normal(a, b) += wa * j[b];
                rhs[a] += wa * static_cast<double>(e);
            }
        }
        for (int a = 0; a < kUnknowns; ++a) {
            normal(a, a) *= 1.0 + 1e-6;
            for (int b = 0; b < a; ++b)
                normal(a, b) = normal(b, a);
        }
        cv::Vec<double, kUnknowns> step;
        if (!cv::solve(normal, -rhs, step, cv::DECOMP_CHOLESKY))
            return false;
        const cv::Vec3d w_turn(step[0], step[1], step[2]), shift(step[3], step[4], step[5]);
        cv::Matx33d turn;
        cv::Rodrigues(w_turn, turn);
        r = turn * r;
        t = turn * t + shift;
        gain += step[6];
        offset += step[7];
        settled = cv::norm(w_turn) < kSettledTurn && cv::norm(shift) < kSettledShift;
        if (settled && !on_detail) {
            match_.outliers = lit_outliers(r, t, x_min, y_min, x_max, y_max);
            raw_r = r;
            raw_t = t;
            raw_gain = gain;
            on_detail = true;
            settled = false;
            in_phase = -1;
            offset = 0.0; // the detail's own is found afresh; the gain scales it as it did the grey levels
            source = &detail_;
            source_x = &dx_;
            source_y = &dy_;
        }
    }
    // The detail refines the pose by the shading's pull, a few degrees at most; a detail match
    // that runs off further (a face turned far, its detail foreshortened) is not taken.
    if (on_detail) {
        cv::Vec3d refined;
        cv::Rodrigues(r * raw_r.t(), refined);
        if (!settled || cv::norm(refined) * 180.0 / CV_PI > kDetailTurnDeg || cv::norm(t - raw_t) > kDetailShift) {
            r = raw_r;
            t = raw_t;
            gain = raw_gain;
            match_.detail_refused = true;
        }
        settled = true;
    }
    match_.settled = settled;
    if (!settled || !(gain > 0.5 && gain < 2.0))
        return false;
    // How far the match moved the pose from where the landmarks put it.
    cv::Vec3d moved;
    cv::Rodrigues(r * start_r.t(), moved);
    const double turned = cv::norm(moved) * 180.0 / CV_PI, shifted = cv::norm(t - start_t);
    if (turned > kFarTurnDeg || shifted > kFarShift)
        return false;
    // Beyond the near bounds the fit must be the clearer the further it went: at the far bounds
    // it must leave kFarFit of the difference it started with. (Asking that much from the near
    // bounds on refused the matches just past them that fitted 40 % better, from landmarks 8
    // degrees off on a face tilted 12 degrees in a lamp's light.)
    const double beyond = std::max((turned - kNearTurnDeg) / (kFarTurnDeg - kNearTurnDeg),
                                   (shifted - kNearShift) / (kFarShift - kNearShift));
    if (beyond > 0.0 && !(match_.typical <= (1.0 - (1.0 - kFarFit) * beyond) * at_start))
        return false;
    *rotation = r;
    *translation = t;
    return true;
}

double FaceTemplate::lit_outliers(const cv::Matx33d& r, const cv::Vec3d& t, double x_min, double y_min, double x_max,
                                  double y_max) {
    // A lamp to one side lights the side of the face turned towards it more, and the other less,
    // as the head turns: tens of grey levels on a bright face, which would count as something
    // else there. To first order a surface point lit by the lamp (and the room) changes by its
    // grey level times the lamp's direction dotted with how far its normal turned: the frame is
    // fitted by a gain, an offset and that direction (camera frame), Huber-weighted as the pose,
    // and only what that leaves counts.
    constexpr int kPhotometric = 5;
    std::size_t n = 0;
    for (std::size_t i = 0; i < texels_.size(); ++i) {
        const Texel& x = texels_[i];
        residuals_[i] = NAN;
        if (!facing_[static_cast<std::size_t>(x.triangle)])
            continue;
        const cv::Vec3d c = r * x.point + t;
        const cv::Point2d q(camera_.cx + camera_.focal * c[0] / c[2], camera_.cy + camera_.focal * c[1] / c[2]);
        if (!(c[2] > 0.0) || !(q.x >= x_min && q.y >= y_min && q.x < x_max && q.y < y_max))
            continue;
        residuals_[i] = bilinear(smooth_, q.x, q.y); // the frame's grey level, for now
        seen_[i].camera = r * x.normal - x.facing;   // how far the normal turned
        ++n;
    }
    if (n == 0)
        return 1.0;
    cv::Vec<double, kPhotometric> fit(1.0, 0.0, 0.0, 0.0, 0.0); // gain, offset, the lamp's direction
    double limit = std::numeric_limits<double>::infinity();
    std::size_t far = 0;
    for (int pass = 0; pass < 3; ++pass) {
        cv::Matx<double, kPhotometric, kPhotometric> normal = cv::Matx<double, kPhotometric, kPhotometric>::zeros();
        cv::Vec<double, kPhotometric> rhs = cv::Vec<double, kPhotometric>::all(0.0);
        sizes_.clear();
        far = 0;
        for (std::size_t i = 0; i < texels_.size(); ++i) {
            if (std::isnan(residuals_[i]))
                continue;
            const double level = texels_[i].grey;
            const cv::Vec3d& turned = seen_[i].camera;
            const double j[kPhotometric] = {level, 1.0, level * turned[0], level * turned[1], level * turned[2]};
            double model = 0.0;
            for (int a = 0; a < kPhotometric; ++a)
                model += j[a] * fit[a];
            const double e = residuals_[i] - model;
            sizes_.push_back(static_cast<float>(std::fabs(e)));
            far += std::fabs(e) > kOutlierGrey;
            const double weight = std::fabs(e) <= limit ? 1.0 : limit / std::fabs(e);
            for (int a = 0; a < kPhotometric; ++a) {
                for (int b = a; b < kPhotometric; ++b)
                    normal(a, b) += weight * j[a] * j[b];
                rhs[a] += weight * j[a] * residuals_[i];
            }
        }
        if (pass == 2)
            break;
        std::nth_element(sizes_.begin(), sizes_.begin() + static_cast<long>(sizes_.size() / 2), sizes_.end());
        limit = kHuber * std::max(1.4826 * sizes_[sizes_.size() / 2], 0.5);
        // A head that barely turned says nothing of the lamp's direction: a little damping
        // keeps it where the turn leaves it undecided.
        for (int a = 0; a < kPhotometric; ++a) {
            normal(a, a) += a >= 2 ? 1e-3 * (normal(0, 0) + 1.0) : 1e-9;
            for (int b = 0; b < a; ++b)
                normal(a, b) = normal(b, a);
        }
        cv::Vec<double, kPhotometric> solved;
        if (!cv::solve(normal, rhs, solved, cv::DECOMP_CHOLESKY))
            break;
        fit = solved;
    }
    return static_cast<double>(far) / static_cast<double>(n);
}

} // namespace ovx_landmarks
