// The landmark tracker's confidence on faces it was not developed on: three photographs lifted
// into rendered faces play scenes a user's webcam sees (the face at rest, moving within reach,
// sliding out of the frame and back, a hand over the eyes or the mouth, a second face beside,
// turned past what the landmarks measure), and each frame's confidence must say whether its
// pose is the user's head as it is. A frame the tracker trusts must carry a pose near the
// truth; a frame of a face partly out of view, covered or turned too far must not be trusted.
// The tracker alone (no pose pipeline), 640 x 480 through a 60-degree lens.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "core/prefs/landmark_prefs.h"
#include "drivers/webcam/face_tracker.h"
#include "drivers/webcam/landmarks/head_pose.h"
#include "drivers/webcam/landmarks/landmark_tracker.h"
#include "testing/face_render/face_render.h"

namespace {

using ovx_scene::head_pose;
using ovx_scene::point3;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
const double kFocal = kWidth / 2.0 / std::tan(30.0 * M_PI / 180.0);
const point3 kRest{0, -40, 700};
constexpr uint8_t kBackground = 110;
constexpr float kTrusted = 0.5f; // the pipeline holds the pose below this

struct Photo {
    const char* name;
    const char* path;
    cv::Rect head; // empty: around the face the cascade finds
};

const Photo kPhotos[] = {
    {"astronaut", OVIX_FACE_PHOTO, {110, 0, 240, 260}},
    {"jesper_2", "/usr/share/kphotoalbum/demo/jesper_2.jpg", {}},
    {"denis", "/usr/share/doc/texlive-doc/latex/gzt/french/denis.png", {}},
};

enum class Cover { none, eyes, mouth };
enum class Want { trusted, untrusted, any };

struct Shot {
    head_pose pose;
    bool face = true;
    Cover cover = Cover::none;
    bool second = false; // another face beside
    Want want = Want::any;
    bool second_as_near = false; // that face as near as the user's
};

struct Seen {
    bool tracked = false;
    float confidence = 0.0f;
    head_pose pose; // the tracker's, in the scene's terms
    ovx_landmarks::Evidence evidence;
};

// The angles of R = Rx(pitch) Ry(yaw) Rz(roll), the scene's convention.
void scene_angles(const cv::Matx33d& m, head_pose* p) {
    p->yaw = std::asin(std::clamp(m(0, 2), -1.0, 1.0)) * 180.0 / M_PI;
    p->pitch = std::atan2(-m(1, 2), m(2, 2)) * 180.0 / M_PI;
    p->roll = std::atan2(-m(0, 1), m(0, 0)) * 180.0 / M_PI;
}

class Stage {
  public:
    bool make(const Photo& photo, const ovx_landmarks::LandmarkTracker& loaded, std::string* why) {
        const cv::Mat grey = ovx_face_render::load_grey(photo.path);
        if (grey.empty()) {
            *why = std::string("cannot read ") + photo.path;
            return false;
        }
        cv::Rect head = photo.head;
        if (head.empty()) {
            ovx_face::FaceTracker finder;
            ovx_face::FaceBox box;
            if (!finder.load(OVIX_FACE_CASCADE) || !finder.detect(grey.data, grey.cols, grey.rows, &box)) {
                *why = std::string("no face on ") + photo.path;
                return false;
            }
            const float side = 2.2f * box.w;
            head = cv::Rect(static_cast<int>(box.cx - side / 2), static_cast<int>(box.cy - side / 2 + 0.1f * box.w),
                            static_cast<int>(side), static_cast<int>(side)) &
                   cv::Rect(0, 0, grey.cols, grey.rows);
        }
        const cv::Mat crop = grey(head).clone();
        ovx_landmarks::LandmarkTracker finder = loaded;
        ovx_int_landmark_cap(&cap_);
        finder.configure(crop.cols, crop.rows, 60.0, cap_);
        blob_type blobs[3];
        if (!finder.process(crop.data, crop.cols, crop.rows, blobs)) {
            *why = std::string("no landmarks on ") + photo.path;
            return false;
        }
        hc_ = {cap_.hc[0], cap_.hc[1], cap_.hc[2]};
        mesh_ = std::make_unique<ovx_face_render::FaceMesh>(crop, finder.shape(), finder.face(), hc_);
        return !mesh_->empty();
    }

