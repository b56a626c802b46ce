// The face trackers judged on several real faces, end to end. Each program run takes one
// photograph's face (OVIX_FACES_FACE: astronaut, jesper or denis) under one light
// (OVIX_FACES_LIGHT: unlit, or side for a lamp to one side), and plays every case of the table
// through the whole pipeline, configured by the `ovix` program as a user configures it, one run
// of the driver per case. The second face of the cases is the next photograph's.
//
// The suites: Landmarks (Model-type Face-landmarks, six axes) and Cascade (Model-type Face, the
// face's position). Each case prints its figures; the program ends with a table of them all.
// OVIX_FACES_SNAPSHOTS=DIR writes every sixth frame of every case there as PNG;
// OVIX_FACES_TRACE=1 prints every frame's truth and published pose; OVIX_FACES_CSV=FILE
// appends every case's figures to FILE as comma-separated lines.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "testing/face_render/photo_face.h"
#include "testing/support/temp_home.h"
#include "tests/faces/face_judge.h"
#include "tests/faces/face_run.h"

namespace {

using namespace ovx_faces;
using ovx_face_render::FaceMesh;

std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : fallback;
}

// Every bound a case's figures miss, in words.
std::vector<std::string> shortfalls(const Figures& f, bool cascade, const Bounds& bounds) {
    std::vector<std::string> missed;
    auto count = [&missed](std::size_t n, const std::string& what) {
        if (n != 0)
            missed.push_back(std::to_string(n) + " " + what);
    };
    if (cascade) {
        count(f.beyond, "frames whose face is not the user's while the user's is in the frame");
    } else {
        count(f.beyond, "published poses off by more than 3 degrees or 15 mm");
        count(f.regains_off, "first poses after a hold or a loss off by more than 3 degrees or 15 mm");
        count(f.stray, "poses published while the user's face was out of the frame");
    }
    count(f.untracked_late, "frames of a face in full view not tracked, past the first " +
                                std::to_string(bounds.settle_frames) + " after it came into full view");
    if (f.still) {
        for (int k = 0; k < 3; ++k)
            if (!(f.still_std[k] < bounds.still_degrees))
                missed.push_back("standard deviation of axis " + std::to_string(k) + " is " +
                                 std::to_string(f.still_std[k]) + " degrees");
        if (!f.first_in_spread)
            missed.push_back("the first pose lies outside the still poses' spread");
    }
    return missed;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "; ") + p;
    return out;
}

// OVIX_FACES_NOT_YET: the cases ("tracker/face/light/case", separated by blanks) that are known
// not to meet their bounds yet.
bool not_yet(const std::string& id) {
    const std::string list = " " + env("OVIX_FACES_NOT_YET", "") + " ";
    return list.find(" " + id + " ") != std::string::npos;
}

// What every case of a program shares: the private HOME with the configuration, the meshes.
struct Program {
    std::string face = env("OVIX_FACES_FACE", "astronaut");
    std::string light = env("OVIX_FACES_LIGHT", "unlit");
    ovx_test::TempHome home;
    std::unique_ptr<FaceMesh> user, other;
    std::unique_ptr<Stage> stage;
    std::string failure;
    std::vector<std::string> summary;

    explicit Program(const std::string& model) {
        // One thread, as the drivers run OpenCV: one core is what the figures are for.
        cv::setNumThreads(1);
        const auto& faces = ovx_face_render::photo_faces();
        const ovx_face_render::PhotoFace* mine = ovx_face_render::find_photo_face(face);
        if (mine == nullptr) {
            failure = "no face named '" + face + "' (OVIX_FACES_FACE)";
            return;
        }
        if (light != "unlit" && light != "side") {
            failure = "no light named '" + light + "' (OVIX_FACES_LIGHT: unlit or side)";
            return;
        }
        const auto next = faces.begin() + ((mine - faces.data()) + 1) % static_cast<long>(faces.size());
        user = ovx_face_render::make_photo_mesh(*mine, OVIX_FACE_CASCADE, &failure);
        if (user)
            other = ovx_face_render::make_photo_mesh(*next, OVIX_FACE_CASCADE, &failure);
        if (!user || !other)
            return;
        if (light == "side") {
            user->set_light(kLamp, kAmbient);
            other->set_light(kLamp, kAmbient);
        }
        stage = std::make_unique<Stage>(*user, *other);
        failure = configure_with_ovix(model);
    }

