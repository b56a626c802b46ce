/*
 * Sets up fake cameras and settings for the webcam tests, runs the capture layer on a thread and
 * reads back its frames and log. A test usually adds cameras, writes the configuration, starts a
 * run, waits for frames and ends the run before checking them. Frames arrive on the tracking
 * thread through a static callback, which finds the run by a global pointer and stores them under
 * a mutex. The test thread polls that list and an atomic flag for the end of the run.
 */
#include "tests/webcam/webcam_env.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "core/prefs/prefs.h"
#include "testing/support/deadline.h"

namespace wc_test {
namespace {

// Made before main: the log of the whole program, driver libraries included, goes to a
// directory of its own, where the tests read it.
const ovx_test::PrivateLogDir private_log("webcam-test");

} // namespace

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    // Every deadline of these tests is written for a plain build; sanitizers stretch it.
    const auto end = std::chrono::steady_clock::now() + ovx_test::deadline(timeout);
    while (!pred()) {
        // Asks once more after the deadline, since the condition may have come true during the
        // last sleep.
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

DeviceDir::DeviceDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ovix-v4l-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    if (mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    setenv("OVIX_V4L_DEV_DIR", dir_.c_str(), 1);
}

DeviceDir::~DeviceDir() {
    unsetenv("OVIX_V4L_DEV_DIR");
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void DeviceDir::add_plain_file(const std::string& node) const { ovx_test::write_file(path(node), ""); }

// Enumerating such a camera gives 12 records: six formats, one size, two intervals.
int DeviceDir::add_camera(const std::string& node, const std::string& card, uint32_t caps) const {
    const int cam = fakev4l2_add_camera(path(node).c_str(), card.c_str(), caps);
    for (const char* code : {"YUYV", "YU12", "YV12", "RGB3", "BGR3", "GREY"}) {
        const int fmt = fakev4l2_add_format(cam, fourcc_of(code), code);
        const int size = fakev4l2_add_discrete_size(cam, fmt, 640, 480);
        fakev4l2_add_discrete_interval(cam, fmt, size, 1, 30);
        fakev4l2_add_discrete_interval(cam, fmt, size, 1, 25);
    }
    return cam;
}

int DeviceDir::add_bare_camera(const std::string& node, const std::string& card) const {
    return fakev4l2_add_camera(path(node).c_str(), card.c_str(), kStreamingCapture);
}

std::string WebcamConfig::text() const {
    std::ostringstream s;
    // The global lines must come before the [Webcam] header and the extra ones after it, or they
    // would land in the wrong section.
    s << "[Global]\nInput = \"Webcam\"\n" << global << "\n[Webcam]\n"
      << "Capture-device = \"" << device << "\"\n"
      << "Capture-device-id = \"" << id << "\"\n";
    if (!pixfmt.empty())
        s << "Pixel-format = \"" << pixfmt << "\"\n";
    s << "Resolution = \"" << resolution << "\"\n"
      << "Fps = \"" << fps << "\"\n"
      << "Threshold = \"" << threshold << "\"\n"
      << "Min-blob = \"" << min_blob << "\"\n"
      << "Max-blob = \"" << max_blob << "\"\n"
      << "Upside-down = \"" << (flip ? "Yes" : "No") << "\"\n"
      << extra;
    return s.str();
}

namespace {
// The frame callback gets no pointer to its run, so it looks here.
CaptureRun* current_run = nullptr;
} // namespace

CaptureRun::CaptureRun(cal_device_category_type category, const std::string& id, Hook hook)
    : hook_(std::move(hook)) {
    ccb_.device.category = category;
    ccb_.device.device_id = strdup(id.c_str());
    // Set before the thread starts, so the first frame already finds its run.
    current_run = this;
    thread_ = std::thread([this] {
        // The result is stored before the flag, so whoever sees done() true reads the final
        // result; until then it is -2.
        result_ = ovx_int_cal_run(&ccb_, &CaptureRun::on_frame);
        done_ = true;
    });
}

CaptureRun::~CaptureRun() {
    if (!done_)
        finish();
    if (thread_.joinable())
        thread_.join();
    // Cleared only after the join, because on_frame still uses it while the thread runs.
    current_run = nullptr;
    free(ccb_.device.device_id);
}

int CaptureRun::on_frame(camera_control_block* ccb, frame_type* f) {
    (void)ccb;
    CaptureRun* run = current_run;
    FrameRecord r;
    r.counter = f->counter;
    r.width = f->width;
    r.height = f->height;
    r.num_blobs = f->bloblist.num_blobs;
    // Keeps at most three blobs, while num_blobs holds the full count: with five found it says 5
    // and three are stored.
    for (unsigned i = 0; i < std::min(3u, f->bloblist.num_blobs); ++i)
        r.blobs[i] = f->bloblist.blobs[i];
    {
        // The lock ends before the hook is called, so a hook may call frames() or frame_count()
        // without a deadlock.
        std::lock_guard lock(run->mx_);
        run->frames_.push_back(r);
    }
    if (run->hook_)
        run->hook_(r);
    return 0;
}

bool CaptureRun::wait_frames(unsigned n, std::chrono::milliseconds timeout) const {
    // A run that ends early stops the wait at once; the count then decides, so 3 frames of 5 give
    // false.
    return wait_until([&] { return frame_count() >= n || done_; }, timeout) && frame_count() >= n;
}

bool CaptureRun::wait_state(ovx_state_type state, std::chrono::milliseconds timeout) const {
    return wait_until([&] { return ovx_int_cal_get_state() == state; }, timeout);
}

// On a timeout the thread keeps running and is left to finish() or the destructor. After a
// successful join() or finish() there is no thread left to join, so don't call this again.
bool CaptureRun::join(std::chrono::milliseconds timeout) {
    if (!wait_until([&] { return done_.load(); }, timeout))
        return false;
    thread_.join();
    return true;
}

bool CaptureRun::finish(std::chrono::milliseconds timeout) {
    // The run may not have loaded the driver yet; repeat until the shutdown reaches it.
    const bool ended = wait_until(
        [&] {
            if (!done_)
                ovx_int_cal_shutdown();
            return done_.load();
        },
        timeout);
    if (ended && thread_.joinable())
        thread_.join();
    return ended;
}

std::vector<FrameRecord> CaptureRun::frames() const {
    // Returns a copy made under the lock, since the tracking thread may still be adding frames.
    std::lock_guard lock(mx_);
    return frames_;
}

unsigned CaptureRun::frame_count() const {
    std::lock_guard lock(mx_);
    return static_cast<unsigned>(frames_.size());
}

WebcamTest::WebcamTest() { fakev4l2_reset(); }

WebcamTest::~WebcamTest() { fakev4l2_reset(); }

void WebcamTest::configure(const WebcamConfig& config) {
    home_.write_config(config.text());
    // ASSERT_TRUE leaves only this function; the calling test goes on after a failure.
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
}

bool WebcamTest::logged(const std::string& line) const { return log_index(line) >= 0; }

long WebcamTest::log_index(const std::string& line) const {
    const std::string text = log_.text();
    // Matches right after the bracketed prefix of a log line. The text may be just the start of a
    // message; a closing line end makes it match to the end.
    const auto pos = text.find("] " + line);
    return pos == std::string::npos ? -1 : static_cast<long>(pos);
}

std::size_t WebcamTest::count_lines_starting(const std::string& prefix) const {
    const std::string text = log_.text();
    const std::string needle = "] " + prefix;
    std::size_t n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

std::vector<std::string> WebcamTest::log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(log_.text());
    for (std::string line; std::getline(in, line);) {
        // Cuts at the first bracket and space; a line without them is kept whole.
        const auto end = line.find("] ");
        lines.push_back((end == std::string::npos ? line : line.substr(end + 2)) + "\n");
    }
    return lines;
}

} // namespace wc_test