    const ovx_face_render::FaceMesh& mesh() const { return *mesh_; }
    const reflector_model_type& cap() const { return cap_; }

    // Where a landmark of the mesh lands at pose.
    cv::Point2d project(const head_pose& pose, std::size_t i) const {
        const auto rot = ovx_scene::rotation(pose.pitch, pose.yaw, pose.roll);
        const point3 at{kRest[0] + pose.tx, kRest[1] + pose.ty, kRest[2] + pose.tz};
        const point3& v = mesh_->vertices()[i];
        point3 c{};
        for (int r = 0; r < 3; ++r)
            c[r] = at[r] + rot[r][0] * (v[0] - hc_[0]) + rot[r][1] * (v[1] - hc_[1]) + rot[r][2] * (v[2] - hc_[2]);
        return {(kWidth - 1) * 0.5 - kFocal * c[0] / c[2], (kHeight - 1) * 0.5 - kFocal * c[1] / c[2]};
    }

    void render(const Shot& shot, const Stage* other, unsigned seed, uint8_t* out) const {
        const ovx_face_render::Camera cam{kWidth, kHeight, kFocal};
        if (!shot.face) {
            std::fill(out, out + kWidth * kHeight, kBackground);
        } else {
            mesh_->render(cam, kRest, shot.pose, kBackground, out);
        }
        if (shot.second && other != nullptr) {
            // The other face further back beside this one: this one's pixels stay in front.
            std::vector<uint8_t> behind(std::size_t{kWidth} * kHeight);
            const head_pose there = shot.second_as_near ? head_pose{0, 0, 0, 260, 0, 0} : head_pose{0, -15, 0, -260, 20, 250};
            other->mesh().render(cam, kRest, there, kBackground, behind.data());
            for (std::size_t i = 0; i < behind.size(); ++i)
                if (out[i] == kBackground)
                    out[i] = behind[i];
        }
        if (shot.cover != Cover::none) {
            // A hand: a smooth, skin-grey patch across the face.
            const std::size_t top = shot.cover == Cover::eyes ? 19 : 33, bottom = shot.cover == Cover::eyes ? 29 : 8;
            const cv::Point2d l = project(shot.pose, 0), r = project(shot.pose, 16);
            const cv::Point2d t = project(shot.pose, top), b = project(shot.pose, bottom);
            const double eyes = std::hypot(l.x - r.x, l.y - r.y) * 0.45;
            const int x0 = static_cast<int>(std::min(l.x, r.x) - 0.3 * eyes), x1 = static_cast<int>(std::max(l.x, r.x) + 0.3 * eyes);
            const int y0 = static_cast<int>(t.y - (shot.cover == Cover::eyes ? 0.4 : 0.0) * eyes);
            const int y1 = static_cast<int>(b.y + (shot.cover == Cover::eyes ? 0.0 : 0.3) * eyes);
            for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
                for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x)
                    out[y * kWidth + x] = static_cast<uint8_t>(165 + 20 * std::sin((x - x0) * 0.05) - 0.1 * (y - y0));
        }
        ovx_face_render::add_noise(out, kWidth, kHeight, 2.0, seed);
    }

    Seen track(ovx_landmarks::LandmarkTracker& tracker, const uint8_t* frame) const {
        Seen s;
        blob_type blobs[3];
        s.tracked = tracker.process(frame, kWidth, kHeight, blobs);
        s.confidence = tracker.confidence();
        s.evidence = tracker.evidence();
        if (!s.tracked)
            return s;
        const cv::Matx33d flip(-1, 0, 0, 0, -1, 0, 0, 0, 1);
        const cv::Matx33d r = flip * tracker.pose().rotation();
        scene_angles(r, &s.pose);
        const cv::Vec3d centre = flip * (tracker.pose().rotation() * cv::Vec3d(hc_[0], hc_[1], hc_[2]) + tracker.pose().translation());
        s.pose.tx = centre[0] - kRest[0];
        s.pose.ty = centre[1] - kRest[1];
        s.pose.tz = centre[2] - kRest[2];
        return s;
    }

  private:
    reflector_model_type cap_{};
    point3 hc_{};
    std::unique_ptr<ovx_face_render::FaceMesh> mesh_;
};

struct Scene {
    const char* name;
    bool learning;
    std::function<std::vector<Shot>()> shots;
};

