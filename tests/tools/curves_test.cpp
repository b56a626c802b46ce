// `ovix curves`: the plot a user gets, decoded back from the PNG.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <sys/stat.h>

#include "testing/support/temp_home.h"
#include "tests/tools/run_tool.h"

namespace {

using namespace ovx_tools_test;

// If the PNG cannot be read, the sizes stay 0 and data stays empty, so the size checks fail and
// loops bounded by the height do not run.
struct Pixels {
    int width = 0;
    int height = 0;
    long curve = 0; // the curves' blue
    long ink = 0;   // anything darker than the grid: frames, ticks, labels, curves
    // Row by row without padding: pixel (x, y) is at y * width + x, with the colour in the low 24
    // bits.
    std::vector<uint32_t> data;
};

Pixels decode(const std::string& path) {
    Pixels px;
    // Cairo returns an error surface rather than null on failure, so the status decides whether
    // there are pixels, and the surface is destroyed in both cases.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        px.width = cairo_image_surface_get_width(s);
        px.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* d = cairo_image_surface_get_data(s);
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x) {
                uint32_t v;
                // Rows are stride bytes apart, which can be more than 4 * width. Cairo stores a
                // pixel as a 32-bit word in native byte order, so copying the whole word makes the
                // shifts below hold on any machine.
                std::memcpy(&v, d + y * stride + 4 * x, 4);
                px.data.push_back(v & 0xFFFFFF);
                int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
                if (b > 150 && r < 90 && g < 130)
                    ++px.curve;
                // White adds up to 765. A grey of 99 per channel gives 297 and counts, one of 100
                // gives 300 and does not. A pixel can count both as curve and as ink: pure blue
                // adds up to 255.
                if (r + g + b < 300)
                    ++px.ink;
            }
    }
    cairo_surface_destroy(s);
    return px;
}

class Curves : public ::testing::Test {
  protected:
    // Each test starts from a freshly made configuration. A fatal failure here makes gtest skip
    // the test body, so no test runs without one.
    void SetUp() override {
        ASSERT_EQ(run_ovix({{"config", "init", "--device", "tir", "--model", "cap"}}).status, 0);
    }
    ovx_test::TempHome home_;
};

TEST_F(Curves, PngHasTheSizeAndSixDrawnCurves) {
    std::string out = home_.path() + "/curves.png";
    auto r = run_ovix({{"curves", "--out", out}});
    ASSERT_EQ(r.status, 0) << r.err;
    Pixels px = decode(out);
    EXPECT_EQ(px.width, 1200);
    EXPECT_EQ(px.height, 800);
    // Six curves of about 300 columns each, 2.5 pixels thick.
    EXPECT_GT(px.curve, 6 * 300) << "curve pixels";
    EXPECT_GT(px.ink, 5000) << "axes, ticks and labels";
    // Each panel holds a stretch of curve.
    for (int panel = 0; panel < 6; ++panel) {
        // Three panels of 400 columns side by side in two rows of 377, below a strip of 45 rows at
        // the top. Panel 4, for example, is in column 1 of row 1 and starts at x 400, y 422.
        int x0 = (panel % 3) * 400, y0 = 45 + (panel / 3) * 377;
        long blue = 0;
        for (int y = y0; y < y0 + 377 && y < px.height; ++y)
            for (int x = x0; x < x0 + 400; ++x) {
                uint32_t v = px.data[static_cast<size_t>(y) * px.width + x];
                int rr = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
                // The same colour test as in decode(); the bool adds 0 or 1. Counting by panel
                // catches a missing curve that the total over the picture could hide.
                blue += b > 150 && rr < 90 && g < 130;
            }
        EXPECT_GT(blue, 250) << "panel " << panel;
    }
}

