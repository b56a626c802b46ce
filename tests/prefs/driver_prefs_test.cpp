// The webcam, TrackIR and Wiimote settings: defaults, parsing, limits and what setters write.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/prefs/landmark_prefs.h"
#include "core/prefs/prefs.h"
#include "core/prefs/tir_driver_prefs.h"
#include "core/prefs/wc_driver_prefs.h"
#include "core/prefs/wii_driver_prefs.h"
#include "tests/prefs/prefs_fixture.h"

namespace {

using ovx_test::key_text;
using ovx_test::PrefsTest;

// Builds a configuration whose Global section selects the section Dev. The entries must be whole
// lines ending in a newline. An empty string still leaves a Dev section, which tests defaults;
// that differs from having no device section at all.
std::string device(const std::string& entries) {
    return "[Global]\nInput = \"Dev\"\n[Dev]\n" + entries;
}

// A numeric setter called with in: it succeeds, the getter answers stored (the value after
// the setter's limits) and the device section holds stored.
struct IntSetterCase {
    bool (*set)(int);
    int (*get)(void);
    const char* key;
    int in;
    int stored;
};

class DriverPrefsTest : public PrefsTest {
  protected:
    void TearDown() override {
        // The webcam settings live in the module and outlast a single test, so they are closed
        // before the base fixture takes its own state down.
        ovx_int_wc_close_prefs();
        PrefsTest::TearDown();
    }