std::vector<Shot> rest(int n, Want want = Want::trusted) {
    return std::vector<Shot>(static_cast<std::size_t>(n), Shot{{}, true, Cover::none, false, want});
}

// The first frames of a scene: the face at rest, trusted once a few frames agree.
std::vector<Shot> start(int n = 15) {
    std::vector<Shot> s = rest(n);
    for (int i = 0; i < 6; ++i)
        s[static_cast<std::size_t>(i)].want = Want::any;
    return s;
}

void append(std::vector<Shot>* a, const std::vector<Shot>& b) { a->insert(a->end(), b.begin(), b.end()); }

// The face slides along x (or y) from rest to `reach` mm in `steps` frames; frames where the
// face is partly out (from `out_from` mm on) must not be trusted.
std::vector<Shot> slide(double reach, int steps, bool along_y, double out_from) {
    std::vector<Shot> s;
    for (int i = 1; i <= steps; ++i) {
        const double d = reach * i / steps;
        Shot shot;
        (along_y ? shot.pose.ty : shot.pose.tx) = d;
        shot.want = std::fabs(d) >= std::fabs(out_from) ? Want::untrusted : Want::any;
        s.push_back(shot);
    }
    return s;
}

std::vector<Shot> back_from(double reach, int steps, bool along_y, double out_from) {
    std::vector<Shot> s = slide(reach, steps, along_y, out_from);
    std::reverse(s.begin(), s.end());
    return s;
}

const Scene kScenes[] = {
    {"still", true, [] { return start(40); }},
    {"still, learning off", false, [] { return start(40); }},
    {"out to the right and gone", true,
     [] {
         auto s = start();
         append(&s, slide(520, 26, false, 360));
         for (int i = 0; i < 5; ++i)
             s.push_back({{}, false, Cover::none, false, Want::untrusted});
         return s;
     }},
    {"out through the top and back", true,
     [] {
         auto s = start();
         append(&s, slide(330, 16, true, 210));
         append(&s, back_from(330, 16, true, 210));
         append(&s, rest(12, Want::any));
         append(&s, rest(10));
         return s;
     }},
    {"out through the bottom and back", true,
     [] {
         auto s = start();
         append(&s, slide(-300, 15, true, -170));
         append(&s, back_from(-300, 15, true, -170));
         append(&s, rest(12, Want::any));
         append(&s, rest(10));
         return s;
     }},
    {"hand over the eyes", true,
     [] {
         auto s = start();
         for (int i = 0; i < 20; ++i)
             s.push_back({{}, true, Cover::eyes, false, Want::untrusted});
         append(&s, rest(10, Want::any));
         return s;
     }},
    {"hand over the mouth", true,
     [] {
         auto s = start();
         for (int i = 0; i < 20; ++i)
             s.push_back({{}, true, Cover::mouth, false, Want::any});
         append(&s, rest(10, Want::any));
         return s;
     }},
    {"second face beside", true,
     [] {
         auto s = start();
         for (int i = 0; i < 20; ++i)
             s.push_back({{}, true, Cover::none, true, Want::trusted});
         return s;
     }},
    {"back beside another face", true,
     [] {
         auto s = start();
         for (auto& shot : s)
             shot.second = shot.second_as_near = true;
         for (int i = 0; i < 15; ++i)
             s.push_back({{}, false, Cover::none, true, Want::untrusted, true});
         for (int i = 0; i < 12; ++i)
             s.push_back({{0, 10, 0, -60, 20, 0}, true, Cover::none, true, i < 8 ? Want::any : Want::trusted, true});
         return s;
     }},
    {"turned past reach", true,
     [] {
         auto s = start();
         for (double y : {10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 60.0, 60.0, 50.0, 40.0, 30.0, 20.0, 10.0, 0.0})
             s.push_back({{0, y, 0, 0, 0, 0}, true, Cover::none, false, y >= 50 ? Want::untrusted : Want::any});
         return s;
     }},
    {"moves within reach", true,
     [] {
         auto s = start();
         const head_pose ends[] = {{0, 30, 0, 0, 0, 0},  {0, -30, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0},  {-20, 0, 0, 0, 0, 0},
                                   {0, 0, 20, 0, 0, 0},  {0, 0, -20, 0, 0, 0}, {0, 0, 0, 50, 50, 0}, {0, 0, 0, -50, -50, 0},
                                   {0, 0, 0, 0, 0, 100}, {0, 0, 0, 0, 0, -100}, {10, 15, 10, 30, 0, 50}};
         for (const head_pose& p : ends)
             for (double t : {0.35, 0.7, 1.0, 1.0, 0.6, 0.25, 0.0})
                 s.push_back({{p.pitch * t, p.yaw * t, p.roll * t, p.tx * t, p.ty * t, p.tz * t},
                              true, Cover::none, false, Want::trusted});
         return s;
     }},
};

