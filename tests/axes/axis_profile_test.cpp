// Loading profiles, completing them from "Default", and changing settings at run time.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/axes/profile_fixture.h"

namespace {

using ovx_axes_test::key_real;
using ovx_axes_test::key_text;
using ovx_axes_test::ProfileTest;

// The written config has no "Default" section, so loading has to create one. The test reads back 6
// axes times 9 settings as text, which makes the spelling count as well as the value: "0.3" and
// "5.000000" must appear in exactly that form.
TEST_F(ProfileTest, MissingDefaultProfileIsCreatedWithTheTableEntries)
{
    load("[Global]\nInput = \"None\"\n", "Default");
    EXPECT_EQ(key_text("Default", "Title"), "Default");

    // One setting across the six axes. The entries of values stand in the order of prefixes below,
    // so the two arrays must be reordered together.
    struct row {
        const char* suffix;
        std::array<const char*, 6> values;
    };
    const std::array<const char*, 6> prefixes{"Pitch",        "Yaw",          "Roll",
                                              "Xtranslation", "Ytranslation", "Ztranslation"};
    // Rows that differ between axes are the ones most easily broken: roll has sensitivity 1.5 and
    // Ztranslation 2, Ztranslation alone filters at 0.7, and its right limit is 1 against a left
    // limit of 300.
    const std::array<row, 9> table{{
        {"-enabled", {"Yes", "Yes", "Yes", "Yes", "Yes", "Yes"}},
        {"-inverted", {"No", "No", "No", "No", "No", "No"}},
        {"-deadzone", {"0.0", "0.0", "0.0", "0.0", "0.0", "0.0"}},
        {"-left-curvature", {"0.5", "0.5", "0.5", "0.5", "0.5", "0.5"}},
        {"-right-curvature", {"0.5", "0.5", "0.5", "0.5", "0.5", "0.5"}},
        {"-sensitivity", {"5.000000", "5.000000", "1.500000", "5.000000", "5.000000", "2.000000"}},
        {"-left-limit",
         {"80.000000", "130.000000", "45.000000", "300.000000", "300.000000", "300.000000"}},
        {"-right-limit",
         {"80.000000", "130.000000", "45.000000", "300.000000", "300.000000", "1.000000"}},
        {"-filter", {"0.3", "0.3", "0.3", "0.3", "0.3", "0.7"}},
    }};
    for (std::size_t a = 0; a < prefixes.size(); ++a) {
        for (const row& r : table) {
            // The key is prefix plus suffix: a = 5 with "-filter" gives "Ztranslation-filter",
            // whose expected text is values[5], "0.7".
            const std::string key = std::string(prefixes[a]) + r.suffix;
            EXPECT_EQ(key_text("Default", key), r.values[a]) << key;
        }
    }
    EXPECT_TRUE(axes_->initialized);
    EXPECT_STREQ(axes_->section, "Default");
    // Creating and loading a profile is not a change of settings, so the flag starts out lowered.
    EXPECT_FALSE(ovx_int_axes_changed(axes_, false));
}

// A "Default" section that already exists is taken as it stands, even with a single axis key in
// it. The missing limit is not added to the file, unlike in the test above, where the whole
// section was absent.
TEST_F(ProfileTest, ExistingDefaultIsNotRewritten)
{
    load("[Default]\nTitle = \"Default\"\nPitch-sensitivity = \"2.5\"\n", "Default");
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, PITCH, AXIS_MULT), 2.5f);
    EXPECT_EQ(key_text("Default", "Pitch-left-limit"), std::nullopt);
    // Keys neither the profile nor "Default" has keep the values from before loading.
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, PITCH, AXIS_LLIMIT), 50.0f);
    // 50 and 0.2 are not the table's entries for these settings (80 and 0.3). They are the same
    // figures an unloaded record answers with in UnloadedRecord below.
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, YAW, AXIS_FILTER), 0.2f);
}

TEST_F(ProfileTest, ProfileIsCompletedFromDefaultWithoutTouchingTheFile)
{
    // "2,5" does not parse: Default's value serves, and the user's text stays as written.
    load("[Mine]\nTitle = \"Mine\"\nPitch-sensitivity = \"2.0\"\nYaw-sensitivity = \"2,5\"\n",
         "Mine");
    ASSERT_STREQ(axes_->section, "Mine");
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, PITCH, AXIS_MULT), 2.0f); // its own value
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, YAW, AXIS_MULT), 5.0f);   // from Default
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, YAW, AXIS_FILTER), 0.3f); // from Default
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, TZ, AXIS_RLIMIT), 1.0f);
    // Values taken over from "Default" live in the record only. Were they copied into the section,
    // later edits to "Default" would no longer reach this profile.
    EXPECT_EQ(key_real("Mine", "Yaw-filter"), std::nullopt);
    EXPECT_EQ(key_text("Mine", "Roll-enabled"), std::nullopt);
    EXPECT_EQ(key_text("Mine", "Yaw-sensitivity"), "2,5");
}

