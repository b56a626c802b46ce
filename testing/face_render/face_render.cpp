/*
 * Turns a photograph and its landmarks into a triangle mesh once, in the constructor, then redraws
 * that mesh at whatever head pose is asked for. Vertices, photo points and normals share one index
 * with the landmarks first, so a triangle is three indices into all of them. Drawing moves the
 * vertices into camera space, projects them to pixels and warps the photograph's triangles there,
 * far to near. Lighting is state kept in the mesh and affects later draws, while noise is added
 * separately to a finished frame.
 */
#include "testing/face_render/face_render.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace ovx_face_render {
namespace {

using ovx_landmarks::kLandmarks;
using ovx_scene::point3;

// The outline of the landmarks, around the face: jaw from ear to ear, then the eyebrows back.
std::vector<int> outline() {
    std::vector<int> idx;
    for (int i = 0; i <= 16; ++i)
        idx.push_back(i);
    // With the 17 jaw points this makes 27 indices, so each ring adds 27 vertices to the mesh.
    for (int i = 26; i >= 17; --i)
        idx.push_back(i);
    return idx;
}

// Rings around the outline: how far out from the face's middle (times the outline's distance)
// and how much further from the camera (mm), so the head curves away towards its sides.
struct Ring {
    float spread;
    double back;
};
// A jaw point 100 px from the middle gets ring points at 130 px and 165 px, lying 20 mm and 55 mm
// deeper than the jaw point itself.
constexpr Ring kRings[] = {{1.3f, 20.0}, {1.65f, 55.0}};

} // namespace

// OpenCV returns an empty image for a file it cannot read instead of throwing, so callers test
// empty().
cv::Mat load_grey(const std::string& path) { return cv::imread(path, cv::IMREAD_GRAYSCALE); }

