// The table of known settings: its own defaults pass its checks, a key has one meaning, the
// verdicts on the values users wrote that broke tracking, and the review of a whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

#include "core/prefs/prefs.h"
#include "core/prefs/settings_table.h"
#include "tests/prefs/prefs_fixture.h"

namespace {

// Checks the built-in table of known settings and the report that measures a loaded configuration
// against it. The first tests need no file: they look settings up by section kind and key, pass
// texts to the check and compare the verdict, the offered bound and the printed range. The report
// tests write a configuration into a temporary HOME, load it into the store and match the warnings
// to file and line. They do not use the shared fixture, so they free the process-wide store
// themselves, before loading and again at the end.
TEST(SettingsTable, EveryDefaultPassesItsOwnCheckAndEveryKeyHasOneRange) {
    std::map<std::string, const ovx_setting*> by_key;
    ASSERT_GT(ovx_int_setting_count(), 60u); // 6 axes x 12 keys alone
    for (size_t i = 0; i < ovx_int_setting_count(); ++i) {
        const ovx_setting* s = ovx_int_setting_at(i);
        ASSERT_NE(s, nullptr);
        SCOPED_TRACE(s->key);
        EXPECT_NE(s->description, nullptr);
        // The lookup returns one entry per section kind and key. If a key were listed twice in one
        // kind, the lookup for at least one of the two would give a different address than the
        // entry at this index.
        EXPECT_EQ(ovx_int_setting_find(s->section, s->key), s) << "key listed twice in one kind";
        // A null default means that the setting has none, so there is nothing to check. A default
        // that is present must pass as it stands; being clamped to a bound counts as a failure.
        if (s->default_value != nullptr) {
            char out[64];
            EXPECT_EQ(ovx_int_setting_check(s, s->default_value, out, sizeof out), OVX_VALUE_OK)
                << s->default_value;
        }
        // Bounds are compared for the numeric types alone, and equal bounds fail too, as they
        // would leave a single permitted value.
        if (s->type == OVX_SETTING_INT || s->type == OVX_SETTING_REAL) {
            EXPECT_LT(s->min, s->max);
        }
        // emplace keeps the entry already stored, so a key that occurs in several section kinds is
        // compared with its first occurrence. Since they all have to equal that one, they also
        // equal each other.
        auto [it, fresh] = by_key.emplace(s->key, s);
        if (!fresh) {
            // A loader that knows only the key must get the same range.
            EXPECT_EQ(it->second->type, s->type);
            EXPECT_EQ(it->second->min, s->min);
            EXPECT_EQ(it->second->max, s->max);
        }
    }
    // The index one past the end gives null and no invalid pointer, so a caller can also loop
    // until null.
    EXPECT_EQ(ovx_int_setting_at(ovx_int_setting_count()), nullptr);
}

// The offered text matters for CLAMPED alone; the other verdicts carry null here and the test
// expects an empty string from the check.
struct VerdictCase {
    ovx_section_kind section;
    const char* key;
    const char* value;
    ovx_value_verdict verdict;
    const char* offered; // CLAMPED: the bound offered instead
};

class SettingVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(SettingVerdict, JudgesTheValue) {
    const VerdictCase& c = GetParam();
    const ovx_setting* s = ovx_int_setting_find(c.section, c.key);
    ASSERT_NE(s, nullptr) << c.key;
    // The buffer starts with text in it to show that the check writes to it for every verdict
    // tried here. For OK and INVALID it must come back empty, or a caller could mistake old
    // contents for an offered value.
    char out[64] = "junk";
    EXPECT_EQ(ovx_int_setting_check(s, c.value, out, sizeof out), c.verdict) << c.value;
    EXPECT_STREQ(out, c.verdict == OVX_VALUE_CLAMPED ? c.offered : "");
}

INSTANTIATE_TEST_SUITE_P(
    KnownFaults, SettingVerdict,
    ::testing::Values(
        // A threshold of -5 left tracking running without a pose.
        VerdictCase{OVX_SECTION_DEVICE, "Threshold", "-5", OVX_VALUE_CLAMPED, "30"},
        VerdictCase{OVX_SECTION_DEVICE, "Threshold", " 120 ", OVX_VALUE_OK, nullptr},
        VerdictCase{OVX_SECTION_DEVICE, "Threshold", "12O", OVX_VALUE_INVALID, nullptr},
        // Infinite sensitivity made every output 0.
        VerdictCase{OVX_SECTION_PROFILE, "Yaw-sensitivity", "inf", OVX_VALUE_INVALID, nullptr},
        VerdictCase{OVX_SECTION_PROFILE, "Yaw-sensitivity", "1e9", OVX_VALUE_CLAMPED, "100"},
        // Negative dead zone: roll jumped at the centre; exactly 1: NaN froze the pose.
        VerdictCase{OVX_SECTION_PROFILE, "Roll-deadzone", "-1", OVX_VALUE_CLAMPED, "0"},
        VerdictCase{OVX_SECTION_PROFILE, "Roll-deadzone", "1", OVX_VALUE_CLAMPED, "0.9"},
        VerdictCase{OVX_SECTION_PROFILE, "Pitch-filter", "2,5", OVX_VALUE_INVALID, nullptr},
        VerdictCase{OVX_SECTION_PROFILE, "Ztranslation-right-limit", "1", OVX_VALUE_OK, nullptr},
        VerdictCase{OVX_SECTION_PROFILE, "Xtranslation-enabled", "yes", OVX_VALUE_OK, nullptr},
        VerdictCase{OVX_SECTION_PROFILE, "Xtranslation-enabled", "maybe", OVX_VALUE_INVALID,
                    nullptr},
        VerdictCase{OVX_SECTION_DEVICE, "Field-of-view", "5", OVX_VALUE_CLAMPED, "10"},
        VerdictCase{OVX_SECTION_DEVICE, "Resolution", "640 x 480", OVX_VALUE_OK, nullptr},
        VerdictCase{OVX_SECTION_DEVICE, "Resolution", "640 x 0", OVX_VALUE_INVALID, nullptr},
        VerdictCase{OVX_SECTION_DEVICE, "Fps", "30/1", OVX_VALUE_OK, nullptr},
        VerdictCase{OVX_SECTION_DEVICE, "Running-indication", "1020", OVX_VALUE_INVALID,
                    nullptr},
        VerdictCase{OVX_SECTION_MODEL, "Model-type", "face-landmarks", OVX_VALUE_OK, nullptr},
        // A button is named by its device and key code; a node number or a bare code would
        // not find it again after a replug, a code in the wrong case never matches.
        VerdictCase{OVX_SECTION_GLOBAL, "Recentre-button", "Thrustmaster T.16000M:BTN_TRIGGER_HAPPY3",
                    OVX_VALUE_OK, nullptr},
        VerdictCase{OVX_SECTION_GLOBAL, "Recentre-button", "Logitech: X52 H.O.T.A.S.:BTN_BASE2", OVX_VALUE_OK,
                    nullptr},
        VerdictCase{OVX_SECTION_GLOBAL, "Pause-button", "", OVX_VALUE_OK, nullptr},
        VerdictCase{OVX_SECTION_GLOBAL, "Pause-button", "BTN_TRIGGER", OVX_VALUE_INVALID, nullptr},
        VerdictCase{OVX_SECTION_GLOBAL, "Recentre-button", ":BTN_TRIGGER", OVX_VALUE_INVALID, nullptr},
        VerdictCase{OVX_SECTION_GLOBAL, "Recentre-button", "/dev/input/event5:288", OVX_VALUE_INVALID, nullptr},
        VerdictCase{OVX_SECTION_GLOBAL, "Recentre-button", "Stick:btn_trigger", OVX_VALUE_INVALID, nullptr},
        VerdictCase{OVX_SECTION_GLOBAL, "Recentre-button", "Stick:BTN_", OVX_VALUE_INVALID, nullptr}));

TEST(SettingsTable, DescribesRangesAndDevices) {
    struct Case {
        ovx_section_kind section;
        const char* key;
        const char* range;
    };
    // The four cases cover different ways to describe a range: whole numbers, reals, a switch and
    // a list of names. Reals are printed without padding, as in 0..0.9.
    constexpr std::array<Case, 4> cases{{
        {OVX_SECTION_DEVICE, "Threshold", "30..253"},
        {OVX_SECTION_PROFILE, "Yaw-deadzone", "0..0.9"},
        {OVX_SECTION_DEVICE, "Status-signals", "On or Off"},
        {OVX_SECTION_MODEL, "Model-type", "Cap, Clip, SinglePoint, Face or Face-landmarks"},
    }};
    for (const Case& c : cases) {
        char out[96];
        ovx_int_setting_describe_range(ovx_int_setting_find(c.section, c.key), out, sizeof out);
        EXPECT_STREQ(out, c.range) << c.key;
    }
    const ovx_setting* fov = ovx_int_setting_find(OVX_SECTION_DEVICE, "Field-of-view");
    ASSERT_NE(fov, nullptr);
    EXPECT_STREQ(fov->unit, "degrees");
    EXPECT_TRUE(ovx_int_setting_applies_to(fov, "webcam"));
    EXPECT_FALSE(ovx_int_setting_applies_to(fov, "Wiimote"));
    // Threshold exists for devices, but the lookup is tied to the section kind, so asking for it
    // in a profile finds nothing. The misspelt key is unknown in every kind.
    EXPECT_EQ(ovx_int_setting_find(OVX_SECTION_PROFILE, "Threshold"), nullptr);
    EXPECT_EQ(ovx_int_setting_find_any("Yaw-sensitivty"), nullptr);
}

} // namespace