    void run(const Case& c, const char* tracker, bool cascade) {
        ASSERT_TRUE(failure.empty()) << failure;
        std::vector<View> views;
        for (const Shot& s : c.shots)
            views.push_back(stage->view(s));
        const std::string dir = env("OVIX_FACES_SNAPSHOTS", "");
        const std::string prefix = dir.empty() ? "" : dir + "/" + tracker + "-" + face + "-" + light + "-" + c.name;
        std::vector<Record> records;
        std::string log, why;
        ASSERT_TRUE(play(*stage, c, prefix, &records, &log, &why)) << why;
        // The model the user's file names picks the driver.
        const std::string library = cascade ? "Loading library 'libft'\n" : "Loading library 'libftlm'\n";
        EXPECT_NE(log.find(library), std::string::npos) << log;
        if (!env("OVIX_FACES_TRACE", "").empty())
            for (std::size_t i = 0; i < records.size(); ++i) {
                const pose_t& p = records[i].pose;
                const Shot& s = c.shots[i];
                std::printf("%s %3zu %s%s%s truth %6.1f %6.1f %6.1f %6.0f %6.0f %6.0f  out %7.2f %7.2f %7.2f %7.1f %7.1f %7.1f"
                            "  blob %6.1f %6.1f  confidence %5.2f\n",
                            c.name.c_str(), i + 1, records[i].fresh ? "new " : "old ", p.held ? "held " : "     ",
                            views[i].user_in_full_view ? "view" : "    ", s.user.pitch, s.user.yaw, s.user.roll,
                            s.user.tx, s.user.ty, s.user.tz, p.pitch, p.yaw, p.roll, p.tx, p.ty, p.tz,
                            records[i].blobs > 0 ? records[i].blob.x : 0.0f, records[i].blobs > 0 ? records[i].blob.y : 0.0f,
                            static_cast<double>(records[i].confidence));
            }
        const Bounds bounds;
        const Figures f = cascade ? judge_cascade(c, views, records, bounds) : judge_landmarks(c, views, records, bounds);
        const std::string title = std::string(tracker) + " | " + face + " | " + light + " | " + c.name;
        std::printf("%s", figures_block(title, f, cascade).c_str());
        std::fflush(stdout);
        const std::vector<std::string> missed = shortfalls(f, cascade, bounds);
        const std::string id = std::string(tracker) + "/" + face + "/" + light + "/" + c.name;
        if (not_yet(id)) {
            // A case the tracker is known not to pass yet is shown as skipped, with what it
            // missed, so it is neither passed nor forgotten.
            if (!missed.empty()) {
                summary.push_back(summary_line(face, light, tracker, c.name, f, cascade, false));
                append_csv(csv_line(face, light, tracker, c.name, f, cascade, false));
                GTEST_SKIP() << id << " does not meet its bounds yet (OVIX_FACES_NOT_YET): " << join(missed);
            }
            std::printf("%s meets its bounds now: take it off OVIX_FACES_NOT_YET\n", id.c_str());
        }
        for (const std::string& m : missed)
            ADD_FAILURE() << m;
        const bool passed = !testing::Test::HasFailure();
        summary.push_back(summary_line(face, light, tracker, c.name, f, cascade, passed));
        append_csv(csv_line(face, light, tracker, c.name, f, cascade, passed));
    }

    // Programs run side by side append to the same file: each line is one write.
    static void append_csv(const std::string& line) {
        const std::string path = env("OVIX_FACES_CSV", "");
        if (path.empty())
            return;
        const bool fresh = access(path.c_str(), F_OK) != 0;
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const std::string text = (fresh ? csv_header() : std::string()) + line;
        (void)!write(fd, text.data(), text.size());
        close(fd);
    }

    void print_summary() const {
        std::printf("\n==== faces: %s, %s\n%s", face.c_str(), light.c_str(), summary_header().c_str());
        for (const std::string& line : summary)
            std::printf("%s", line.c_str());
        std::printf("(poses: published poses judged; beyond: off by more than 3 deg / 15 mm (cascade: not on the "
                    "user's face); untracked: frames in full view without the user's pose (those past the settling "
                    "frames); regain: first poses after a loss off / all)\n");
    }
};

const std::vector<Case>& landmark_table() {
    static const std::vector<Case> cases = landmark_cases();
    return cases;
}

const std::vector<Case>& cascade_table() {
    static const std::vector<Case> cases = cascade_cases();
    return cases;
}

std::string landmark_case_name(const testing::TestParamInfo<std::size_t>& info) {
    return landmark_table()[info.param].name;
}

std::string cascade_case_name(const testing::TestParamInfo<std::size_t>& info) {
    return cascade_table()[info.param].name;
}

std::vector<std::size_t> indices(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

class Landmarks : public testing::TestWithParam<std::size_t> {
  protected:
    static void SetUpTestSuite() { program_ = new Program("face-landmarks"); }
    static void TearDownTestSuite() {
        program_->print_summary();
        delete program_;
        program_ = nullptr;
    }
    static Program* program_;
};
Program* Landmarks::program_ = nullptr;

TEST_P(Landmarks, Case) { program_->run(landmark_table()[GetParam()], "landmarks", false); }

INSTANTIATE_TEST_SUITE_P(Faces, Landmarks, testing::ValuesIn(indices(landmark_table().size())),
                         landmark_case_name);

class Cascade : public testing::TestWithParam<std::size_t> {
  protected:
    static void SetUpTestSuite() { program_ = new Program("face"); }
    static void TearDownTestSuite() {
        program_->print_summary();
        delete program_;
        program_ = nullptr;
    }
    static Program* program_;
};
Program* Cascade::program_ = nullptr;

TEST_P(Cascade, Case) { program_->run(cascade_table()[GetParam()], "cascade", true); }

INSTANTIATE_TEST_SUITE_P(Faces, Cascade, testing::ValuesIn(indices(cascade_table().size())),
                         cascade_case_name);

} // namespace

// A program whose cases skipped (known not to meet their bounds yet) ends with the status CTest
// counts as skipped, so the entry shows as not run rather than passed.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return 77;
    return result;
}