class LandmarkTrust : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        cv::setNumThreads(1);
        loaded_ = new ovx_landmarks::LandmarkTracker;
        std::string error;
        if (!loaded_->load(OVX_LANDMARK_DEFAULT_MODEL, OVIX_FACE_CASCADE, &error)) {
            failure_ = error;
            return;
        }
        for (const Photo& p : kPhotos) {
            auto stage = std::make_unique<Stage>();
            if (!stage->make(p, *loaded_, &failure_))
                return;
            stages_.push_back(std::move(stage));
        }
    }
    static void TearDownTestSuite() {
        stages_.clear();
        delete loaded_;
        loaded_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

    static std::vector<Seen> play(std::size_t face, const Scene& scene, const std::vector<Shot>& shots,
                                  double* nod = nullptr, bool* nod_settled = nullptr) {
        ovx_landmarks::LandmarkTracker tracker = *loaded_;
        const Stage& stage = *stages_[face];
        tracker.configure(kWidth, kHeight, 60.0, stage.cap());
        tracker.set_learning(scene.learning);
        const Stage* other = stages_[(face + 1) % stages_.size()].get();
        std::vector<uint8_t> frame(std::size_t{kWidth} * kHeight);
        std::vector<Seen> seen;
        for (std::size_t i = 0; i < shots.size(); ++i) {
            stage.render(shots[i], other, static_cast<unsigned>(i + 1), frame.data());
            seen.push_back(stage.track(tracker, frame.data()));
        }
        double settled_nod = 0.0;
        const bool settled = tracker.nod_settled(&settled_nod);
        if (nod != nullptr)
            *nod = settled_nod;
        if (nod_settled != nullptr)
            *nod_settled = settled;
        return seen;
    }

    static ovx_landmarks::LandmarkTracker* loaded_;
    static std::vector<std::unique_ptr<Stage>> stages_;
    static std::string failure_;
};

ovx_landmarks::LandmarkTracker* LandmarkTrust::loaded_ = nullptr;
std::vector<std::unique_ptr<Stage>> LandmarkTrust::stages_;
std::string LandmarkTrust::failure_;

// The poses as the pipeline sees them once recentred: from the tracker's pose of the face at
// rest (the mean of the first frames), since a face of other proportions than the one solved
// against reads a nod of some degrees while it looks into the camera.
constexpr std::size_t kReferenceFirst = 5, kReferenceLast = 15;
void relative_to_rest(std::vector<Seen>* seen) {
    head_pose ref{};
    for (std::size_t i = kReferenceFirst; i < kReferenceLast; ++i) {
        const head_pose& p = (*seen)[i].pose;
        ref.pitch += p.pitch / (kReferenceLast - kReferenceFirst);
        ref.yaw += p.yaw / (kReferenceLast - kReferenceFirst);
        ref.roll += p.roll / (kReferenceLast - kReferenceFirst);
        ref.tx += p.tx / (kReferenceLast - kReferenceFirst);
        ref.ty += p.ty / (kReferenceLast - kReferenceFirst);
        ref.tz += p.tz / (kReferenceLast - kReferenceFirst);
    }
    for (Seen& s : *seen) {
        s.pose.pitch -= ref.pitch;
        s.pose.yaw -= ref.yaw;
        s.pose.roll -= ref.roll;
        s.pose.tx -= ref.tx;
        s.pose.ty -= ref.ty;
        s.pose.tz -= ref.tz;
    }
}

// Within this of the truth a trusted pose is good (degrees, mm).
constexpr double kTrustedAngle = 4.0, kTrustedShift = 30.0;

