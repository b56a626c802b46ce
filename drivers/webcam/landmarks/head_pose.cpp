#include "drivers/webcam/landmarks/head_pose.h"

#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>

#include "core/prefs/field_of_view.h"

namespace ovx_landmarks {
namespace {

// The seeded pose is kept while it fits within this factor of the global one.
constexpr double kTieShare = 1.05;
// The nod a face was learnt with is looked for within this many degrees.
constexpr double kMaxNod = 25.0;
// The views must fit the face at that nod to within this share of the eye distance (root mean
// square): well-placed landmarks fit to about 1 %.
constexpr double kNodFitShare = 0.02;

} // namespace

HeadPose::HeadPose() { set_face(generic_face()); }

void HeadPose::set_face(const Face& face) {
    object_.clear();
    for (std::size_t i = kRigidFirst; i < kRigidFirst + kRigidCount; ++i)
        object_.emplace_back(face[i].x, face[i].y, face[i].z);
    given_ = object_;
    whole_ = face;
    learnt_sum_.fill({});
    learnt_ = 0;
    image_.resize(object_.size());
}

bool HeadPose::lift(const Shape& shape, double nod_deg, std::vector<cv::Point3d>* out) const {
    if (!(focal_ > 0.0))
        return false;
    const std::size_t n = given_.size();
    // The face's roll: the turn in the image plane that best lays the given face, seen from
    // the front (head x and y point to the image's left and up), onto the landmarks.
    const Similarity2 m = fit_similarity(
        n, [&](std::size_t i) { return cv::Point2d(-given_[i].x, -given_[i].y); },
        [&](std::size_t i) { return shape[kRigidFirst + i]; });
    const double roll = std::atan2(m.b, m.a), c = std::cos(roll), s = std::sin(roll);
    // Looking into the camera: the half turn about the line of sight, then the roll.
    const cv::Matx33d turn(-c, s, 0, -s, -c, 0, 0, 0, 1);
    // The depths are the given face's as it would be nodded by nod_deg (about the camera's x).
    const double d = nod_deg * CV_PI / 180.0, cd = std::cos(d), sd = std::sin(d);
    const cv::Matx33d nodded = cv::Matx33d(1, 0, 0, 0, cd, -sd, 0, sd, cd) * turn;
    // The shift that puts the turned face on the landmarks, linear in it: for a point at
    // a + t in camera space, f (a_x + t_x) = (u - cx) (a_z + t_z), and so for y. All the
    // landmarks, jaw included, take part: one picture cannot tell a large face far away from a
    // small one near, and the user's face is taken to be as large as the generic one overall.
    cv::Matx33d normal = cv::Matx33d::zeros();
    cv::Vec3d rhs(0, 0, 0);
    for (std::size_t i = 0; i < kLandmarks; ++i) {
        const cv::Vec3d a = nodded * cv::Vec3d(whole_[i].x, whole_[i].y, whole_[i].z);
        const double du = shape[i].x - cx_, dv = shape[i].y - cy_;
        const cv::Vec3d rows[2] = {{focal_, 0, -du}, {0, focal_, -dv}};
        const double sides[2] = {du * a[2] - focal_ * a[0], dv * a[2] - focal_ * a[1]};
        for (int k = 0; k < 2; ++k) {
            normal += rows[k] * rows[k].t();
            rhs += rows[k] * sides[k];
        }
    }
    cv::Vec3d t;
    if (!cv::solve(normal, rhs, t, cv::DECOMP_CHOLESKY) || !(t[2] > 0.0))
        return false;
    // Each landmark where its line of sight meets its depth, in the head frame of a face that
    // looks into the camera here: the learning view stays the straight-ahead one whatever the
    // nod supposed.
    out->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Vec3d a = nodded * cv::Vec3d(given_[i].x, given_[i].y, given_[i].z);
        const double depth = a[2] + t[2];
        if (!(depth > 0.0))
            return false;
        const cv::Vec3d ray((shape[kRigidFirst + i].x - cx_) * depth / focal_,
                            (shape[kRigidFirst + i].y - cy_) * depth / focal_, depth);
        const cv::Vec3d head = turn.t() * (ray - t);
        (*out)[i] = {head[0], head[1], head[2]};
    }
    return true;
}

bool HeadPose::learn_face(const Shape& shape) {
    std::vector<cv::Point3d> lifted;
    if (!lift(shape, 0.0, &lifted)) // no frontal pose fits this shape
        return false;
    ++learnt_;
    for (std::size_t i = 0; i < kLandmarks; ++i) {
        learnt_sum_[i].x += shape[i].x;
        learnt_sum_[i].y += shape[i].y;
    }
    // The face of the mean of the shapes so far, looking into the camera.
    return set_nod(0.0);
}