namespace {

// The review of a whole file against the table: one warning per problem, with its line.
TEST(PrefsReview, NamesEveryEntryThatDoesNotFitTheTable) {
    ovx_test::TempHome home;
    home.write_config("[Global]\n"
                      "Input = \"Cam\"\n"
                      "Model = \"Gone\"\n"                    // line 3: missing section
                      "[Cam]\n"
                      "Capture-device = \"Wiimote\"\n"
                      "Threshold = \"140\"\n"                  // line 6: not for a Wiimote
                      "Running-indication = \"12\"\n"         // line 7: bad form
                      "[Default]\n"
                      "Title = \"Default\"\n"
                      "Yaw-sensitivity = \"900\"\n"           // line 10: out of range
                      "Yaw-sensitivty = \"5\"\n"              // line 11: unknown key
                      "Pitch-deadzone = \"0.2\"\n"
                      "[Stray]\n"                             // line 13: unknown section
                      "A = \"1\"\n");
    // The store may still hold what an earlier test loaded. It is freed once the new HOME is in
    // place, so the report describes the file written above.
    ovx_int_free_prefs();
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    ovx_test::owned_str text(ovx_int_review_prefs());
    ASSERT_NE(text, nullptr);
    const std::string r = text.get();
    const std::string file = home.config_file();
    struct Expected {
        int line;
        const char* words;
    };
    for (const Expected& e : {Expected{3, "lacks"}, Expected{6, "does nothing for a Wiimote"},
                              Expected{7, "four digits"}, Expected{10, "outside 0..100"},
                              Expected{11, "unknown key 'Yaw-sensitivty'"},
                              Expected{13, "[Stray]"}}) {
        const std::string where = file + ":" + std::to_string(e.line) + ": ";
        const size_t at = r.find(where);
        ASSERT_NE(at, std::string::npos) << where << " in\n" << r;
        // The search is confined to the text from this prefix up to the next newline. Otherwise
        // the words could be found in the warning for another line and the test would pass by
        // accident.
        EXPECT_NE(r.substr(at, r.find('\n', at) - at).find(e.words), std::string::npos)
            << r.substr(at, r.find('\n', at) - at);
    }
    EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), 6) << r;
    EXPECT_EQ(ovx_int_prefs_section_kind("Cam"), OVX_SECTION_DEVICE);
    EXPECT_EQ(ovx_int_prefs_section_kind("Default"), OVX_SECTION_PROFILE);
    // -1 stands for a section whose kind cannot be told, so callers have to test for it before
    // using the result as a kind.
    EXPECT_EQ(ovx_int_prefs_section_kind("Stray"), -1);
    ovx_int_free_prefs();
}

} // namespace

