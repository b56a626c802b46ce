// Device, model, orientation, computation switches and the change flag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "testing/support/log_capture.h"
#include "tests/prefs/prefs_fixture.h"

namespace {

using ovx_test::LogCapture;
using ovx_test::PrefsTest;

// The Input entry of Global points at section Dev, and both arguments land inside that section
// because its header comes last. Each argument must be a whole line with its own newline; an empty
// string leaves that entry out.
std::string device_config(const std::string& type_line, const std::string& id_line) {
    return "[Global]\nInput = \"Dev\"\n[Dev]\n" + type_line + id_line;
}

struct DeviceCase {
    const char* type;
    cal_device_category_type category;
    // Searched for as a substring of the captured log, so other messages may surround it.
    const char* logged;
};

// Joins the preferences fixture with the table parameter, so each row gets a fresh fixture and its
// own loaded configuration.
class DeviceTypeTest : public PrefsTest, public ::testing::WithParamInterface<DeviceCase> {};

// The type in the row is written into the configuration, and the call has to turn it into a
// category, copy out the identifier and log the device name. The capture starts after loading, so
// messages from reading the file are not part of the searched text.
TEST_P(DeviceTypeTest, SelectsItsCategoryIgnoringCase) {
    const DeviceCase& c = GetParam();
    load(device_config(std::string("Capture-device = \"") + c.type + "\"\n",
                       "Capture-device-id = \"cam0\"\n"));
    camera_control_block ccb{};
    // No row expects tir_open, so a matching category below proves that the call wrote it.
    ccb.device.category = tir_open;
    LogCapture log;
    ASSERT_TRUE(ovx_int_get_device(&ccb));
    EXPECT_EQ(ccb.device.category, c.category);
    ASSERT_NE(ccb.device.device_id, nullptr);
    EXPECT_STREQ(ccb.device.device_id, "cam0");
    EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    // The identifier belongs to the caller after the call and is released with free, so it has to
    // come from the malloc family.
    free(ccb.device.device_id);
}

// The spellings mix upper and lower case on purpose. MacWebcam and webcam log the same text, as do
// their face variants, so only the category check tells those rows apart.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceTypeTest,
    ::testing::Values(DeviceCase{"Tir", tir, "Device Type: Track IR\n"},
                      DeviceCase{"TIR4", tir4_camera, "Device Type: Track IR 4\n"},
                      DeviceCase{"webcam", webcam, "Device Type: Webcam\n"},
                      DeviceCase{"webcam-FACE", webcam_ft, "Device Type: Webcam - facetrack\n"},
                      DeviceCase{"MacWebcam", mac_webcam, "Device Type: Webcam\n"},
                      DeviceCase{"MacWebcam-Face", mac_webcam_ft,
                                 "Device Type: Webcam - facetrack\n"},
                      DeviceCase{"Wiimote", wiimote, "Device Type: Wiimote\n"}));

// A valid type alone is not enough. The identifier pointer stays null on this failure, so there is
// nothing to release.
TEST_F(PrefsTest, KnownDeviceWithoutIdentifierFails) {
    load(device_config("Capture-device = \"Webcam\"\n", ""));
    camera_control_block ccb{};
    EXPECT_FALSE(ovx_int_get_device(&ccb));
    EXPECT_EQ(ccb.device.device_id, nullptr);
}

// The two fields behave differently on this failure: the category keeps its earlier value, while
// the identifier is still filled in. A caller that gets false must therefore still release the
// identifier.
TEST_F(PrefsTest, UnknownDeviceFailsButKeepsIdentifierAndNamesTheValidTypes) {
    load(device_config("Capture-device = \"Tir_openusb\"\n", "Capture-device-id = \"x\"\n"));
    camera_control_block ccb{};
    ccb.device.category = wiimote;
    LogCapture log;
    EXPECT_FALSE(ovx_int_get_device(&ccb));
    EXPECT_EQ(ccb.device.category, wiimote);
    ASSERT_NE(ccb.device.device_id, nullptr);
    EXPECT_STREQ(ccb.device.device_id, "x");
    EXPECT_NE(log.text().find("Wrong device type found: 'Tir_openusb'\n"), std::string::npos);
    EXPECT_NE(log.text().find(" Valid options are: 'Tir', 'Tir4', 'Webcam', 'Webcam-face', "
                              "'MacWebcam', 'MacWebcam-face', 'Wiimote', 'Udp'.\n"),
              std::string::npos)
        << log.text();
    free(ccb.device.device_id);
}