// A profile is looked up by its title, not by its section name. With no match, a new section is
// made whose name the test leaves open, checking just that it is not "Default" and carries the
// requested title.
TEST_F(ProfileTest, UnknownProfileGetsANewSectionWithItsTitle)
{
    load("", "Brand new");
    // This must stop the test on failure, because the lines below use the section name as a
    // string.
    ASSERT_NE(axes_->section, nullptr);
    EXPECT_STRNE(axes_->section, "Default");
    EXPECT_EQ(key_text(axes_->section, "Title"), "Brand new");
    EXPECT_TRUE(axes_->initialized);
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, ROLL, AXIS_MULT), 1.5f);
}

// One profile to load and the one setting to read back from it. The entries go under a section "P"
// titled "P", and before lets a case supply its own "Default".
struct load_case {
    const char* name;
    const char* entries; // lines of the profile section
    axis_t axis;
    axis_param_t param;
    float expected;
    // Sections written before the profile; a "Default" given here replaces the one that
    // would be created with every per-axis key.
    const char* before = "";
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const load_case& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileLoading : public ProfileTest, public ::testing::WithParamInterface<load_case> {};

TEST_P(ProfileLoading, Setting)
{
    const load_case& c = GetParam();
    // The sections in before come first and end with a newline, so the "[P]" header starts on its
    // own line and the entries land in the profile rather than in "Default".
    load(std::string(c.before) + "[P]\nTitle = \"P\"\n" + c.entries, "P");
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, c.axis, c.param), c.expected);
}

// A "Default" without per-axis keys: only there does the profile-wide filter reach the axes.
constexpr const char* k_bare_default = "[Default]\nTitle = \"Default\"\n";

// The multiplier case expects 1 + 2/2 + 4/2 = 4: half of each side multiplier is added to the
// sensitivity. The legacy limit cases use the bare "Default" because a created one brings side
// limits of its own, such as 80 for pitch, which would compete with the 90 expected here. The case
// names become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Suffixes, ProfileLoading,
    ::testing::Values(
        load_case{"filter_capped_at_2", "Pitch-filter = \"3\"\n", PITCH, AXIS_FILTER, 2.0f},
        load_case{"filter_below_cap", "Yaw-filter = \"1.5\"\n", YAW, AXIS_FILTER, 1.5f},
        load_case{"multipliers_add_half", "Roll-sensitivity = \"1\"\nRoll-left-multiplier = \"2\"\n"
                                          "Roll-right-multiplier = \"4\"\n",
                  ROLL, AXIS_MULT, 4.0f},
        load_case{"deadzone", "Xtranslation-deadzone = \"0.25\"\n", TX, AXIS_DEADZONE, 0.25f},
        load_case{"curvatures", "Ytranslation-left-curvature = \"0.1\"\n", TY, AXIS_LCURV, 0.1f},
        load_case{"right_limit", "Ztranslation-right-limit = \"7\"\n", TZ, AXIS_RLIMIT, 7.0f},
        // Older profiles' one symmetric limit: its value meant something else, so both sides
        // take the full range of the axis; an explicit side limit still wins.
        load_case{"legacy_limits_rotation_left", "Pitch-limits = \"15\"\n", PITCH, AXIS_LLIMIT, 90.0f,
                  k_bare_default},
        load_case{"legacy_limits_rotation_right", "Roll-limits = \"15\"\n", ROLL, AXIS_RLIMIT, 90.0f,
                  k_bare_default},
        load_case{"legacy_limits_translation", "Xtranslation-limits = \"15\"\n", TX, AXIS_RLIMIT,
                  300.0f, k_bare_default},
        load_case{"legacy_limits_under_side_limit",
                  "Yaw-left-limit = \"33\"\nYaw-limits = \"15\"\n", YAW, AXIS_LLIMIT, 33.0f,
                  k_bare_default},
        // The profile-wide filter is capped at 4, twice the per-axis cap.
        load_case{"global_filter_capped_at_4", "Filter-factor = \"9\"\n", TY, AXIS_FILTER, 4.0f,
                  k_bare_default},
        load_case{"global_filter_above_axis_cap", "Filter-factor = \"3\"\n", PITCH, AXIS_FILTER,
                  3.0f, k_bare_default},
        load_case{"axis_filter_over_global", "Filter-factor = \"3\"\nRoll-filter = \"0.5\"\n", ROLL,
                  AXIS_FILTER, 0.5f, k_bare_default}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The cap of 2 belongs to loading, not to the setter. The profile's 3 is loaded as 2, so reading 3
// afterwards shows that the setter stored it unchanged. The file holds 3 too, and loading it again
// would bring the value back down to 2.
TEST_F(ProfileTest, FilterSetAtRunTimeIsNotCapped)
{
    load("[P]\nTitle = \"P\"\nPitch-filter = \"3\"\n", "P");
    ASSERT_TRUE(ovx_int_set_axis_param(axes_, PITCH, AXIS_FILTER, 3.0f));
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, PITCH, AXIS_FILTER), 3.0f);
    EXPECT_EQ(key_real("P", "Pitch-filter"), 3.0f);
}