namespace {

// Files and directories a setting names must be there: the landmark model most of all, without
// which the tracking does not start.
TEST(PrefsReview, NamesFilesThatAreNotThere) {
    ovx_test::TempHome home;
    const std::string present = home.path() + "/cascade.xml";
    // The cascade file exists with minimal content, to give the report one path that is there next
    // to one that is not.
    ovx_test::write_file(present, "<opencv_storage/>\n");
    home.write_config("[Global]\n"
                      "Input = \"Cam\"\n"
                      "Model = \"Face\"\n"
                      "[Cam]\n"
                      "Capture-device = \"Webcam-face\"\n"
                      "Capture-device-id = \"UVC Camera\"\n"
                      "Cascade = \"" + present + "\"\n"                 // line 7: there
                      "Landmark-model = \"" + home.path() + "/none.dat\"\n" // line 8: missing
                      "[Face]\n"
                      "Model-type = \"Face-landmarks\"\n");
    ovx_int_free_prefs();
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    ovx_test::owned_str text(ovx_int_review_prefs());
    ASSERT_NE(text, nullptr);
    const std::string r = text.get();
    EXPECT_EQ(r, home.config_file() + ":8: Landmark-model in [Cam] names '" + home.path() +
                     "/none.dat', which does not exist\n");
    ovx_int_free_prefs();
}

} // namespace
