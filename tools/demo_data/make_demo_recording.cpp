// Writes the demo's recordings: a cap resting for a second, then moving through the known test
// trajectory, as two cameras would deliver it:
//   <base>.testcam   a script of the scripted test camera (640 x 480, 60 frames a second);
//   <base>_tir3      with the TrackIR replay: a stimuli file of a TrackIR 3 for the replay
//                    transport, and <base>.truth beside it.
// The truth, the pose each frame shows, is given by comment lines
//   # truth <frame> <pitch> <yaw> <roll> <tx> <ty> <tz>
// (degrees and mm, relative to the resting pose), in the test camera's script itself and in the
// .truth file. A recentre made while the head rests gives the reference the truth refers to.
//
//   make_demo_recording <output base> [seconds]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"
#ifdef OVIX_DEMO_TIR
#include "drivers/tir/replay/stimuli_writer.h"
#endif

namespace {

constexpr double rate = 60.0;

std::vector<ovx_scene::head_pose> path(double seconds) {
    std::vector<ovx_scene::head_pose> poses(static_cast<size_t>(rate)); // at rest
    const unsigned moving = static_cast<unsigned>(seconds * rate);
    for (unsigned n = 0; n < moving; ++n)
        poses.push_back(ovx_scene::trajectory_frame(n, rate));
    return poses;
}

void truth_line(std::ostream& out, size_t n, const ovx_scene::head_pose& p) {
    out << "# truth " << n << ' ' << p.pitch << ' ' << p.yaw << ' ' << p.roll << ' ' << p.tx << ' ' << p.ty
        << ' ' << p.tz << '\n';
}

bool write_testcam(const std::string& file, const std::vector<ovx_scene::head_pose>& poses) {
    ovx_scene::scene s;
    s.model = ovx_scene::default_cap();
    // The head centre sits well below the cap's points: lower it so the whole cap stays in
    // view of the camera's narrow lens along the path.
    s.reference.center = {0.0, -120.0, 900.0};
    std::ofstream out(file);
    out.precision(9);
    out << "# ovix demo recording: Cap-X 130, Cap-Y 80, Cap-Z 100, Head-Y 160, Head-Z 50 mm\n";
    out << "interval " << static_cast<unsigned>(1e6 / rate) << '\n';
    for (size_t n = 0; n < poses.size(); ++n) {
        ovx_scene::projection pr = ovx_scene::project(s, poses[n]);
        if (!pr.visible) {
            std::fprintf(stderr, "frame %zu leaves the camera's view\n", n);
            return false;
        }
        truth_line(out, n, poses[n]);
        out << "frame " << s.camera.width << ' ' << s.camera.height;
        for (unsigned i = 0; i < pr.count; ++i)
            out << ' ' << pr.blobs[i].x << ' ' << pr.blobs[i].y << ' ' << pr.blobs[i].score;
        out << '\n';
    }
    out.close();
    return static_cast<bool>(out);
}

#ifdef OVIX_DEMO_TIR
bool write_tir(const std::string& base, const std::vector<ovx_scene::head_pose>& poses) {
    const dev_found model = TIR3;
    const ovx::replay::geometry g = ovx::replay::model_geometry(model);
    ovx_scene::scene s;
    // The TrackIR 3's own lens, 33 degrees across its 440 columns (focal length 742 of them),
    // which its driver reports and the core scales from; the cap stands where it fits the
    // small image.
    s.camera = ovx_scene::lens(g.width, g.height, 33.0);
    s.model = ovx_scene::default_cap();
    s.reference.center = {0.0, -160.0, s.camera.focal};
    std::vector<std::vector<ovx::replay::spot>> frames;
    std::ofstream truth(base + ".truth");
    truth.precision(9);
    // The replay delivers one frame per 10 ms transfer.
    truth << "# ovix demo recording's truth, frame by frame\ninterval 10000\n";
    for (size_t n = 0; n < poses.size(); ++n) {
        ovx_scene::projection pr = ovx_scene::project(s, poses[n]);
        if (!pr.visible) {
            std::fprintf(stderr, "frame %zu leaves the TrackIR's view\n", n);
            return false;
        }
        std::vector<ovx::replay::spot> spots;
        for (unsigned i = 0; i < pr.count; ++i)
            spots.push_back({pr.blobs[i].x, pr.blobs[i].y, 3.5, 255});
        frames.push_back(spots);
        truth_line(truth, n, poses[n]);
    }
    truth.close();
    return truth && ovx::replay::write_stimuli(base + ovx::replay::stimuli_suffix(model), model, frames);
}
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <output base> [seconds]\n", argv[0]);
        return 2;
    }
    const std::string base = argv[1];
    const auto poses = path(argc == 3 ? std::atof(argv[2]) : 6.0);
    if (!write_testcam(base + ".testcam", poses))
        return 1;
#ifdef OVIX_DEMO_TIR
    if (!write_tir(base, poses))
        return 1;
#endif
    return 0;
}