TEST_F(LandmarkTrust, EveryFrameIsTrustedOnlyWhenItsPoseIsTheHeads) {
    for (std::size_t f = 0; f < stages_.size(); ++f)
        for (const Scene& scene : kScenes) {
            const std::vector<Shot> shots = scene.shots();
            std::vector<Seen> seen = play(f, scene, shots);
            relative_to_rest(&seen);
            const bool trace = std::getenv("OVIX_LANDMARK_TRACE") != nullptr;
            for (std::size_t i = 0; i < shots.size() && trace; ++i) {
            const Seen& s = seen[i];
            const head_pose& t = shots[i].pose;
            const auto& e = s.evidence;
            std::printf("%s/%s %3zu %c conf %.2f err %6.2f %6.2f %6.2f %7.1f %7.1f %7.1f | fit %.3f "
                        "margin %5.2f tex %d%d out %.2f jump %5.1f %6.1f ypr %5.1f %5.1f %5.1f miss %u\n",
                        kPhotos[f].name, scene.name, i, s.tracked ? 'T' : '-', s.confidence,
                        s.pose.pitch - t.pitch, s.pose.yaw - t.yaw, s.pose.roll - t.roll, s.pose.tx - t.tx,
                        s.pose.ty - t.ty, s.pose.tz - t.tz, e.fit_share, e.margin, e.matched, e.settled,
                        e.outliers, e.jump_deg, e.jump_mm, e.yaw, e.pitch, e.roll, e.missed_checks);
            }
            unsigned held = 0;
            for (std::size_t i = 0; i < shots.size(); ++i) {
                const Seen& s = seen[i];
                const bool trusted = s.tracked && s.confidence >= kTrusted;
                const head_pose& t = shots[i].pose;
                const std::string where = std::string(kPhotos[f].name) + ", " + scene.name + ", frame " + std::to_string(i);
                held += !trusted;
                if (shots[i].want == Want::untrusted) {
                    EXPECT_FALSE(trusted) << where << " (confidence " << s.confidence << ")";
                }
                if (shots[i].want == Want::trusted) {
                    EXPECT_TRUE(trusted) << where << " (confidence " << s.confidence << ")";
                }
                if (trusted) {
                    const double angle = std::max({std::fabs(s.pose.pitch - t.pitch), std::fabs(s.pose.yaw - t.yaw),
                                                   std::fabs(s.pose.roll - t.roll)});
                    const double shift = std::max({std::fabs(s.pose.tx - t.tx), std::fabs(s.pose.ty - t.ty),
                                                   std::fabs(s.pose.tz - t.tz)});
                    EXPECT_LT(angle, kTrustedAngle) << where << " trusted";
                    EXPECT_LT(shift, kTrustedShift) << where << " trusted";
                }
            }
            std::printf("%-10s %-32s frames %3zu held %3u\n", kPhotos[f].name, scene.name, shots.size(), held);
        }
}

// A still face with camera noise, learnt and not: every angle's spread under a tenth of a
// degree, and the first pose within that spread (or the tenth) of the still poses' median.
TEST_F(LandmarkTrust, AStillFaceHoldsStillFromItsFirstPose) {
    for (std::size_t f = 0; f < stages_.size(); ++f)
        for (const bool learning : {true, false}) {
            const Scene still{"still", learning, [] { return rest(40, Want::any); }};
            const std::vector<Seen> seen = play(f, still, still.shots());
            std::array<std::vector<double>, 3> angles;
            for (const Seen& s : seen) {
                ASSERT_TRUE(s.tracked) << kPhotos[f].name;
                angles[0].push_back(s.pose.pitch);
                angles[1].push_back(s.pose.yaw);
                angles[2].push_back(s.pose.roll);
            }
            for (int k = 0; k < 3; ++k) {
                std::vector<double> v = angles[k];
                const double mean = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
                double sq = 0.0;
                for (double x : v)
                    sq += (x - mean) * (x - mean);
                const double spread = std::sqrt(sq / v.size());
                std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
                const double first_off = angles[k].front() - v[v.size() / 2];
                std::printf("%-10s learning %-3s axis %d: std %.3f, first pose off %.3f deg\n", kPhotos[f].name,
                            learning ? "on" : "off", k, spread, first_off);
                EXPECT_LT(spread, 0.1) << kPhotos[f].name << " axis " << k << (learning ? " learnt" : "");
                EXPECT_LT(std::fabs(first_off), std::max(3 * spread, 0.1))
                    << kPhotos[f].name << " axis " << k << (learning ? " learnt" : "");
            }
        }
}