// "yes" and "NO" are understood in any case. "maybe" is neither, so pitch ends up not inverted,
// which is also what the created "Default" says, and pitch stays enabled because the profile does
// not mention it.
TEST_F(ProfileTest, TextSettingsIgnoreCase)
{
    load("[P]\nTitle = \"P\"\nYaw-inverted = \"yes\"\nRoll-enabled = \"NO\"\n"
         "Pitch-inverted = \"maybe\"\n",
         "P");
    EXPECT_TRUE(ovx_int_get_axis_bool_param(axes_, YAW, AXIS_INVERTED));
    EXPECT_FALSE(ovx_int_get_axis_bool_param(axes_, ROLL, AXIS_ENABLED));
    EXPECT_FALSE(ovx_int_get_axis_bool_param(axes_, PITCH, AXIS_INVERTED));
    EXPECT_TRUE(ovx_int_get_axis_bool_param(axes_, PITCH, AXIS_ENABLED));
}

// One call of the real-valued setter. The key serves twice: it names the entry that must appear in
// the file, and null means that the call must be refused.
struct set_case {
    const char* name;
    axis_t axis;
    axis_param_t param;
    float value;
    const char* key; // null: the parameter is not a real setting
};

class RealSetter : public ProfileTest, public ::testing::WithParamInterface<set_case> {};

TEST_P(RealSetter, StoresWritesAndRaisesTheFlag)
{
    const set_case& c = GetParam();
    load("[P]\nTitle = \"P\"\n", "P");
    // The flag has to be down beforehand, or the check after the call could not tell who raised
    // it.
    ASSERT_FALSE(ovx_int_axes_changed(axes_, false));
    const bool accepted = ovx_int_set_axis_param(axes_, c.axis, c.param, c.value);
    EXPECT_EQ(accepted, c.key != nullptr);
    // Passing false only looks at the flag. A refused call must leave it down, so that nobody
    // reacts to a change that did not happen.
    EXPECT_EQ(ovx_int_axes_changed(axes_, false), c.key != nullptr);
    if (c.key != nullptr) {
        EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, c.axis, c.param), c.value);
        // The comparison is exact, which works because the values in the cases, such as 0.125 and
        // 3.5, have exact binary forms and survive the trip through text. A new case with 0.1
        // might not.
        EXPECT_EQ(key_real("P", c.key), c.value);
    } else {
        // Asking the real getter for a parameter that is not a real setting gives 0, even right
        // after a refused attempt to set it to 1.
        EXPECT_EQ(ovx_int_get_axis_param(axes_, c.axis, c.param), 0.0f);
    }
}