TEST_F(Curves, PlotFollowsTheProfilesSettings) {
    std::string before = home_.path() + "/before.png", after = home_.path() + "/after.png";
    ASSERT_EQ(run_ovix({{"curves", "--out", before}}).status, 0);
    // A soft centre on yaw bends its curve.
    ASSERT_EQ(run_ovix({{"config", "set", "Default", "Yaw-left-curvature", "0.1"}}).status, 0);
    ASSERT_EQ(run_ovix({{"config", "set", "Default", "Yaw-right-curvature", "0.1"}}).status, 0);
    ASSERT_EQ(run_ovix({{"curves", "--out", after}}).status, 0);
    Pixels a = decode(before), b = decode(after);
    // The loop indexes both pictures with the same i, so they must be of equal size.
    ASSERT_EQ(a.data.size(), b.data.size());
    long changed_yaw = 0, changed_elsewhere = 0;
    for (size_t i = 0; i < a.data.size(); ++i) {
        if (a.data[i] == b.data[i])
            continue;
        // Index 120500, for example, is x 500, y 100, inside the yaw panel, the second one in the
        // top row. The division by 1200 relies on the plot's fixed width.
        int x = static_cast<int>(i % 1200), y = static_cast<int>(i / 1200);
        bool yaw_panel = x >= 400 && x < 800 && y >= 45 && y < 45 + 377;
        (yaw_panel ? changed_yaw : changed_elsewhere)++;
    }
    EXPECT_GT(changed_yaw, 100);
    EXPECT_EQ(changed_elsewhere, 0);
}

TEST_F(Curves, SvgIsWritten) {
    std::string out = home_.path() + "/curves.svg";
    auto r = run_ovix({{"curves", "--out", out}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string svg = ovx_test::read_file(out);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_GT(svg.size(), 10000u);
}

struct BadCurves {
    std::vector<std::string> args;
    // A part of the message expected on standard error, not the whole of it.
    const char* message;
};

class CurvesRefuses : public Curves, public ::testing::WithParamInterface<BadCurves> {};

TEST_P(CurvesRefuses, WithAClearMessage) {
    std::vector<std::string> args = {"curves"};
    for (const std::string& a : GetParam().args)
        args.push_back(a == "@" ? home_.path() : a);
    std::string before = home_.read_config();
    auto r = run_ovix({args});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(home_.read_config(), before) << "no profile is created on the way";
}

INSTANTIATE_TEST_SUITE_P(
    All, CurvesRefuses,
    ::testing::Values(BadCurves{{"--profile", "Racing", "--out", "x.png"}, "there is no profile 'Racing'"},
                      BadCurves{{"--out", "x.jpg"}, "must end in .png or .svg"},
                      BadCurves{{"--out", "/nonexistent-dir/x.png"}, "cannot write /nonexistent-dir/x.png"},
                      // Cairo would draw a title that is not UTF-8 as nothing at all.
                      BadCurves{{"--profile", "\xff\xfeRace", "--out", "x.png"}, "not valid UTF-8"}));

// A plot reads the configuration and leaves it byte for byte; a missing Default is added in
// one write, and the command says so.
TEST_F(Curves, ReadsWithoutWritingButAMissingDefaultOnce) {
    const std::string out = home_.path() + "/c.png";
    const std::string before = home_.read_config();
    struct stat st {};
    ASSERT_EQ(stat(home_.config_file().c_str(), &st), 0);
    // Comparing the text alone would miss a rewrite with equal content. One that writes a new file
    // and renames it over the old one shows as a different inode.
    const ino_t inode = st.st_ino;
    auto r = run_ovix({{"curves", "--out", out}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(home_.read_config(), before);
    ASSERT_EQ(stat(home_.config_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << "not even rewritten with the same text";

    // Cuts the file off at the Default section's header, so that everything before it stays as
    // `config init` wrote it.
    home_.write_config(before.substr(0, before.find("[Default]")));
    r = run_ovix({{"curves", "--out", out}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Added the missing Default profile"), std::string::npos) << r.err;
    const std::string after = home_.read_config();
    // The added profile has its values written out, not just a section header.
    EXPECT_NE(after.find("Yaw-sensitivity = \"5.000000\""), std::string::npos) << after;
}

// Does not use the Curves fixture, whose SetUp would create the configuration that has to be
// missing here.
TEST(CurvesWithoutConfiguration, SaysHowToMakeOne) {
    ovx_test::TempHome home;
    auto r = run_ovix({{"curves", "--out", home.path() + "/x.png"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ovix config init"), std::string::npos) << r.err;
}

} // namespace