    // Runs the cases in order against the section Dev, so a configuration with that section must
    // be loaded and the driver's preferences initialised first. Each case is checked in three
    // places: the setter's result, the getter and the text in the section. A setter that limits
    // the variable but writes the raw input would fail the last check.
    static void check_int_setters(std::initializer_list<IntSetterCase> cases) {
        for (const auto& c : cases) {
            EXPECT_TRUE(c.set(c.in)) << c.key;
            EXPECT_EQ(c.get(), c.stored) << c.key << " " << c.in;
            EXPECT_EQ(key_text("Dev", c.key), std::to_string(c.stored)) << c.key;
        }
    }
};

// An empty device section is enough for the initialisation to succeed. Numbers take their
// defaults, while the text settings answer null rather than an empty string.
TEST_F(DriverPrefsTest, WebcamDefaultsWhenKeysAreMissing) {
    load(device(""));
    ASSERT_TRUE(ovx_int_wc_init_prefs());
    EXPECT_EQ(ovx_int_wc_get_max_blob(), 1024);
    EXPECT_EQ(ovx_int_wc_get_min_blob(), 4);
    EXPECT_EQ(ovx_int_wc_get_threshold(), 140);
    EXPECT_EQ(ovx_int_wc_get_id(), nullptr);
    EXPECT_EQ(ovx_int_wc_get_pixfmt(), nullptr);
    EXPECT_EQ(ovx_int_wc_get_cascade(), nullptr);
    EXPECT_FALSE(ovx_int_wc_get_flip());
    EXPECT_FLOAT_EQ(ovx_int_wc_get_eff(), 0.1f);
    EXPECT_EQ(ovx_int_wc_get_optim_level(), 0);
}

// The landmark tracker's settings: its model file and whether it learns the user's face.
TEST_F(DriverPrefsTest, LandmarkSettingsAndTheirDefaults) {
    struct Case {
        const char* entries;
        const char* model;
        bool learning;
    };
    // An empty model name counts as missing and gives the default path. Learning is turned off by
    // "no" in either spelling, while an unknown word such as "maybe" leaves it on.
    for (const Case& c : {Case{"", OVX_LANDMARK_DEFAULT_MODEL, true},
                          Case{"Landmark-model = \"\"\nLearn-face = \"Yes\"\n", OVX_LANDMARK_DEFAULT_MODEL, true},
                          Case{"Landmark-model = \"/opt/face.dat\"\nLearn-face = \"No\"\n", "/opt/face.dat", false},
                          Case{"Learn-face = \"no\"\n", OVX_LANDMARK_DEFAULT_MODEL, false},
                          Case{"Learn-face = \"maybe\"\n", OVX_LANDMARK_DEFAULT_MODEL, true}}) {
        load(device(c.entries));
        // The caller owns the returned string, so the wrapper releases it at the end of each
        // round.
        ovx_test::owned_str model(ovx_int_get_landmark_model());
        EXPECT_STREQ(model.get(), c.model) << c.entries;
        EXPECT_EQ(ovx_int_get_landmark_learning(), c.learning) << c.entries;
        ovx_int_free_prefs();
    }
}

// One unreadable entry does not fail the whole section: Min-blob falls back to 4 while its
// neighbours are still read. The pixel format keeps its spaces and dash, so the value is taken
// whole.
TEST_F(DriverPrefsTest, WebcamReadsItsSection) {
    load(device("Max-blob = \"900\"\nMin-blob = \"bad\"\nThreshold = \"120\"\n"
                "Capture-device-id = \"USB Cam\"\nPixel-format = \"YUYV - packed\"\n"
                "Upside-down = \"yes\"\nCascade = \"/c.xml\"\nExp-filter-factor = \"0.25\"\n"
                "Optimization-level = \"2\"\nFps = \"30/1\"\n"));
    ASSERT_TRUE(ovx_int_wc_init_prefs());
    EXPECT_EQ(ovx_int_wc_get_max_blob(), 900);
    EXPECT_EQ(ovx_int_wc_get_min_blob(), 4) << "unreadable takes the default";
    EXPECT_EQ(ovx_int_wc_get_threshold(), 120);
    EXPECT_STREQ(ovx_int_wc_get_id(), "USB Cam");
    EXPECT_STREQ(ovx_int_wc_get_pixfmt(), "YUYV - packed");
    EXPECT_TRUE(ovx_int_wc_get_flip());
    EXPECT_STREQ(ovx_int_wc_get_cascade(), "/c.xml");
    EXPECT_FLOAT_EQ(ovx_int_wc_get_eff(), 0.25f);
    EXPECT_EQ(ovx_int_wc_get_optim_level(), 2);
    // The entry "30/1" is split at the slash into numerator and denominator. Both start at 0, so
    // the checks below prove that they were written.
    int num = 0, den = 0;
    ASSERT_TRUE(ovx_int_wc_get_fps(&num, &den));
    EXPECT_EQ(num, 30);
    EXPECT_EQ(den, 1);
}

struct ResolutionCase {
    const char* entry; // null: no Resolution key
    bool ok;
    int x, y;
};

class ResolutionTest : public DriverPrefsTest,
                       public ::testing::WithParamInterface<ResolutionCase> {};

// Loads two configurations in turn, because a missing key keeps the resolution of the earlier
// initialisation. Without the first load the null case would depend on whichever test ran before.
TEST_P(ResolutionTest, ParsesTheDxDForm) {
    const ResolutionCase& c = GetParam();
    // Start from a known state: 0 x 0 unless a previous init set something else.
    load(device("Resolution = \"0 x 0\"\n"));
    ASSERT_TRUE(ovx_int_wc_init_prefs());
    load(device(c.entry ? std::string("Resolution = \"") + c.entry + "\"\n" : ""));
    ASSERT_TRUE(ovx_int_wc_init_prefs());
    // -5 is not expected in any case, so a getter that reports success without writing is noticed.
    // After a failure the two values are not checked.
    int x = -5, y = -5;
    EXPECT_EQ(ovx_int_wc_get_resolution(&x, &y), c.ok);
    if (c.ok) {
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// The spaces around the x are optional, but another separator or a negative size makes the getter
// fail. The null case succeeds with the 0 x 0 left by the first load.
INSTANTIATE_TEST_SUITE_P(Table, ResolutionTest,
                         ::testing::Values(ResolutionCase{"640 x 480", true, 640, 480},
                                           ResolutionCase{"640x480", true, 640, 480},
                                           ResolutionCase{"640 by 480", false, 0, 0},
                                           ResolutionCase{"-1 x 480", false, 0, 0},
                                           ResolutionCase{nullptr, true, 0, 0}));

TEST_F(DriverPrefsTest, WebcamSettersLimitStoreAndWrite) {
    load(device(""));
    ASSERT_TRUE(ovx_int_wc_init_prefs());
    // Thresholds are held between 30 and 253, so 10 becomes 30 and 300 becomes 253. Negative blob
    // sizes become 0. The optimisation level has no lower limit at -7 and is stored as given.
    check_int_setters({
        {ovx_int_wc_set_threshold, ovx_int_wc_get_threshold, "Threshold", 10, 30},
        {ovx_int_wc_set_threshold, ovx_int_wc_get_threshold, "Threshold", 300, 253},
        {ovx_int_wc_set_threshold, ovx_int_wc_get_threshold, "Threshold", 100, 100},
        {ovx_int_wc_set_max_blob, ovx_int_wc_get_max_blob, "Max-blob", -3, 0},
        {ovx_int_wc_set_min_blob, ovx_int_wc_get_min_blob, "Min-blob", -1, 0},
        {ovx_int_wc_set_min_blob, ovx_int_wc_get_min_blob, "Min-blob", 9, 9},
        {ovx_int_wc_set_optim_level, ovx_int_wc_get_optim_level, "Optimization-level", -7, -7},
    });
    EXPECT_TRUE(ovx_int_wc_set_fps(30, 1));
    EXPECT_EQ(key_text("Dev", "Fps"), "30/1");
    EXPECT_TRUE(ovx_int_wc_set_resolution(320, 240));
    EXPECT_EQ(key_text("Dev", "Resolution"), "320 x 240");
    EXPECT_TRUE(ovx_int_wc_set_flip(true));
    EXPECT_EQ(key_text("Dev", "Upside-down"), "Yes");
    EXPECT_TRUE(ovx_int_wc_set_eff(0.3f));
    // The float is written in short form, not with the extra digits that 0.3f has when widened to
    // double.
    EXPECT_EQ(key_text("Dev", "Exp-filter-factor"), "0.3");

    const char* before = nullptr;
    {
        std::string fmt = "MJPG";
        EXPECT_TRUE(ovx_int_wc_set_pixfmt(fmt.c_str()));
        // The pointer is taken while fmt still exists and read after fmt is destroyed, so the
        // check depends on the module not having kept the caller's pointer.
        before = ovx_int_wc_get_pixfmt();
    } // the caller's text is gone; the module holds its own copy
    EXPECT_STREQ(before, "MJPG");
    EXPECT_EQ(key_text("Dev", "Pixel-format"), "MJPG");
    EXPECT_TRUE(ovx_int_wc_set_cascade("/a.xml"));
    // Null is a valid value here and clears the earlier path. The file then holds the word <null>
    // instead of losing the key.
    EXPECT_TRUE(ovx_int_wc_set_cascade(nullptr));
    EXPECT_EQ(ovx_int_wc_get_cascade(), nullptr);
    EXPECT_EQ(key_text("Dev", "Cascade"), "<null>");

    // The settings reach a fresh initialisation through the file.
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    ASSERT_TRUE(ovx_int_wc_init_prefs());
    int x = 0, y = 0;
    ASSERT_TRUE(ovx_int_wc_get_resolution(&x, &y));
    // Checks both sizes at once: 320 * 1000 + 240 = 320240.
    EXPECT_EQ(x * 1000 + y, 320240);
    EXPECT_FLOAT_EQ(ovx_int_wc_get_eff(), 0.3f);
}

TEST_F(DriverPrefsTest, NoDeviceSectionKeepsValuesAndSettersFail) {
    // The webcam and TrackIR drivers read the same device section, so one load can prepare both.
    // The values 77 and 6 differ from the defaults 140 and 7, which lets the later checks tell a
    // kept value from a reset one.
    load(device("Threshold = \"77\"\nIr-led-brightness = \"6\"\n"));
    ASSERT_TRUE(ovx_int_wc_init_prefs());
    ASSERT_TRUE(ovx_int_tir_init_prefs());
    // This configuration names no input device, so the initialisations have no section to read and
    // must leave the variables alone.
    load("[Global]\n");
    EXPECT_FALSE(ovx_int_wc_init_prefs());
    EXPECT_FALSE(ovx_int_tir_init_prefs());
    EXPECT_FALSE(ovx_int_wii_init_prefs());
    EXPECT_EQ(ovx_int_wc_get_threshold(), 77);
    EXPECT_EQ(ovx_int_tir_get_ir_brightness(), 6);
    EXPECT_FALSE(ovx_int_wc_set_threshold(50));
    EXPECT_EQ(ovx_int_wc_get_threshold(), 50) << "the variable changes even when the write fails";
    // The failed setter must not have added a section or key to the file.
    EXPECT_EQ(home_.read_config(), "[Global]\n");
}

// Unlike the cascade, the pixel format may not be null. The death test runs the call in a child
// process and looks for the module's name in its error output, so the test program itself goes on.
TEST_F(DriverPrefsTest, PixelFormatNullIsAProgrammingError) {
    EXPECT_DEATH(ovx_int_wc_set_pixfmt(nullptr), "wc_driver_prefs");
}

// The two switches have opposite defaults: status signals are on and grayscale is off when their
// keys are missing. The second load sets both to the other value and shows that the case of the
// words does not matter.
TEST_F(DriverPrefsTest, TrackirDefaultsAndWords) {
    load(device(""));
    ASSERT_TRUE(ovx_int_tir_init_prefs());
    EXPECT_EQ(ovx_int_tir_get_max_blob(), 1024);
    EXPECT_EQ(ovx_int_tir_get_min_blob(), 4);
    EXPECT_EQ(ovx_int_tir_get_status_brightness(), 0);
    EXPECT_EQ(ovx_int_tir_get_ir_brightness(), 7);
    EXPECT_EQ(ovx_int_tir_get_threshold(), 140);
    EXPECT_TRUE(ovx_int_tir_get_status_indication()) << "missing Status-signals means on";
    EXPECT_FALSE(ovx_int_tir_get_use_grayscale());

    load(device("Status-signals = \"off\"\nGrayscale = \"YES\"\n"));
    ASSERT_TRUE(ovx_int_tir_init_prefs());
    EXPECT_FALSE(ovx_int_tir_get_status_indication());
    EXPECT_TRUE(ovx_int_tir_get_use_grayscale());
}

TEST_F(DriverPrefsTest, TrackirSettersLimitStoreAndWrite) {
    load(device(""));
    ASSERT_TRUE(ovx_int_tir_init_prefs());
    // Infrared brightness is held between 5 and 7, so 2 becomes 5 and 9 becomes 7. Status
    // brightness is held between 0 and 3. The threshold has the webcam's limits, so 254 is just
    // too high and becomes 253.
    check_int_setters({
        {ovx_int_tir_set_ir_brightness, ovx_int_tir_get_ir_brightness, "Ir-led-brightness", 2, 5},
        {ovx_int_tir_set_ir_brightness, ovx_int_tir_get_ir_brightness, "Ir-led-brightness", 9, 7},
        {ovx_int_tir_set_status_brightness, ovx_int_tir_get_status_brightness,
         "Status-led-brightness", -1, 0},
        {ovx_int_tir_set_status_brightness, ovx_int_tir_get_status_brightness,
         "Status-led-brightness", 9, 3},
        {ovx_int_tir_set_threshold, ovx_int_tir_get_threshold, "Threshold", 10, 30},
        {ovx_int_tir_set_threshold, ovx_int_tir_get_threshold, "Threshold", 254, 253},
        {ovx_int_tir_set_max_blob, ovx_int_tir_get_max_blob, "Max-blob", -5, 0},
        {ovx_int_tir_set_min_blob, ovx_int_tir_get_min_blob, "Min-blob", 6, 6},
    });
    EXPECT_TRUE(ovx_int_tir_set_status_indication(false));
    // The two switches are written with different words, On/Off style for the signals and Yes/No
    // style for grayscale.
    EXPECT_EQ(key_text("Dev", "Status-signals"), "Off");
    EXPECT_TRUE(ovx_int_tir_set_use_grayscale(true));
    EXPECT_EQ(key_text("Dev", "Grayscale"), "Yes");
}

struct LedCase {
    const char* value; // null: no key
    // Expected state of LED 1 to LED 4, in the order of the pattern's characters.
    bool leds[4];
};

class WiiPatternTest : public DriverPrefsTest, public ::testing::WithParamInterface<LedCase> {};

// Starts from 0110 so that every case has a known earlier pattern. This shows both that a missing
// key keeps it and that a short pattern does not: "1" must turn LEDs 2 and 3 off again.
TEST_P(WiiPatternTest, LightsTheLedsOfItsOnes) {
    const LedCase& c = GetParam();
    load(device("Running-indication = \"0110\"\n"));
    ASSERT_TRUE(ovx_int_wii_init_prefs());
    load(device(c.value ? std::string("Running-indication = \"") + c.value + "\"\n" : ""));
    ASSERT_TRUE(ovx_int_wii_init_prefs());
    bool d[4] = {};
    EXPECT_TRUE(ovx_int_get_run_indication(&d[0], &d[1], &d[2], &d[3]));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(d[k], c.leds[k]) << "LED " << k + 1 << " for " << (c.value ? c.value : "none");
}

// Position k of the text drives LED k, and only the character 1 lights it. Positions past the end
// of a short text stay dark, characters after the fourth are ignored, and other letters count as
// off, so "x1y1" lights LEDs 2 and 4.
INSTANTIATE_TEST_SUITE_P(
    Table, WiiPatternTest,
    ::testing::Values(LedCase{"1010", {true, false, true, false}},
                      LedCase{"1", {true, false, false, false}},
                      LedCase{"0001", {false, false, false, true}},
                      LedCase{"111111", {true, true, true, true}},
                      LedCase{"x1y1", {false, true, false, true}},
                      LedCase{nullptr, {false, true, true, false}})); // missing keeps the old

TEST_F(DriverPrefsTest, WiiSettersWriteFourCharacters) {
    load(device(""));
    ASSERT_TRUE(ovx_int_wii_init_prefs());
    // The arguments become characters in LED order, so true, false, false, true is written as
    // 1001. The two patterns have separate keys, and setting one must not disturb the other.
    EXPECT_TRUE(ovx_int_set_run_indication(true, false, false, true));
    EXPECT_TRUE(ovx_int_set_pause_indication(false, true, false, false));
    EXPECT_EQ(key_text("Dev", "Running-indication"), "1001");
    EXPECT_EQ(key_text("Dev", "Paused-indication"), "0100");
    bool d[4] = {};
    ovx_int_get_pause_indication(&d[0], &d[1], &d[2], &d[3]);
    EXPECT_FALSE(d[0]);
    EXPECT_TRUE(d[1]);
    EXPECT_FALSE(d[2]);
    EXPECT_FALSE(d[3]);
}

} // namespace