// Each accepted value differs from the table entry the profile starts with, for example 9 against
// 1 for the TZ right limit, so a setter that stored nothing would be noticed. The filter value 6
// lies above both loading caps.
INSTANTIATE_TEST_SUITE_P(
    Params, RealSetter,
    ::testing::Values(set_case{"deadzone", PITCH, AXIS_DEADZONE, 0.125f, "Pitch-deadzone"},
                      set_case{"lcurv", YAW, AXIS_LCURV, 0.25f, "Yaw-left-curvature"},
                      set_case{"rcurv", ROLL, AXIS_RCURV, 0.75f, "Roll-right-curvature"},
                      set_case{"mult", TX, AXIS_MULT, 3.5f, "Xtranslation-sensitivity"},
                      set_case{"llimit", TY, AXIS_LLIMIT, 12.0f, "Ytranslation-left-limit"},
                      set_case{"rlimit", TZ, AXIS_RLIMIT, 9.0f, "Ztranslation-right-limit"},
                      set_case{"filter", TZ, AXIS_FILTER, 6.0f, "Ztranslation-filter"},
                      set_case{"inverted_is_not_real", PITCH, AXIS_INVERTED, 1.0f, nullptr},
                      set_case{"enabled_is_not_real", PITCH, AXIS_ENABLED, 1.0f, nullptr},
                      set_case{"full_is_not_real", PITCH, AXIS_FULL, 1.0f, nullptr}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A refused call must not leave a trace under the boolean key either: 1.0 is not taken as "true",
// neither in the file nor in the record.
TEST_F(ProfileTest, RealSetterWithInvertedWritesNothing)
{
    load("[P]\nTitle = \"P\"\n", "P");
    EXPECT_FALSE(ovx_int_set_axis_param(axes_, PITCH, AXIS_INVERTED, 1.0f));
    EXPECT_EQ(key_text("P", "Pitch-inverted"), std::nullopt);
    EXPECT_FALSE(ovx_int_get_axis_bool_param(axes_, PITCH, AXIS_INVERTED));
}

// One call of the boolean setter on the yaw axis. Refused cases have null for key and written, so
// those two may be used only when accepted is true.
struct bool_case {
    const char* name;
    axis_param_t param;
    bool value;
    bool accepted;
    const char* key;
    const char* written;
};

class BoolSetter : public ProfileTest, public ::testing::WithParamInterface<bool_case> {};

TEST_P(BoolSetter, StoresWritesAndRaisesTheFlag)
{
    const bool_case& c = GetParam();
    load("[P]\nTitle = \"P\"\n", "P");
    EXPECT_EQ(ovx_int_set_axis_bool_param(axes_, YAW, c.param, c.value), c.accepted);
    // The flag follows acceptance, not an actual difference: "enable" and "uninvert" set what the
    // created "Default" already gives, and still raise the flag and write the key.
    EXPECT_EQ(ovx_int_axes_changed(axes_, false), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(ovx_int_get_axis_bool_param(axes_, YAW, c.param), c.value);
        EXPECT_EQ(key_text("P", c.key), c.written);
    } else {
        // The boolean getter answers false for a parameter that is not boolean, although the
        // refused call passed true.
        EXPECT_FALSE(ovx_int_get_axis_bool_param(axes_, YAW, c.param));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Params, BoolSetter,
    ::testing::Values(bool_case{"disable", AXIS_ENABLED, false, true, "Yaw-enabled", "No"},
                      bool_case{"enable", AXIS_ENABLED, true, true, "Yaw-enabled", "Yes"},
                      bool_case{"invert", AXIS_INVERTED, true, true, "Yaw-inverted", "Yes"},
                      bool_case{"uninvert", AXIS_INVERTED, false, true, "Yaw-inverted", "No"},
                      bool_case{"deadzone_is_not_bool", AXIS_DEADZONE, true, false, nullptr, nullptr},
                      bool_case{"filter_is_not_bool", AXIS_FILTER, true, false, nullptr, nullptr}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The second argument asks for the flag to be cleared. The first call leaves it up, the second
// reports it and then lowers it, and the third finds it down.
TEST_F(ProfileTest, ChangeFlagIsClearedOnlyOnRequest)
{
    load("", "Default");
    ASSERT_TRUE(ovx_int_set_axis_param(axes_, PITCH, AXIS_MULT, 2.0f));
    EXPECT_TRUE(ovx_int_axes_changed(axes_, false));
    EXPECT_TRUE(ovx_int_axes_changed(axes_, true));
    EXPECT_FALSE(ovx_int_axes_changed(axes_, true));
}

// Values and destination are separate: the settings come from "Default", so pitch sensitivity goes
// from 2 to 5, but the record stays bound to "Mine". The limit set afterwards is therefore written
// to "Mine", while "Default" keeps its 80.
TEST_F(ProfileTest, LoadingFromDefaultKeepsTheUsersSection)
{
    load("[Mine]\nTitle = \"Mine\"\nPitch-sensitivity = \"2.0\"\n", "Mine");
    ovx_int_axes_from_default(&axes_);
    ASSERT_NE(axes_, nullptr);
    EXPECT_STREQ(axes_->section, "Mine");
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, PITCH, AXIS_MULT), 5.0f);
    ASSERT_TRUE(ovx_int_set_axis_param(axes_, PITCH, AXIS_LLIMIT, 33.0f));
    EXPECT_EQ(key_real("Mine", "Pitch-left-limit"), 33.0f);
    EXPECT_EQ(key_real("Default", "Pitch-left-limit"), 80.0f);
}

// The change before the reload leaves both a raised flag and a sensitivity of 9 behind. Neither
// may carry over into the newly loaded record, which starts with the flag down and the 5 from
// "Default".
TEST_F(ProfileTest, ReloadingReplacesTheRecordAndCloseNullsTheHandle)
{
    load("[Mine]\nTitle = \"Mine\"\nPitch-sensitivity = \"2.0\"\n", "Mine");
    ASSERT_TRUE(ovx_int_set_axis_param(axes_, PITCH, AXIS_MULT, 9.0f));
    ovx_int_init_axes(&axes_, "Default");
    ASSERT_NE(axes_, nullptr);
    EXPECT_FALSE(ovx_int_axes_changed(axes_, false));
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, PITCH, AXIS_MULT), 5.0f);
    ovx_int_close_axes(&axes_);
    EXPECT_EQ(axes_, nullptr);
    ovx_int_close_axes(&axes_); // closing a null handle is harmless
    ovx_int_close_axes(nullptr);
    // Like the close above, loading through a null handle pointer has to return without doing
    // anything. There is no result to check, so reaching the end of the test is the proof.
    ovx_int_init_axes(nullptr, "Default");
}

// A record whose profile section could not be created must not pass for a loaded profile.
TEST(UnloadedRecord, AnswersAsNoProfile)
{
    ovx_axes rec{}; // as left behind by a failed section creation: initialized is false
    ovx_axes_t axes = &rec;
    EXPECT_EQ(ovx_int_val_on_axis(axes, PITCH, 10.0f), 0.0f);
    // The filter keeps its state in prev. Without a loaded profile it returns 0 and leaves that
    // state alone, so 3 must still be there.
    float prev = 3.0f;
    EXPECT_EQ(ovx_int_filter_axis(axes, PITCH, 10.0f, &prev), 0.0f);
    EXPECT_EQ(prev, 3.0f);
    EXPECT_TRUE(ovx_int_get_axis_bool_param(axes, PITCH, AXIS_ENABLED));
    EXPECT_FALSE(ovx_int_get_axis_bool_param(axes, PITCH, AXIS_INVERTED));
    // These are the fallback answers for a record that is not loaded, not the table's entries,
    // where yaw has sensitivity 5 and a left limit of 130.
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes, YAW, AXIS_MULT), 1.0f);
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes, YAW, AXIS_LLIMIT), 50.0f);
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes, YAW, AXIS_RCURV), 0.5f);
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes, YAW, AXIS_FILTER), 0.2f);
    EXPECT_FALSE(ovx_int_set_axis_param(axes, YAW, AXIS_MULT, 2.0f));
    EXPECT_FALSE(ovx_int_set_axis_bool_param(axes, YAW, AXIS_ENABLED, false));
    // Both setters above were refused, so neither may have raised the flag.
    EXPECT_FALSE(ovx_int_axes_changed(axes, true));
    // With no profile, TZ counts as symmetrical, although the limits created in "Default" for it,
    // 300 and 1, are not equal.
    EXPECT_TRUE(ovx_int_is_symetrical(axes, TZ));
    // A null handle answers the same way.
    EXPECT_EQ(ovx_int_val_on_axis(nullptr, TZ, 10.0f), 0.0f);
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(nullptr, TZ, AXIS_RLIMIT), 50.0f);
    EXPECT_FALSE(ovx_int_set_axis_param(nullptr, TZ, AXIS_RLIMIT, 1.0f));
}

TEST(Descriptions, AxesAndParameters)
{
    const std::array<std::pair<axis_t, const char*>, 6> axes{
        {{PITCH, "PITCH"}, {ROLL, "ROLL"}, {YAW, "YAW"}, {TX, "TX"}, {TY, "TY"}, {TZ, "TZ"}}};
    for (const auto& [id, desc] : axes) {
        EXPECT_STREQ(ovx_int_axis_get_desc(id), desc);
    }
    // The position in this array is the numeric value of the parameter, since the loop below casts
    // the index to axis_param_t. Index 10, for instance, must be the filter factor. A parameter
    // inserted into the enumeration needs its text at the same position here, whereas the axes
    // above are paired by name and may stand in any order.
    const std::array<const char*, 13> params{
        "Deadzone",          "Inverted", "Left Curvature", "Right Curvature", "Sensitivity",
        "Left Sensitivity",  "Right Sensitivity", "Limit", "Left Limit",      "Right Limit",
        "Filter Factor",     "Enabled",  "FULL"};
    for (std::size_t i = 0; i < params.size(); ++i) {
        EXPECT_STREQ(ovx_int_axis_param_get_desc(static_cast<axis_param_t>(i)), params[i]) << i;
    }
}

} // namespace