// The landmarks' own pose of a still face (the generic face, no texture): a face of other
// proportions than the generic one fits two poses some 15 degrees of pitch apart almost equally
// well, and must not hop between them with the camera's noise; and the first frame's landmarks
// (a search's) must give the pose the frames after it give.
TEST_F(LandmarkTrust, TheLandmarksPoseOfAStillFaceNeitherHopsNorStartsElsewhere) {
    for (std::size_t f = 0; f < stages_.size(); ++f) {
        ovx_landmarks::LandmarkTracker tracker = *loaded_;
        const Stage& stage = *stages_[f];
        tracker.configure(kWidth, kHeight, 60.0, stage.cap());
        tracker.set_learning(false);
        ovx_landmarks::HeadPose solver;
        solver.set_face(tracker.face());
        solver.set_camera(kWidth, kHeight, 60.0);
        std::vector<uint8_t> frame(std::size_t{kWidth} * kHeight);
        std::vector<double> pitch;
        for (unsigned i = 0; i < 90; ++i) {
            stage.render(Shot{}, nullptr, i + 1, frame.data());
            blob_type blobs[3];
            ASSERT_TRUE(tracker.process(frame.data(), kWidth, kHeight, blobs)) << kPhotos[f].name;
            ASSERT_TRUE(solver.solve(tracker.shape(), i > 0)) << kPhotos[f].name;
            head_pose p;
            scene_angles(cv::Matx33d(-1, 0, 0, 0, -1, 0, 0, 0, 1) * solver.rotation(), &p);
            pitch.push_back(p.pitch);
        }
        double hop = 0.0;
        for (std::size_t i = 1; i < pitch.size(); ++i)
            hop = std::max(hop, std::fabs(pitch[i] - pitch[i - 1]));
        std::vector<double> later(pitch.begin() + 1, pitch.end());
        std::nth_element(later.begin(), later.begin() + later.size() / 2, later.end());
        const double first_off = pitch.front() - later[later.size() / 2];
        const double mean = std::accumulate(later.begin(), later.end(), 0.0) / later.size();
        double sq = 0.0;
        for (double x : later)
            sq += (x - mean) * (x - mean);
        const double spread = std::sqrt(sq / later.size());
        std::printf("%-10s landmarks' pitch: std %.2f, largest step %.2f, first pose off %.2f deg\n", kPhotos[f].name,
                    spread, hop, first_off);
        // The landmarks waver by a degree or so with the noise; the other pose is 15 away.
        EXPECT_LT(hop, 6.0) << kPhotos[f].name;
        EXPECT_LT(std::fabs(first_off), 3.0 * spread) << kPhotos[f].name;
    }
}

// The confidence each kind of evidence gives on its own: the pipeline holds below 0.5.
TEST(LandmarkTrustOf, EachKindOfEvidenceCanWithholdTrust) {
    ovx_landmarks::Evidence good;
    good.fit_share = 0.02;
    good.margin = 1.0;
    good.matched = good.settled = true;
    struct Case {
        const char* name;
        void (*change)(ovx_landmarks::Evidence*);
        bool textured;
        bool trusted;
    };
    const Case cases[] = {
        {"a face in full view, matched", [](ovx_landmarks::Evidence*) {}, true, true},
        {"the generic face without a texture", [](ovx_landmarks::Evidence* e) { e->matched = false; }, false, true},
        {"landmarks off the rigid face", [](ovx_landmarks::Evidence* e) { e->fit_share = 0.13; }, true, false},
        {"a point at the frame's edge", [](ovx_landmarks::Evidence* e) { e->margin = 0.0; }, true, false},
        {"a point outside the frame", [](ovx_landmarks::Evidence* e) { e->margin = -0.1; }, true, false},
        // Denis at the top edge, every landmark 2 pixels inside: a face in full view.
        {"the points 0.02 eye distances inside", [](ovx_landmarks::Evidence* e) { e->margin = 0.02; }, true, true},
        {"the texture refused", [](ovx_landmarks::Evidence* e) { e->matched = false; }, true, false},
        {"the texture matched on its grey levels only", [](ovx_landmarks::Evidence* e) { e->detail_refused = true; },
         true, false},
        {"a fifth of the texture off", [](ovx_landmarks::Evidence* e) { e->outliers = 0.2; }, true, false},
        {"a jump off the motion", [](ovx_landmarks::Evidence* e) { e->jump_deg = 45.0; }, true, false},
        {"a jump in depth", [](ovx_landmarks::Evidence* e) { e->jump_mm = 300.0; }, true, false},
        {"turned 50 degrees", [](ovx_landmarks::Evidence* e) { e->yaw = -50.0; }, true, false},
        {"nodded 40 degrees", [](ovx_landmarks::Evidence* e) { e->pitch = 40.0; }, true, false},
        {"tilted 45 degrees", [](ovx_landmarks::Evidence* e) { e->roll = 45.0; }, true, false},
        {"the cascade missed twice", [](ovx_landmarks::Evidence* e) { e->missed_checks = 2; }, true, false},
        {"turned 30 degrees, within reach", [](ovx_landmarks::Evidence* e) { e->yaw = 30.0; }, true, true},
    };
    for (const Case& c : cases) {
        ovx_landmarks::Evidence e = good;
        c.change(&e);
        EXPECT_EQ(ovx_landmarks::trust_of(e, c.textured) >= kTrusted, c.trusted) << c.name;
    }
}