// Global has no Input entry here, so there is no section to look in. The category set beforehand
// must survive, and the section query answers null.
TEST_F(PrefsTest, NoDeviceSectionLeavesTheBlockUntouched) {
    load("[Global]\nModel = \"Cap\"\n");
    camera_control_block ccb{};
    ccb.device.category = webcam;
    EXPECT_FALSE(ovx_int_get_device(&ccb));
    EXPECT_EQ(ccb.device.category, webcam);
    EXPECT_EQ(ccb.device.device_id, nullptr);
    EXPECT_EQ(ovx_int_get_device_section(), nullptr);
}

struct OrientationCase {
    const char* config;
    int expected;
};

class OrientationTest : public PrefsTest, public ::testing::WithParamInterface<OrientationCase> {};

// A missing entry and one that is not a number both give 0, so a caller cannot tell either from a
// stored zero.
TEST_P(OrientationTest, ReadsTheBitSetOrZero) {
    load(GetParam().config);
    EXPECT_EQ(ovx_int_get_orientation(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, OrientationTest,
                         ::testing::Values(OrientationCase{"[Global]\nCamera-orientation = \"5\"\n", 5},
                                           OrientationCase{"[Global]\n", 0},
                                           OrientationCase{"[Global]\nCamera-orientation = \"x\"\n", 0}));

// The switches are cached for the life of the process, so each case runs in its own child.
struct SwitchCase {
    // Used twice: for the entry loaded at the start and for the changed entry written afterwards.
    const char* key;
    const char* value; // null: no entry
    // A plain function pointer lets one test body serve all three switches.
    bool (*query)(void);
    bool expected;
};

class SwitchTest : public PrefsTest, public ::testing::WithParamInterface<SwitchCase> {};

// The configuration is loaded in the parent, but the switch is first queried inside the child, so
// the cached answer ends with that child and cannot leak into the next row.
TEST_P(SwitchTest, ReadsItsKeyOnceWithItsDefault) {
    const SwitchCase& c = GetParam();
    std::string config = "[Global]\n";
    if (c.value != nullptr)
        config += std::string(c.key) + " = \"" + c.value + "\"\n";
    load(config);
    // The file is rewritten with the opposite of the first answer and read again; the second query
    // must still give the first answer. For example, a first answer of true writes "no", and the
    // query must stay true. Failed expectations in a child would not reach the parent, so the
    // result travels as the exit code.
    EXPECT_EXIT(
        {
            const bool first = c.query();
            // The file is not read again: a later change on disk is not seen.
            home_.write_config("[Global]\n" + std::string(c.key) + " = \"" +
                               (first ? "no" : "yes") + "\"\n");
            (void)ovx_int_read_prefs(nullptr, true);
            std::exit(first == c.expected && c.query() == first ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Only "yes", in any case, turns a switch on. The row with "true" shows that a present but
// different value gives false even for Align-translations, whose default without an entry is true.
INSTANTIATE_TEST_SUITE_P(
    Table, SwitchTest,
    ::testing::Values(SwitchCase{"Align-translations", nullptr, ovx_int_do_tr_align, true},
                      SwitchCase{"Align-translations", "YES", ovx_int_do_tr_align, true},
                      SwitchCase{"Align-translations", "true", ovx_int_do_tr_align, false},
                      SwitchCase{"Legacy-rotation-computation", nullptr, ovx_int_use_oldrot, false},
                      SwitchCase{"Legacy-rotation-computation", "Yes", ovx_int_use_oldrot, true},
                      SwitchCase{"Legacy-pose-computation", nullptr, ovx_int_use_alter, false},
                      SwitchCase{"Legacy-pose-computation", "yes", ovx_int_use_alter, true}));

// The loaded file holds only Align-translations, so one setter replaces an entry and the other two
// have to add theirs. Both the queries and the text on disk are checked, because a setter could
// update one and miss the other. It runs in a child since the setters change process-wide state.
TEST_F(PrefsTest, SwitchSettersStoreAndWriteLowerCase) {
    load("[Global]\nAlign-translations = \"yes\"\n");
    EXPECT_EXIT(
        {
            ovx_int_set_tr_align(false);
            ovx_int_set_use_oldrot(true);
            ovx_int_set_use_alter(false);
            const std::string text = home_.read_config();
            const bool ok = !ovx_int_do_tr_align() && ovx_int_use_oldrot() &&
                            !ovx_int_use_alter() &&
                            text.find("Align-translations = \"no\"") != std::string::npos &&
                            text.find("Legacy-rotation-computation = \"yes\"") != std::string::npos &&
                            text.find("Legacy-pose-computation = \"no\"") != std::string::npos;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// MyCap is the last section and stays open at the end of the text, so a test can append further
// entries to it.
const char* const cap_model = "[Global]\nModel = \"MyCap\"\n[MyCap]\nModel-type = \"cap\"\n"
                              "Cap-X = \"100\"\nCap-Y = \"80\"\nCap-Z = \"90\"\n"
                              "Head-Y = \"160\"\nHead-Z = \"50\"\nActive = \"Yes\"\n";

// Taking the array by reference fixes its length at three, so a pointer or a shorter array does
// not compile.
void expect_point(const double (&p)[3], double x, double y, double z) {
    EXPECT_DOUBLE_EQ(p[0], x);
    EXPECT_DOUBLE_EQ(p[1], y);
    EXPECT_DOUBLE_EQ(p[2], z);
}

// The top point is (0, Cap-Y, 0). The side points sit at half of Cap-X to either side, 100 / 2 =
// 50, and at minus Cap-Z. Head-Y is negated, 160 becoming -160, while Head-Z keeps its sign.
TEST_F(PrefsTest, CapModelGeometry) {
    load(cap_model);
    reflector_model_type rm{};
    ASSERT_TRUE(ovx_int_get_model_setup(&rm));
    EXPECT_EQ(rm.type, CAP);
    expect_point(rm.p0, 0, 80, 0);
    expect_point(rm.p1, -50, 0, -90);
    expect_point(rm.p2, 50, 0, -90);
    expect_point(rm.hc, 0, -160, 50);
    EXPECT_TRUE(ovx_int_is_model_active());
}

// The middle point p1 is the origin. With these numbers p0 is (0, Y1, -Z1), and p2 has y = 40 -
// 110 = -70 and z = -(30 + 50) = -80.
TEST_F(PrefsTest, ClipModelGeometry) {
    load("[Global]\nModel = \"C\"\n[C]\nModel-type = \"Clip\"\nClip-Y1 = \"40\"\n"
         "Clip-Y2 = \"110\"\nClip-Z1 = \"30\"\nClip-Z2 = \"50\"\nHead-X = \"-100\"\n"
         "Head-Y = \"-100\"\nHead-Z = \"50\"\n");
    reflector_model_type rm{};
    ASSERT_TRUE(ovx_int_get_model_setup(&rm));
    EXPECT_EQ(rm.type, CLIP);
    expect_point(rm.p0, 0, 40, -30);
    expect_point(rm.p1, 0, 0, 0);
    expect_point(rm.p2, 0, -70, -80);
    expect_point(rm.hc, -100, -100, 50); // the clip's head centre keeps its sign
}

struct SetupCase {
    const char* config;
    bool ok;
    // Compared only when the setup succeeds; in the failing rows it is a filler.
    reflector_model_enum type;
    const char* logged; // null: nothing in particular
};

class ModelSetupTest : public PrefsTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(ModelSetupTest, SucceedsOrFails) {
    const SetupCase& c = GetParam();
    load(c.config);
    reflector_model_type rm{};
    // The succeeding rows expect SINGLE or FACE, so starting from CLIP shows that the call set the
    // type.
    rm.type = CLIP;
    LogCapture log;
    EXPECT_EQ(ovx_int_get_model_setup(&rm), c.ok);
    if (c.ok) {
        EXPECT_EQ(rm.type, c.type);
    }
    if (c.logged != nullptr) {
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
}

// The rows logging "Setting up" have a recognised type and fail later, on missing dimensions: the
// cap lacks only Head-Y. The last row has every cap entry, but "wide" is not a number, which also
// fails the setup.
INSTANTIATE_TEST_SUITE_P(
    Table, ModelSetupTest,
    ::testing::Values(
        SetupCase{"[Global]\nModel = \"M\"\n[M]\nModel-type = \"SinglePoint\"\n", true, SINGLE,
                  nullptr},
        SetupCase{"[Global]\nModel = \"M\"\n[M]\nModel-type = \"face\"\n", true, FACE, nullptr},
        SetupCase{"[Global]\nModel = \"M\"\n[M]\nModel-type = \"Hat\"\n", false, CAP,
                  "Unknown modeltype specified in section M\n"},
        SetupCase{"[Global]\nModel = \"M\"\n[M]\n", false, CAP, nullptr},
        SetupCase{"[Global]\n", false, CAP, nullptr},
        SetupCase{"[Global]\nModel = \"M\"\n[M]\nModel-type = \"Cap\"\nCap-X = \"1\"\n"
                  "Cap-Y = \"1\"\nCap-Z = \"1\"\nHead-Z = \"1\"\n",
                  false, CAP, "Setting up Cap\n"},
        SetupCase{"[Global]\nModel = \"M\"\n[M]\nModel-type = \"Clip\"\nClip-Y1 = \"1\"\n",
                  false, CAP, "Setting up Clip...\n"},
        SetupCase{"[Global]\nModel = \"M\"\n[M]\nModel-type = \"Cap\"\nCap-X = \"wide\"\n"
                  "Cap-Y = \"1\"\nCap-Z = \"1\"\nHead-Y = \"1\"\nHead-Z = \"1\"\n",
                  false, CAP, nullptr}));

struct ActiveCase {
    const char* config;
    bool active;
    bool warns;
};

class ActiveModelTest : public PrefsTest, public ::testing::WithParamInterface<ActiveCase> {};

// The warning is compared as a boolean, so the test fails both when it is missing and when it
// appears for an explicit setting.
TEST_P(ActiveModelTest, AnswersAndWarnsWhenUnspecified) {
    load(GetParam().config);
    LogCapture log;
    EXPECT_EQ(ovx_int_is_model_active(), GetParam().active);
    EXPECT_EQ(log.text().find("Unspecified if model is active, assuming it is not...\n") !=
                  std::string::npos,
              GetParam().warns);
}

// An explicit "no" and a missing entry both mean inactive; only the warning separates them. Having
// no model at all counts as unspecified too.
INSTANTIATE_TEST_SUITE_P(
    Table, ActiveModelTest,
    ::testing::Values(ActiveCase{"[Global]\nModel = \"M\"\n[M]\nActive = \"YES\"\n", true, false},
                      ActiveCase{"[Global]\nModel = \"M\"\n[M]\nActive = \"no\"\n", false, false},
                      ActiveCase{"[Global]\nModel = \"M\"\n[M]\n", false, true},
                      ActiveCase{"[Global]\n", false, true}));

TEST_F(PrefsTest, CoordinatesOfTheModelSection) {
    // The extra entry falls into MyCap, the section the Model entry selects, which is where
    // coordinates are looked up.
    load(std::string(cap_model) + "Odd = \"12.5mm\"\n");
    char cap_x[] = "Cap-X";
    char odd[] = "Odd";
    char missing[] = "Cap-W";
    float f = 0.0f;
    EXPECT_TRUE(ovx_int_get_coord(cap_x, &f));
    EXPECT_EQ(f, 100.0f);
    EXPECT_TRUE(ovx_int_get_coord(odd, &f)) << "read like strtod: the leading number counts";
    EXPECT_EQ(f, 12.5f);
    LogCapture log;
    EXPECT_FALSE(ovx_int_get_coord(missing, &f));
    EXPECT_NE(log.text().find("Cannot find key Cap-W in section MyCap!\n"), std::string::npos);
}

// The value 7 is a marker: a failed lookup must leave the caller's variable as it was.
TEST_F(PrefsTest, CoordinateWithoutModelFailsSilently) {
    load("[Global]\n");
    char key[] = "Cap-X";
    float f = 7.0f;
    EXPECT_FALSE(ovx_int_get_coord(key, &f));
    EXPECT_EQ(f, 7.0f);
}

// The argument decides whether the flag is cleared, and the answer is the value from before
// clearing. Thus false reads true and leaves it set, the first true still reads true and clears
// it, the next reads false, and an announcement sets it again. The child keeps this process-wide
// flag away from other tests.
TEST(ModelChangeFlag, StartsSetAndClearsOnReset) {
    EXPECT_EXIT(
        {
            const bool first = ovx_int_model_changed(false);
            const bool reset = ovx_int_model_changed(true);
            const bool after = ovx_int_model_changed(true);
            ovx_int_announce_model_change();
            const bool announced = ovx_int_model_changed(true);
            std::exit(first && reset && !after && announced ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
