// Finding the configured camera: card-name prefixes, skipped devices, directory order.
#include <dirent.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/webcam/webcam_env.h"

namespace {

using namespace wc_test;

// Checks which device node the webcam driver picks for a configured id. Each table case fills a
// directory with fake cameras and plain files, works out from the real directory order which node
// should win, then runs the capture and compares the result with the log and the fakes' request
// counts. Where no node should match, the run has to end by itself with -1; otherwise it must
// reach RUNNING before it is stopped. The tests after the table use one device or a missing
// directory, so their log lines do not hang on directory order.
struct Node {
    std::string name;
    std::string card;             // empty: a plain file, no camera
    uint32_t caps = kStreamingCapture;
    int open_error = 0;
    bool matches = false;         // the configured id should select it
};

struct SearchCase {
    const char* name;
    std::string id;
    std::vector<Node> nodes;
};

class WebcamSearch : public WebcamTest, public ::testing::WithParamInterface<SearchCase> {
  protected:
    // The entries in the order the driver reads them.
    std::vector<std::string> directory_order() const {
        // readdir promises no sorted order, so the winner cannot be told from the node names
        // alone; it has to be read from the directory itself.
        std::vector<std::string> names;
        DIR* d = opendir(devices_.dir().c_str());
        // If opendir failed, the loop ends at once and the list stays empty, without handing
        // readdir a null pointer.
        while (const dirent* e = d == nullptr ? nullptr : readdir(d))
            names.emplace_back(e->d_name);
        if (d != nullptr)
            closedir(d);
        return names;
    }
};

TEST_P(WebcamSearch, OpensTheFirstMatchingStreamingCamera) {
    const SearchCase& c = GetParam();
    std::vector<int> cams;
    for (const Node& n : c.nodes) {
        if (n.card.empty()) {
            devices_.add_plain_file(n.name);
            // The -1 keeps cams in step with c.nodes, so that index i means the same node in both
            // when the requests are checked below.
            cams.push_back(-1);
            continue;
        }
        const int cam = devices_.add_camera(n.name, n.card, n.caps);
        fakev4l2_set_open_error(cam, n.open_error);
        cams.push_back(cam);
    }
    // The outer loop follows the directory, not the table, and the first hit sticks. If readdir
    // gave video2, video0, video1 with all three marked as matching, expected would be video2. It
    // stays empty when no node is marked.
    std::string expected;
    for (const std::string& entry : directory_order())
        for (const Node& n : c.nodes)
            if (expected.empty() && n.matches && n.name == entry)
                expected = n.name;

    WebcamConfig cfg;
    cfg.id = c.id;
    configure(cfg);
    CaptureRun run(webcam, c.id);
    if (expected.empty()) {
        ASSERT_TRUE(run.join());
        EXPECT_EQ(run.result(), -1);
        EXPECT_TRUE(logged("Couldn't open webcam dev file!\n"));
        EXPECT_FALSE(logged("Found webcam '"));
    } else {
        ASSERT_TRUE(run.wait_state(RUNNING));
        EXPECT_TRUE(logged("Found webcam '" + expected + "' (" + devices_.path(expected) + ")\n"));
        EXPECT_EQ(count_lines_starting("Found webcam '"), 1u);
        ASSERT_TRUE(run.finish());
    }
    // Entries not named video* are never even asked who they are.
    for (size_t i = 0; i < c.nodes.size(); ++i) {
        // rfind with position 0 can only match at the start, so this is a prefix test: media0 and
        // v4l-subdev0 are checked, video0 is not.
        if (cams[i] >= 0 && c.nodes[i].name.rfind("video", 0) != 0) {
            EXPECT_EQ(fakev4l2_request_count(cams[i], VIDIOC_QUERYCAP), 0u) << c.nodes[i].name;
        }
    }
    // Holds on both paths: devices opened for a look and passed over must be closed again, as must
    // the chosen one.
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
}

// Fields left out of a node take their defaults: streaming capture, no open error, not a match. So
// {"video0", "UVC"} expects the search to fail. The case names become part of the test names, so
// they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebcamSearch,
    ::testing::Values(
        SearchCase{"LeadingBlanksAndCaseIgnored", "uvc",
                   {{"video0", "  UVC Camera (046d:0825)", kStreamingCapture, 0, true}}},
        SearchCase{"LeadingTabsIgnored", "LOGITECH",
                   {{"video0", "\tLogitech QuickCam", kStreamingCapture, 0, true}}},
        SearchCase{"IdLongerThanCardMatchesNothing", "uvc camera", {{"video0", "UVC"}}},
        SearchCase{"IdMustBeAPrefix", "camera", {{"video0", "UVC Camera"}}},
        SearchCase{"CaptureWithoutStreamingSkipped", "uvc",
                   {{"video0", "UVC still", V4L2_CAP_VIDEO_CAPTURE},
                    {"video1", "UVC output", V4L2_CAP_STREAMING},
                    {"video2", "UVC streaming", kStreamingCapture, 0, true}}},
        SearchCase{"OnlyVideoEntriesAreTried", "uvc",
                   {{"media0", "UVC Camera"}, {"v4l-subdev0", "UVC Camera"}}},
        SearchCase{"UnopenableDeviceSkipped", "uvc",
                   {{"video0", "UVC locked", kStreamingCapture, EACCES},
                    {"video1", "UVC free", kStreamingCapture, 0, true}}},
        SearchCase{"PlainFileSkipped", "uvc",
                   {{"video7", ""}, {"video1", "UVC Camera", kStreamingCapture, 0, true}}},
        SearchCase{"FirstMatchInDirectoryOrderWins", "uvc",
                   {{"video0", "UVC A", kStreamingCapture, 0, true},
                    {"video1", "UVC B", kStreamingCapture, 0, true},
                    {"video2", "UVC C", kStreamingCapture, 0, true}}}),
    [](const auto& p) { return std::string(p.param.name); });

// Single-device cases, where the device is surely visited, for the lines the search logs.
TEST_F(WebcamTest, SearchLogsEveryDeviceItLooksAt) {
    devices_.add_camera("video0", "UVC still", V4L2_CAP_VIDEO_CAPTURE);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.join());
    EXPECT_TRUE(logged("  Found V4L2 webcam: 'UVC still'\n"));
    EXPECT_TRUE(logged("  Found V4L2 webcam but it doesn't support streaming:-(\n"));
    EXPECT_TRUE(logged("Couldn't open webcam dev file!\n"));
    EXPECT_TRUE(logged("Problem initializing tracker!\n"));
}

TEST_F(WebcamTest, SearchLogsADeviceItCannotOpen) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_set_open_error(cam, EACCES);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.join());
    EXPECT_TRUE(logged("Can't open file '" + devices_.path("video0") + "'!\n"));
    EXPECT_EQ(run.result(), -1);
}

TEST_F(WebcamTest, MissingDeviceDirectoryIsReported) {
    // Declared before run, so it is destroyed after it and outlives the whole search.
    ovx_test::ScopedEnv dir("OVIX_V4L_DEV_DIR", "/nonexistent/ovix-devices");
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.join());
    EXPECT_TRUE(logged("Can't open /dev for reading!\n"));
    EXPECT_TRUE(logged("Couldn't open webcam dev file!\n"));
    EXPECT_EQ(run.result(), -1);
}

} // namespace