// The cascade tracker (libft) on the user, then on another face as near beside once the user has
// left, then on the user back where they were: the user's face is taken again as soon as it is
// back. (The cascade alone cannot tell the other face from the user's that moved there: it is
// not trusted for its first frames only.)
TEST_F(LandmarkTrust, TheCascadeTrackerTakesTheUsersFaceBack) {
    for (std::size_t f = 0; f < stages_.size(); ++f) {
        const Stage& stage = *stages_[f];
        ovx_face::FaceTracker tracker;
        ASSERT_TRUE(tracker.load(OVIX_FACE_CASCADE));
        tracker.configure({});
        std::vector<uint8_t> frame(std::size_t{kWidth} * kHeight);
        const Stage* other = stages_[(f + 1) % stages_.size()].get();
        std::vector<Shot> shots = start();
        for (int i = 0; i < 15; ++i)
            shots.push_back({{}, false, Cover::none, true, i < 2 ? Want::untrusted : Want::any, true});
        for (int i = 0; i < 15; ++i)
            shots.push_back({{0, 10, 0, -60, 20, 0}, true, Cover::none, true, i < 4 ? Want::any : Want::trusted, true});
        for (std::size_t i = 0; i < shots.size(); ++i) {
            stage.render(shots[i], other, static_cast<unsigned>(i + 1), frame.data());
            ovx_face::FaceBox box;
            const bool found = tracker.detect(frame.data(), kWidth, kHeight, &box);
            const bool trusted = found && tracker.confidence() >= kTrusted;
            const std::string where = std::string(kPhotos[f].name) + ", frame " + std::to_string(i);
            if (shots[i].want == Want::untrusted) {
                EXPECT_FALSE(trusted) << where;
            }
            if (shots[i].want == Want::trusted) {
                ASSERT_TRUE(trusted) << where;
                const cv::Point2d nose = stage.project(shots[i].pose, 30);
                EXPECT_LT(std::hypot(box.cx - nose.x, box.cy - nose.y), 0.25 * box.w) << where << ": not the user's face";
            }
        }
    }
}

// A face learnt while it looks into the camera, then still views nodded and turned: they must
// leave it as learnt, agreeing it looked into the camera or, where the predictor misplaces the
// landmarks of the turned views so that they fit no face, settling nothing.
TEST_F(LandmarkTrust, ViewsOfAFaceLearntLookingIntoTheCameraLeaveItsNod) {
    const Scene views{"views", true, [] {
                          auto s = start();
                          for (const head_pose& v : {head_pose{15, 0, 0, 0, 0, 0}, head_pose{-15, 0, 0, 0, 0, 0},
                                                     head_pose{0, 18, 0, 0, 0, 0}})
                              for (double t : {0.5, 1.0, 1.0, 1.0, 0.5, 0.0, 0.0})
                                  s.push_back({{v.pitch * t, v.yaw * t, 0, 0, 0, 0}});
                          return s;
                      }};
    for (std::size_t f = 0; f < stages_.size(); ++f) {
        double nod = 0.0;
        bool settled = false;
        play(f, views, views.shots(), &nod, &settled);
        std::printf("%-10s nod %s %.1f\n", kPhotos[f].name, settled ? "settled at" : "not settled,", nod);
        EXPECT_EQ(nod, 0.0) << kPhotos[f].name;
    }
}

} // namespace