FaceMesh::FaceMesh(const cv::Mat& grey_photo, const ovx_landmarks::Shape& landmarks,
                   const ovx_landmarks::Face& face, const point3& head_centre)
    : photo_(grey_photo), head_centre_(head_centre) {
    // Leaving here keeps triangles_ empty, which is what empty() reports and what drawing and
    // projecting check first.
    if (photo_.empty())
        return;
    // Least-squares similarity from the generic face seen from the front (column = -x,
    // line = -y) to the photograph's landmarks; its inverse lifts the photograph into mm.
    double mx = 0, my = 0, px = 0, py = 0;
    for (std::size_t i = 0; i < kLandmarks; ++i) {
        mx += -face[i].x;
        my += -face[i].y;
        px += landmarks[i].x;
        py += landmarks[i].y;
    }
    mx /= kLandmarks;
    my /= kLandmarks;
    px /= kLandmarks;
    py /= kLandmarks;
    // Both point sets are taken relative to their means, so only scale and rotation are left to
    // fit. An upright face at 2 px per mm gives a = 2, b = 0 and s2 = 4.
    double dot = 0, cross = 0, norm = 0;
    for (std::size_t i = 0; i < kLandmarks; ++i) {
        const double ux = -face[i].x - mx, uy = -face[i].y - my;
        const double vx = landmarks[i].x - px, vy = landmarks[i].y - py;
        dot += ux * vx + uy * vy;
        cross += ux * vy - uy * vx;
        norm += ux * ux + uy * uy;
    }
    const double a = dot / norm, b = cross / norm, s2 = a * a + b * b;
    // Takes a photo point and a depth to the head frame. With a = 2 and b = 0, a point 50 px right
    // of the middle lies 2 * 50 / 4 = 25 mm from the mean column.
    auto lift = [&](cv::Point2f p, double z) {
        // Inverse of [a -b; b a]: [a b; -b a] / (a^2 + b^2).
        const double vx = p.x - px, vy = p.y - py;
        const double ux = (a * vx + b * vy) / s2 + mx;
        const double uy = (-b * vx + a * vy) / s2 + my;
        // The signs flip back because the fit ran on -x and -y. The depth passes through
        // untouched, since the fit covers only the image plane.
        return point3{-ux, -uy, z};
    };
    for (std::size_t i = 0; i < kLandmarks; ++i) {
        // Landmarks are not clamped as the ring points are, and Subdiv2D rejects points outside
        // its rectangle, so they must lie on the photograph or within about a pixel of it.
        const cv::Point2f p(landmarks[i].x, landmarks[i].y);
        // The two lists grow together to keep their indices equal, and the landmarks go in first
        // because project_landmarks reads the first kLandmarks vertices.
        texture_.push_back(p);
        vertices_.push_back(lift(p, face[i].z));
    }
    const cv::Point2f middle(static_cast<float>(px), static_cast<float>(py));
    const cv::Rect2f inside(0, 0, static_cast<float>(photo_.cols - 1),
                            static_cast<float>(photo_.rows - 1));
    for (const Ring& ring : kRings) {
        for (int i : outline()) {
            cv::Point2f p = middle + ring.spread * (cv::Point2f(landmarks[i].x, landmarks[i].y) - middle);
            // Clamping comes before the lift so that the vertex matches the photo point it is
            // textured from. On a photograph 240 px wide, a ring point at column 260 moves to 239.
            p.x = std::clamp(p.x, inside.x, inside.x + inside.width);
            p.y = std::clamp(p.y, inside.y, inside.y + inside.height);
            texture_.push_back(p);
            vertices_.push_back(lift(p, face[static_cast<std::size_t>(i)].z + ring.back));
        }
    }
    // Delaunay triangles of the photograph's points; those that touch the subdivision's
    // outer helper vertices are dropped.
    cv::Subdiv2D subdiv(cv::Rect(-1, -1, photo_.cols + 2, photo_.rows + 2));
    std::vector<int> ids(texture_.size());
    for (std::size_t i = 0; i < texture_.size(); ++i)
        ids[i] = subdiv.insert(texture_[i]);
    std::vector<cv::Vec6f> tris;
    subdiv.getTriangleList(tris);
    // Subdiv2D hands back corner coordinates, not indices, so they are looked up again with a
    // small tolerance. The first match wins: ring points clamped onto the same corner all resolve
    // to the earliest one.
    auto index_of = [&](float x, float y) {
        for (std::size_t i = 0; i < texture_.size(); ++i)
            if (std::fabs(texture_[i].x - x) < 1e-3f && std::fabs(texture_[i].y - y) < 1e-3f)
                return static_cast<int>(i);
        return -1;
    };
    for (const cv::Vec6f& t : tris) {
        const std::array<int, 3> tri{index_of(t[0], t[1]), index_of(t[2], t[3]), index_of(t[4], t[5])};
        if (tri[0] >= 0 && tri[1] >= 0 && tri[2] >= 0)
            triangles_.push_back(tri);
    }
    // Vertex normals: the mean of the normals of the triangles around, turned out of the face
    // (towards the camera when it looks into it: -z).
    normals_.assign(vertices_.size(), point3{0, 0, 0});
    for (const auto& tri : triangles_) {
        const point3 &p0 = vertices_[tri[0]], &p1 = vertices_[tri[1]], &p2 = vertices_[tri[2]];
        const point3 u{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}, v{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        // The cross product keeps its length, twice the triangle's area, so larger triangles weigh
        // more in the vertex normal.
        point3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        if (n[2] > 0)
            n = {-n[0], -n[1], -n[2]};
        for (int k : tri)
            for (int j = 0; j < 3; ++j)
                normals_[static_cast<std::size_t>(k)][j] += n[j];
    }
    for (point3& n : normals_) {
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A vertex that no triangle uses still has a zero normal, and dividing by its length would
        // give NaN.
        if (len > 0)
            n = {n[0] / len, n[1] / len, n[2] / len};
    }
}

// The direction may have any length except zero, which switches the lamp off. It is scaled to unit
// length so that its product with a unit normal is the cosine draw needs.
void FaceMesh::set_light(const point3& direction, double ambient) {
    const double len = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                 direction[2] * direction[2]);
    lit_ = len > 0;
    if (lit_)
        light_ = {direction[0] / len, direction[1] / len, direction[2] / len};
    ambient_ = ambient;
}

namespace {

// Blob convention (x to the left, y up from the centre) turned into pixels.
cv::Point2f to_pixels(const Camera& cam, const point3& c) {
    // The optical axis meets the middle of the pixel grid, column 319.5 at width 640. With focal
    // 1000, a point at x = 100 mm and z = 1000 mm lands at column 219.5. The depth must not be
    // zero.
    return {static_cast<float>((cam.width - 1) * 0.5 - cam.focal * c[0] / c[2]),
            static_cast<float>((cam.height - 1) * 0.5 - cam.focal * c[1] / c[2])};
}

} // namespace