double HeadPose::view_error(const std::vector<cv::Point3d>& face, const Shape& view) const {
    std::vector<cv::Point2d> image(kRigidCount);
    for (std::size_t i = 0; i < kRigidCount; ++i)
        image[i] = {view[kRigidFirst + i].x, view[kRigidFirst + i].y};
    cv::Vec3d r, t;
    try {
        if (!cv::solvePnP(face, image, camera_, cv::noArray(), r, t, false, cv::SOLVEPNP_SQPNP))
            return std::numeric_limits<double>::infinity();
    } catch (const cv::Exception&) {
        return std::numeric_limits<double>::infinity();
    }
    std::vector<cv::Point2d> back;
    cv::projectPoints(face, r, t, camera_, cv::noArray(), back);
    double sum = 0.0;
    for (std::size_t i = 0; i < kRigidCount; ++i) {
        const cv::Point2d e = back[i] - image[i];
        sum += e.dot(e);
    }
    return sum;
}

Shape HeadPose::learnt_shape() const {
    Shape learnt{};
    for (std::size_t i = 0; i < kLandmarks && learnt_ > 0; ++i)
        learnt[i] = {static_cast<float>(learnt_sum_[i].x / learnt_),
                     static_cast<float>(learnt_sum_[i].y / learnt_)};
    return learnt;
}

bool HeadPose::find_nod(const std::vector<Shape>& views, double* nod_deg) {
    if (learnt_ == 0 || views.empty())
        return false;
    const Shape learnt = learnt_shape();
    // The face learnt from one picture is sure of everything but its nod: a face that looks a
    // little down and a face whose nose sits lower look alike. Views of the head turned
    // elsewhere tell them apart: only the true nod gives a face that fits all of them.
    std::vector<cv::Point3d> face;
    auto error_at = [&](double nod) {
        if (!lift(learnt, nod, &face))
            return std::numeric_limits<double>::infinity();
        double sum = 0.0;
        for (const Shape& v : views)
            sum += view_error(face, v);
        return sum;
    };
    double best = 0.0, best_error = error_at(0.0);
    for (const double step : {2.0, 0.5, 0.1}) {
        const double centre = best;
        const int reach = step == 2.0 ? static_cast<int>(kMaxNod / step) : 5;
        for (int k = -reach; k <= reach; ++k) {
            const double nod = centre + k * step;
            if (k == 0 || std::fabs(nod) > kMaxNod)
                continue;
            const double e = error_at(nod);
            if (e < best_error) {
                best_error = e;
                best = nod;
            }
        }
    }
    if (!std::isfinite(best_error))
        return false;
    // The nod is known only where one face fits every view to within the predictor's usual
    // error; views whose landmarks fit no nodded face (the predictor misplaced them on a face
    // unlike those it learnt from) would pull the nod anywhere in the range searched.
    const double eyes = std::hypot(learnt[kRightEyeOuter].x - learnt[kLeftEyeOuter].x,
                                   learnt[kRightEyeOuter].y - learnt[kLeftEyeOuter].y);
    const double rms = std::sqrt(best_error / static_cast<double>(views.size() * kRigidCount));
    if (!(rms <= kNodFitShare * eyes))
        return false;
    *nod_deg = best;
    return true;
}

bool HeadPose::set_nod(double nod_deg) {
    std::vector<cv::Point3d> face;
    if (learnt_ == 0 || !lift(learnt_shape(), nod_deg, &face))
        return false;
    object_ = face;
    return true;
}

void HeadPose::set_camera(int w, int h, double fov_deg) {
    focal_ = ovx_int_focal_length(fov_deg, w);
    // The principal point where blob coordinates have their origin.
    cx_ = (w - 1) * 0.5;
    cy_ = (h - 1) * 0.5;
    camera_ = cv::Matx33d(focal_, 0, cx_, 0, focal_, cy_, 0, 0, 1);
}

void HeadPose::set_cap(const reflector_model_type& cap) {
    cap_ = {cv::Vec3d(cap.p0[0], cap.p0[1], cap.p0[2]), cv::Vec3d(cap.p1[0], cap.p1[1], cap.p1[2]),
            cv::Vec3d(cap.p2[0], cap.p2[1], cap.p2[2])};
}

bool HeadPose::solve(const Shape& shape, bool seeded) {
    if (!(focal_ > 0.0))
        return false;
    for (std::size_t i = 0; i < kRigidCount; ++i) {
        const Point2& p = shape[kRigidFirst + i];
        image_[i] = {p.x, p.y};
    }
    // Two candidates: the iterative solver polished from the last pose (it keeps the pose
    // continuous and costs little), and SQPnP's global minimum (a face's landmarks are nearly
    // flat, and a pose tilted the other way fits them almost as well: a solver started from
    // the last pose can slide into that mirror image when the head moves fast). The better fit
    // wins; the seeded one on a near tie, so the pose does not hop between them.
    cv::Vec3d seeded_r = rvec_, seeded_t = tvec_;
    double seeded_rms = -1.0;
    if (seeded && iterate(&seeded_r, &seeded_t))
        seeded_rms = reprojection(seeded_r, seeded_t);
    cv::Vec3d global_r, global_t;
    double global_rms = -1.0;
    if (sqpnp(&global_r, &global_t))
        global_rms = reprojection(global_r, global_t);
    cv::Vec3d r, t;
    if (seeded_rms >= 0 && (global_rms < 0 || seeded_rms <= global_rms * kTieShare)) {
        r = seeded_r;
        t = seeded_t;
    } else if (global_rms >= 0) {
        r = global_r;
        t = global_t;
    } else {
        return false;
    }
    if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2]) ||
        !std::isfinite(t[0]) || !std::isfinite(t[1]) || !(t[2] > 0.0))
        return false;
    rvec_ = r;
    tvec_ = t;
    cv::Rodrigues(rvec_, rotation_);
    rms_ = reprojection(rvec_, tvec_);
    return true;
}

bool HeadPose::iterate(cv::Vec3d* r, cv::Vec3d* t) const {
    try {
        return cv::solvePnP(object_, image_, camera_, cv::noArray(), *r, *t, true,
                            cv::SOLVEPNP_ITERATIVE);
    } catch (const cv::Exception&) {
        return false;
    }
}

bool HeadPose::sqpnp(cv::Vec3d* r, cv::Vec3d* t) const { return sqpnp(image_, r, t); }

bool HeadPose::sqpnp(const std::vector<cv::Point2d>& image, cv::Vec3d* r, cv::Vec3d* t) const {
    try {
        return cv::solvePnP(object_, image, camera_, cv::noArray(), *r, *t, false,
                            cv::SOLVEPNP_SQPNP);
    } catch (const cv::Exception&) {
        return false;
    }
}

bool HeadPose::pose_of(const Shape& shape, cv::Matx33d* rotation, cv::Vec3d* translation) const {
    if (!(focal_ > 0.0))
        return false;
    std::vector<cv::Point2d> image(kRigidCount);
    for (std::size_t i = 0; i < kRigidCount; ++i)
        image[i] = {shape[kRigidFirst + i].x, shape[kRigidFirst + i].y};
    cv::Vec3d r;
    if (!sqpnp(image, &r, translation))
        return false;
    cv::Rodrigues(r, *rotation);
    return true;
}

void HeadPose::set_pose(const cv::Matx33d& rotation, const cv::Vec3d& translation) {
    rotation_ = rotation;
    cv::Rodrigues(rotation_, rvec_);
    tvec_ = translation;
}

double HeadPose::reprojection(const cv::Vec3d& r, const cv::Vec3d& t) const {
    cv::Matx33d rot;
    cv::Rodrigues(r, rot);
    double sum = 0.0;
    for (std::size_t i = 0; i < object_.size(); ++i) {
        const cv::Vec3d c = rot * cv::Vec3d(object_[i].x, object_[i].y, object_[i].z) + t;
        if (!(c[2] > 0.0))
            return std::numeric_limits<double>::infinity();
        const double u = cx_ + focal_ * c[0] / c[2] - image_[i].x;
        const double v = cy_ + focal_ * c[1] / c[2] - image_[i].y;
        sum += u * u + v * v;
    }
    return std::sqrt(sum / static_cast<double>(object_.size()));
}

void HeadPose::cap_blobs(blob_type* blobs) const {
    for (std::size_t i = 0; i < 3; ++i) {
        const cv::Vec3d c = rotation_ * cap_[i] + tvec_;
        blobs[i].x = static_cast<float>(-focal_ * c[0] / c[2]);
        blobs[i].y = static_cast<float>(-focal_ * c[1] / c[2]);
        // A spot's size means nothing here; the pose code does not weigh cap points by it.
        blobs[i].score = 100;
    }
}

} // namespace ovx_landmarks