std::vector<point3> FaceMesh::place(const point3& centre, const ovx_scene::head_pose& pose) const {
    const auto rot = ovx_scene::rotation(pose.pitch, pose.yaw, pose.roll);
    const point3 at{centre[0] + pose.tx, centre[1] + pose.ty, centre[2] + pose.tz};
    std::vector<point3> placed(vertices_.size());
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        point3 rel{};
        // Rotation acts on the offset from the head centre, so turning the head leaves that centre
        // where it is. Otherwise the head would swing around the origin of its own frame.
        for (int k = 0; k < 3; ++k)
            rel[k] = vertices_[i][k] - head_centre_[k];
        for (int r = 0; r < 3; ++r)
            placed[i][r] = at[r] + rot[r][0] * rel[0] + rot[r][1] * rel[1] + rot[r][2] * rel[2];
    }
    return placed;
}

std::vector<cv::Point2f> FaceMesh::project_landmarks(const Camera& cam, const point3& centre,
                                                     const ovx_scene::head_pose& pose) const {
    std::vector<cv::Point2f> out;
    // An empty mesh gives an empty list, which inside_frame answers with false.
    if (empty())
        return out;
    const std::vector<point3> placed = place(centre, pose);
    // No visibility test is made here: landmarks turned away from the camera are returned too.
    for (std::size_t i = 0; i < kLandmarks; ++i)
        out.push_back(to_pixels(cam, placed[i]));
    return out;
}

bool inside_frame(const std::vector<cv::Point2f>& points, const Camera& cam, float margin) {
    // The emptiness check is needed because all_of is true for an empty list. With margin 10 and
    // width 640, columns 10 to 629 pass.
    return !points.empty() && std::all_of(points.begin(), points.end(), [&](const cv::Point2f& p) {
        return p.x >= margin && p.y >= margin && p.x <= static_cast<float>(cam.width - 1) - margin &&
               p.y <= static_cast<float>(cam.height - 1) - margin;
    });
}

void FaceMesh::render(const Camera& cam, const point3& centre, const ovx_scene::head_pose& pose,
                      uint8_t background, uint8_t* out) const {
    // Wraps the caller's buffer without copying, so out must hold width * height bytes with no
    // padding between rows.
    cv::Mat frame(cam.height, cam.width, CV_8UC1, out);
    frame.setTo(background);
    draw(cam, centre, pose, out);
}

void FaceMesh::draw(const Camera& cam, const point3& centre, const ovx_scene::head_pose& pose,
                    uint8_t* out) const {
    if (empty())
        return;
    cv::Mat frame(cam.height, cam.width, CV_8UC1, out);
    const auto rot = ovx_scene::rotation(pose.pitch, pose.yaw, pose.roll);
    const std::vector<point3> placed = place(centre, pose);
    std::vector<cv::Point2f> image(vertices_.size());
    std::vector<double> depth(vertices_.size());
    std::vector<double> shade(vertices_.size(), 1.0);
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        if (lit_) {
            // The normal turned with the head into camera space.
            const point3& n = normals_[i];
            // Only the rotation applies to a normal, not the translation. The lamp stays fixed in
            // camera space, so the cosine changes as the head turns.
            double cosine = 0;
            for (int r = 0; r < 3; ++r)
                cosine += light_[r] * (rot[r][0] * n[0] + rot[r][1] * n[1] + rot[r][2] * n[2]);
            // A surface turned away from the lamp stays at the ambient level instead of going
            // below it. Ambient 0.4 with cosine 0.5 gives 0.4 + 0.6 * 0.5 = 0.7.
            shade[i] = ambient_ + (1.0 - ambient_) * std::max(0.0, cosine);
        }
        depth[i] = placed[i][2];
        image[i] = to_pixels(cam, placed[i]);
    }
    std::vector<std::size_t> order(triangles_.size());
    std::iota(order.begin(), order.end(), 0);
    // The sum serves as well as the mean, because it is only compared with other sums.
    auto mean_depth = [&](std::size_t t) {
        const auto& tri = triangles_[t];
        return depth[tri[0]] + depth[tri[1]] + depth[tri[2]];
    };
    // There is no depth buffer: nearer triangles hide farther ones only by being painted later.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return mean_depth(a) > mean_depth(b); });
    const cv::Rect frame_rect(0, 0, cam.width, cam.height);
    cv::Mat patch, mask;
    for (std::size_t t : order) {
        const auto& tri = triangles_[t];
        const cv::Point2f src[3] = {texture_[tri[0]], texture_[tri[1]], texture_[tri[2]]};
        const cv::Point2f dst[3] = {image[tri[0]], image[tri[1]], image[tri[2]]};
        // A triangle seen from behind has turned its winding over: it faces away.
        auto winding = [](const cv::Point2f* p) {
            return (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
        };
        // A product of zero means a triangle without area, seen edge-on or flat in the photograph,
        // for which no useful affine map exists.
        if (winding(src) * winding(dst) <= 0)
            continue;
        const cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(dst, dst + 3)) & frame_rect;
        if (box.empty())
            continue;
        cv::Point2f local[3];
        cv::Point fill[3];
        for (int k = 0; k < 3; ++k) {
            // Coordinates are relative to the clipped box, so a corner may be negative: one at
            // column -5 with the box starting at 0 stays at -5, and the visible part still gets
            // the right texture.
            local[k] = dst[k] - cv::Point2f(static_cast<float>(box.x), static_cast<float>(box.y));
            // Fixed point with 4 fractional bits, matching the shift of 4 given to fillConvexPoly:
            // 10.25 becomes 164.
            fill[k] = cv::Point(static_cast<int>(std::lround(local[k].x * 16)),
                                static_cast<int>(std::lround(local[k].y * 16)));
        }
        const cv::Mat affine = cv::getAffineTransform(src, local);
        cv::warpAffine(photo_, patch, affine, box.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        mask.create(box.size(), CV_8UC1);
        // create() keeps the old buffer when the size is unchanged, so without clearing, the
        // previous triangle's shape would remain in the mask.
        mask.setTo(0);
        cv::fillConvexPoly(mask, fill, 3, cv::Scalar(255), cv::LINE_8, 4);
        if (lit_) {
            // The vertices' shading, interpolated across the triangle.
            const double det = (local[1].x - local[0].x) * (local[2].y - local[0].y) -
                               (local[2].x - local[0].x) * (local[1].y - local[0].y);
            // det is twice the triangle's signed area, and a sliver near zero would blow up the
            // weights below, so it keeps the photograph's own light.
            if (std::fabs(det) > 1e-9)
                for (int y = 0; y < patch.rows; ++y)
                    for (int x = 0; x < patch.cols; ++x) {
                        const double px = x - local[0].x, py = y - local[0].y;
                        // l1 and l2 are the weights of the second and third corner, and the first
                        // takes the rest. Pixels outside the triangle get extrapolated values, but
                        // the mask keeps those out of the frame.
                        const double l1 = (px * (local[2].y - local[0].y) - py * (local[2].x - local[0].x)) / det;
                        const double l2 = (py * (local[1].x - local[0].x) - px * (local[1].y - local[0].y)) / det;
                        const double s = (1 - l1 - l2) * shade[tri[0]] + l1 * shade[tri[1]] + l2 * shade[tri[2]];
                        uint8_t& g = patch.at<uint8_t>(y, x);
                        g = static_cast<uint8_t>(std::clamp(g * s + 0.5, 0.0, 255.0));
                    }
        }
        // frame(box) is a view into the caller's buffer, so the masked pixels land there directly.
        patch.copyTo(frame(box), mask);
    }
}

void add_noise(uint8_t* frame, int w, int h, double sigma, uint64_t seed) {
    cv::Mat img(h, w, CV_8UC1, frame);
    // Signed 16-bit values hold the negative half of the noise and sums beyond 255, which 8 bits
    // would cut off before the addition.
    cv::Mat noise(h, w, CV_16SC1);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat sum;
    img.convertTo(sum, CV_16SC1);
    sum += noise;
    // img already has the right size and type, so the result is written into the caller's frame
    // rather than a new buffer.
    sum.convertTo(img, CV_8UC1); // saturates at 0 and 255
}

} // namespace ovx_face_render
