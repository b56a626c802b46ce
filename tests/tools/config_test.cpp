// `ovix config`: the file init writes is complete for the core, and get/set round trip
// through the preferences store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include "core/capture/cal.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "testing/support/temp_home.h"
#include "tests/tools/run_tool.h"

namespace {

using ovx_tools_test::run_ovix;

// Takes over a string allocated by the preferences code: copies it, then frees it, so callers must
// not use the pointer again. A missing entry arrives as null and becomes "<null>", which fails a
// comparison readably, whereas building a std::string from null is undefined.
std::string take(char* p) {
    std::string s = p != nullptr ? p : "<null>";
    std::free(p);
    return s;
}

// One row holds the choices given on the command line and what the core must make of the file they
// produce.
struct InitCase {
    const char* device;
    const char* model;
    // Null when the device needs no identifier. The test then leaves out --id and skips the
    // comparison.
    const char* id;
    cal_device_category_type category;
    reflector_model_enum type;
};

// gtest builds a new fixture for each row, so a file written by one case cannot be found by the
// next.
class ConfigInit : public ::testing::TestWithParam<InitCase> {
  protected:
    ovx_test::TempHome home_;
};

TEST_P(ConfigInit, WritesAFileTheCoreCanTrackWith) {
    const InitCase& c = GetParam();
    std::vector<std::string> args = {"config", "init", "--device", c.device, "--model", c.model};
    if (c.id != nullptr) {
        args.push_back("--id");
        args.push_back(c.id);
    }
    auto r = run_ovix({args});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(home_.config_file()), std::string::npos) << r.out;
    // The file is read back with the core's own functions in the test process, which shows more
    // than a search in its text would: the core must accept it. The lookups below take no handle
    // and use the set loaded here, so ovx_int_free_prefs ends the test.
    ASSERT_TRUE(ovx_int_read_prefs(home_.config_file().c_str(), true));

    camera_control_block ccb{};
    ASSERT_TRUE(ovx_int_get_device(&ccb));
    EXPECT_EQ(ccb.device.category, c.category);
    if (c.id != nullptr) {
        EXPECT_STREQ(ccb.device.device_id, c.id);
    }
    // The identifier belongs to the caller after ovx_int_get_device. The block was zeroed above,
    // so where no identifier was set this frees null, which does nothing.
    std::free(ccb.device.device_id);

    reflector_model_type rm{};
    ASSERT_TRUE(ovx_int_get_model_setup(&rm));
    EXPECT_EQ(rm.type, c.type);
    // The server is found as <PREFIX>/ovx_server1: the directory ovix itself runs from.
    EXPECT_EQ(take(ovx_int_get_key("Global", "PREFIX")), ovx_tools_test::build_dir() + "/bin");
    EXPECT_EQ(take(ovx_int_find_section("Title", "Default")), "Default");
    // Compared as text, so the six decimals are part of what is expected: "1.0" would fail
    // although the number is equal.
    EXPECT_EQ(take(ovx_int_get_key("Default", "Ztranslation-right-limit")), "1.000000");
    EXPECT_EQ(take(ovx_int_get_key("Default", "Roll-sensitivity")), "1.500000");
    // Looks for a comment that starts a line other than the first.
    EXPECT_NE(home_.read_config().find("\n# "), std::string::npos) << "the file explains itself";
    ovx_int_free_prefs();
}

// The webcam identifiers contain a blank, so these rows also show that such a name passes from the
// command line through the file to the core in one piece.
INSTANTIATE_TEST_SUITE_P(
    Devices, ConfigInit,
    ::testing::Values(InitCase{"tir", "cap", nullptr, tir, CAP},
                      InitCase{"tir", "clip", nullptr, tir, CLIP},
                      InitCase{"tir", "single", nullptr, tir, SINGLE},
                      InitCase{"webcam", "cap", "USB Camera", webcam, CAP},
                      InitCase{"webcam-face", "face", "Integrated Webcam", webcam_ft, FACE},
                      InitCase{"wiimote", "clip", nullptr, wiimote, CLIP}));

// Checks single coordinates of the model after a full trip: written as text by the command, then
// parsed by the core.
TEST(ConfigInitModels, CapAndClipGetTheStandardDimensions) {
    ovx_test::TempHome home;
    ASSERT_EQ(run_ovix({{"config", "init", "--device", "tir", "--model", "cap"}}).status, 0);
    ASSERT_TRUE(ovx_int_read_prefs(home.config_file().c_str(), true));
    reflector_model_type rm{};
    ASSERT_TRUE(ovx_int_get_model_setup(&rm));
    EXPECT_DOUBLE_EQ(rm.p0[1], 80.0);
    EXPECT_DOUBLE_EQ(rm.p1[0], -65.0);
    EXPECT_DOUBLE_EQ(rm.p1[2], -100.0);
    EXPECT_DOUBLE_EQ(rm.hc[1], -160.0);
    EXPECT_DOUBLE_EQ(rm.hc[2], 50.0);
    ovx_int_free_prefs();
}

TEST(ConfigInitSafety, NeverReplacesAFileWithoutForce) {
    ovx_test::TempHome home;
    // Text that the command would not write itself, so an exact comparison afterwards proves that
    // the file was left alone.
    home.write_config("# mine\n[Global]\nInput = \"Mine\"\n");
    auto r = run_ovix({{"config", "init", "--device", "tir", "--model", "cap"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(home.read_config(), "# mine\n[Global]\nInput = \"Mine\"\n");

    // The same choices again with only --force added, which shows that the existing file was the
    // one obstacle.
    r = run_ovix({{"config", "init", "--device", "tir", "--model", "cap", "--force"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(home.read_config().find("Input = \"TrackIR\""), std::string::npos);
}

struct BadInit {
    std::vector<std::string> args;
    // Part of the expected error text. The reason is checked as well as the status, so a row
    // cannot pass because of some other error.
    const char* message;
};

class ConfigInitRefuses : public ::testing::TestWithParam<BadInit> {
  protected:
    ovx_test::TempHome home_;
};

TEST_P(ConfigInitRefuses, ChoicesThatCannotTrack) {
    std::vector<std::string> args = {"config", "init"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    auto r = run_ovix({args});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // No file was there before the command, so anything read here would come from the refused run.
    EXPECT_TRUE(ovx_test::read_file(home_.config_file()).empty()) << "nothing is written";
}

// Rows give whatever else is needed, so that the intended rule is the one broken: the webcam-face
// row has an --id and can fail only over its model. The last row is refused because values stand
// between double quotes in the file.
INSTANTIATE_TEST_SUITE_P(
    All, ConfigInitRefuses,
    ::testing::Values(BadInit{{"--device", "tir", "--model", "face"}, "go with the webcam-face device only"},
                      BadInit{{"--device", "webcam-face", "--model", "cap", "--id", "c"},
                              "needs --model face (where the face is) or --model face-landmarks"},
                      BadInit{{"--device", "webcam", "--model", "cap"}, "needs --id"},
                      BadInit{{"--device", "kinect", "--model", "cap"}, "unknown device 'kinect'"},
                      BadInit{{"--device", "tir", "--model", "hat"}, "unknown model 'hat'"},
                      BadInit{{"--device", "tir"}, "--device and --model are needed"},
                      BadInit{{"--device", "webcam", "--model", "cap", "--id", "a\"b"}, "double quotes"}));

class ConfigGetSet : public ::testing::Test {
  protected:
    ovx_test::TempHome home_;
};

TEST_F(ConfigGetSet, RoundTripKeepsTheRestOfTheFile) {
    // Holds what a careless rewrite would lose: a comment, a blank line and a section that the
    // commands below do not touch.
    home_.write_config("# my notes\n[Global]\nInput = \"Cam\"\n\n[Cam]\nThreshold = \"140\"\n");
    auto r = run_ovix({{"config", "get", "Cam", "Threshold"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "140\n");

    r = run_ovix({{"config", "set", "Cam", "Threshold", "150"}});
    EXPECT_EQ(r.status, 0) << r.err;
    // The key is new here, while Threshold above was replaced, so both ways of setting a value are
    // covered.
    r = run_ovix({{"config", "set", "Cam", "Min-blob", "6"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_ovix({{"config", "get", "Cam", "Threshold"}}).out, "150\n");
    EXPECT_EQ(run_ovix({{"config", "get", "Cam", "Min-blob"}}).out, "6\n");
    std::string text = home_.read_config();
    // Position 0 means that the note is still the very first line, not merely somewhere in the
    // file.
    EXPECT_EQ(text.rfind("# my notes\n", 0), 0u) << text;
    EXPECT_NE(text.find("Input = \"Cam\""), std::string::npos) << text;
}

TEST_F(ConfigGetSet, ValuesWithBlanksSurvive) {
    home_.write_config("[Global]\nInput = \"Cam\"\n[Cam]\nCapture-device = \"Webcam\"\n");
    // The whole name is a single argument. Its blanks, dot and colon must come back unchanged,
    // although the file also uses blanks around the equals sign.
    ASSERT_EQ(run_ovix({{"config", "set", "Cam", "Capture-device-id", "USB 2.0 Camera: HD"}}).status, 0);
    EXPECT_EQ(run_ovix({{"config", "get", "Cam", "Capture-device-id"}}).out, "USB 2.0 Camera: HD\n");
}

TEST_F(ConfigGetSet, MissingEntryOrFileFails) {
    // No file has been written yet, so the error has to point to the command that makes one.
    // Further down the file exists and only the entry is missing, which gets a message of its own.
    auto r = run_ovix({{"config", "get", "Global", "Input"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ovix config init"), std::string::npos) << r.err;

    home_.write_config("[Global]\nInput = \"Cam\"\n");
    r = run_ovix({{"config", "get", "Global", "Model"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no entry Model in section [Global]"), std::string::npos) << r.err;
    // A failed get leaves standard output empty, so a script reading it does not take an error
    // text for the value.
    EXPECT_TRUE(r.out.empty());
}

// What the file cannot hold, or a terminal would take as a command, is refused on the terminal
// with the reason, before anything is written; the text is echoed with its control characters
// escaped.
struct RefusedSet {
    std::vector<std::string> args;
    const char* reason;
    // The escaped form as it appears on the terminal. In the source each backslash is doubled:
    // 'a\\nb' stands for the characters a, backslash, n, b.
    const char* echoed;
};

TEST_F(ConfigGetSet, SetRefusesWhatTheFileCannotHoldSayingWhy) {
    const std::string text = "[Global]\nInput = \"Cam\"\n\n[Default]\nTitle = \"Default\"\n";
    // All but the last row have a bad value. The last has a bad key name together with --force,
    // which shows that --force does not lift this check.
    const RefusedSet cases[] = {
        {{"Global", "Input", "a\"b"}, "holds a double quote, which the configuration file cannot store", "'a\"b'"},
        {{"Global", "Input", "a\nb"}, "holds a line end", "'a\\nb'"},
        {{"Global", "Input", "a\rb"}, "holds a line end", "'a\\rb'"},
        {{"Global", "Input", "\x1b[31mred"}, "holds a control character (such as ESC)", "'\\x1b[31mred'"},
        {{"Default", "Title", "\x7f"}, "holds a control character", "'\\x7f'"},
        {{"Default", "Title", ""}, "holds nothing but blanks: a profile needs a name", "''"},
        {{"Default", "Title", "  \t"}, "holds nothing but blanks", "'  \\t'"},
        {{"Default", "X\x1by", "1", "--force"}, "the name 'X\\x1by' holds a control character", "X\\x1by"},
    };
    for (const RefusedSet& c : cases) {
        // Written anew for each row, so a file changed in one case cannot spoil the comparison in
        // the next.
        home_.write_config(text);
        std::vector<std::string> args = {"config", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run_ovix({args});
        EXPECT_EQ(r.status, 1) << c.reason;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.echoed), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
        // Looks at the whole error output, not only at the quoted text, so a control character
        // echoed in any other place is caught too.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a raw ESC reached the terminal";
        EXPECT_EQ(r.err.find('\x7f'), std::string::npos);
        EXPECT_EQ(home_.read_config(), text) << c.reason;
    }
    // A tab inside a value is no control that acts on a terminal: it is kept.
    home_.write_config(text);
    EXPECT_EQ(run_ovix({{"config", "set", "Global", "Input", "a\tb", "--force"}}).status, 0);
}

// A profile title that would be refused is refused before its section is made: the file stays
// byte for byte as it was, whichever command adds the profile.
TEST_F(ConfigGetSet, BadProfileTitlesLeaveNoSectionBehind) {
    const std::string text = "[Global]\nInput = \"Cam\"\n\n[Default]\nTitle = \"Default\"\n";
    const std::pair<const char*, const char*> titles[] = {
        {"a\"b", "double quote"}, {"a\nb", "line end"}, {"", "nothing but blanks"},
        {"   ", "nothing but blanks"}, {"\x1b]0;owned\x07", "control character"}};
    for (const auto& [title, reason] : titles) {
        // The same title goes through both commands that can add a profile. --seconds 1 keeps
        // track short should it accept the title and start.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"config", "profile", title},
              std::vector<std::string>{"track", "--profile", title, "--create", "--seconds", "1"}}) {
            home_.write_config(text);
            auto r = run_ovix({args});
            EXPECT_EQ(r.status, 1) << args[0] << " " << reason;
            EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a raw ESC reached the terminal";
            EXPECT_EQ(home_.read_config(), text) << args[0] << " " << reason;
        }
    }
    // The same file takes a good title, so the refusals above were due to the titles. The section
    // gets a generated name, Profile1, and the title the user gave is stored inside it.
    home_.write_config(text);
    ASSERT_EQ(run_ovix({{"config", "profile", "Racing"}}).status, 0);
    EXPECT_NE(home_.read_config().find("[Profile1]\nTitle = \"Racing\"\n"), std::string::npos) << home_.read_config();
}

// What a hand-edited file holds is shown, but never as raw control characters.
TEST_F(ConfigGetSet, GetShowsControlCharactersEscaped) {
    // The ESC goes into the file directly, since config set would refuse it. Reading is more
    // lenient than writing: get succeeds and prints the one byte as the four characters \x1b.
    home_.write_config("[Global]\nInput = \"Cam\"\n[Cam]\nNote = \"a\x1b[2Jb\"\n");
    auto r = run_ovix({{"config", "get", "Cam", "Note"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a\\x1b[2Jb\n");
}

// Changing device or model keeps every profile and tuned value; the old file is kept as .bak.
TEST(ConfigKeepsProfiles, ChangingDeviceOrModelKeepsEverythingElse) {
    ovx_test::TempHome home;
    ASSERT_EQ(run_ovix({{"config", "init", "--device", "tir", "--model", "cap"}}).status, 0);
    // Values that init does not write by itself are put into the default profile and a second one,
    // so their survival can be told from freshly written defaults.
    ASSERT_EQ(run_ovix({{"config", "set", "Default", "Yaw-sensitivity", "9"}}).status, 0);
    ASSERT_EQ(run_ovix({{"config", "profile", "Race"}}).status, 0);
    ASSERT_EQ(run_ovix({{"config", "set", "Race", "Roll-filter", "1.5"}}).status, 0);
    const std::string before = home.read_config();

    auto r = run_ovix({{"config", "init", "--device", "webcam", "--id", "Cam", "--model", "cap",
                        "--force"}});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared before the next commands run, because those change the configuration as well and
    // the backup must be the state from before init.
    EXPECT_EQ(ovx_test::read_file(home.config_file() + ".bak"), before);
    r = run_ovix({{"config", "model", "clip"}});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_ovix({{"config", "device", "wiimote"}});
    ASSERT_EQ(r.status, 0) << r.err;

    ASSERT_TRUE(ovx_int_read_prefs(home.config_file().c_str(), true));
    EXPECT_EQ(take(ovx_int_get_key("Default", "Yaw-sensitivity")), "9");
    // The profile is looked up by its title, since its section has a generated name. The command
    // line above could use the title directly.
    const std::string race = take(ovx_int_find_section("Title", "Race"));
    EXPECT_EQ(take(ovx_int_get_key(race.c_str(), "Roll-filter")), "1.5");
    // The webcam's section stays in the file although the input is the Wiimote by now, so its
    // settings are still there after a change back.
    EXPECT_EQ(take(ovx_int_get_key("Webcam", "Capture-device-id")), "Cam");
    EXPECT_EQ(take(ovx_int_get_key("Global", "Input")), "Wiimote");
    EXPECT_EQ(take(ovx_int_get_key("Clip", "Active")), "yes") << "a Wiimote needs lit points";
    reflector_model_type rm{};
    ASSERT_TRUE(ovx_int_get_model_setup(&rm));
    // The model chosen with config model has to outlast the change of device that came after it.
    EXPECT_EQ(rm.type, CLIP);
    ovx_int_free_prefs();

    // The clip model is active and webcam-face works only with a face model, so the device cannot
    // be changed alone. The message points to init, which sets both in one step.
    r = run_ovix({{"config", "device", "webcam-face", "--id", "Cam"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("init --force"), std::string::npos) << r.err;
}

// config init and the store share one rule for links: only to a private file of the user.
TEST(ConfigInitSafety, RefusesToWriteThroughALinkToAFileOthersMayWrite) {
    ovx_test::TempHome home;
    const std::string target = home.path() + "/shared.conf";
    ovx_test::write_file(target, "[Global]\nInput = \"Mine\"\n");
    // Set explicitly, because the mode of a newly created file is reduced by the umask and might
    // not let others write.
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    // Creating a link does not create its parent directories, and no command has made them yet.
    std::filesystem::create_directories(home.path() + "/.config/ovix");
    std::filesystem::create_symlink(target, home.config_file());
    // Both ways of writing are tried: init, where --force permits replacing a file but not this,
    // and a plain set through the store.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"config", "init", "--device", "tir", "--model", "cap", "--force"},
          std::vector<std::string>{"config", "set", "Global", "Camera-orientation", "1"}}) {
        auto r = run_ovix({args});
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_NE(r.err.find("others may write"), std::string::npos) << r.err;
    }
    // A write to a temporary file followed by a rename would leave the target alone but replace
    // the link, so both the link and the target's text are checked.
    EXPECT_TRUE(std::filesystem::is_symlink(home.config_file()));
    EXPECT_EQ(ovx_test::read_file(target), "[Global]\nInput = \"Mine\"\n");
}

struct SetCase {
    // May begin with --force, as in the last row; the test puts "config set" in front and passes
    // the rest unchanged.
    std::vector<std::string> args; // after "config set"
    int status;
    const char* message; // in standard error on failure, standard output on success
};

class ConfigSetChecks : public ::testing::TestWithParam<SetCase> {
  protected:
    ovx_test::TempHome home_;
};

TEST_P(ConfigSetChecks, RefusesWhatTrackingCannotUseAndConfirmsTheRest) {
    ASSERT_EQ(run_ovix({{"config", "init", "--device", "tir", "--model", "cap"}}).status, 0);
    // The file init made is the reference for the refused rows. Accepted rows do change it, so the
    // comparison below is made only after a failure.
    const std::string before = home_.read_config();
    std::vector<std::string> args = {"config", "set"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    auto r = run_ovix({args});
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    // Success is confirmed on standard output and a refusal explained on standard error, so the
    // stream to search depends on the status.
    const std::string& said = r.status == 0 ? r.out : r.err;
    EXPECT_NE(said.find(GetParam().message), std::string::npos) << said;
    if (r.status != 0) {
        EXPECT_EQ(home_.read_config(), before) << "nothing is written";
    }
}

// The values lie where a loose check would let them through: "inf" parses as a number but exceeds
// 100, 1 is just above 0.9, and "2,5" would be read as 2 by a parser that stops at the comma. The
// Threshold rows run one command twice to check two parts of its answer; 140 is the value init
// wrote. With --force the misspelt key is accepted and reported as new.
INSTANTIATE_TEST_SUITE_P(
    All, ConfigSetChecks,
    ::testing::Values(
        SetCase{{"TrackIR", "Threshold", "-5"}, 1, "Threshold must be 30..253"},
        SetCase{{"Default", "Yaw-sensitivity", "inf"}, 1, "must be 0..100"},
        SetCase{{"Default", "Roll-deadzone", "1"}, 1, "must be 0..0.9"},
        SetCase{{"Default", "Pitch-filter", "2,5"}, 1, "must be 0..2"},
        SetCase{{"TrackIR", "Treshold", "120"}, 1, "does not use a key 'Treshold'"},
        SetCase{{"Nowhere", "Threshold", "120"}, 1, "no device, model or profile section"},
        SetCase{{"TrackIR", "Resolution", "640 x 480"}, 1, "does nothing for a Tir"},
        SetCase{{"TrackIR", "Threshold", "120"}, 0,
                "Set [TrackIR] Threshold = \"120\" in "},
        SetCase{{"TrackIR", "Threshold", "120"}, 0, "(was \"140\")"},
        SetCase{{"--force", "TrackIR", "Treshold", "120"}, 0, "(new entry)"}));

// Hand-written INI style, repeats and a stray header: every warning names file and line, the
// file stays as written, and the unquoted value is read rather than doubled by a later set.
TEST(ConfigCheck, ReportsEveryProblemWithItsLine) {
    ovx_test::TempHome home;
    const std::string text = "[Global]\n"
                             "Input = \"Cam\"\n"
                             "Model = \"Cap\"\n"
                             "[Cam]\n"
                             "Capture-device = Webcam\n"
                             "Threshold = 120\n"
                             "Threshold = 130\n"        // line 7
                             "[Cap] cap model\n"        // line 8
                             "Model-type = \"Cap\"\n"
                             "[Default]\n"
                             "Title = \"Default\"\n"
                             "Yaw-sensitivity = \"2,5\"\n"; // line 12
    home.write_config(text);
    auto r = run_ovix({{"config", "check"}});
    EXPECT_EQ(r.status, 1);
    for (int line : {7, 8, 12})
        EXPECT_NE(r.out.find(home.config_file() + ":" + std::to_string(line) + ": "),
                  std::string::npos)
            << line << " in\n" << r.out;
    // The first Threshold is not reported, only its repetition, and the missing quotes alone are
    // no problem.
    EXPECT_EQ(r.out.find(home.config_file() + ":6: "), std::string::npos) << r.out;
    r = run_ovix({{"config", "get", "Cam", "Threshold"}});
    EXPECT_EQ(r.out, "120\n");
    EXPECT_NE(r.err.find(":7: "), std::string::npos) << "get shows the warnings too: " << r.err;
    // Neither check nor get may tidy up the file, whatever problems they report.
    EXPECT_EQ(home.read_config(), text);

    ASSERT_EQ(run_ovix({{"config", "set", "Cam", "Threshold", "125"}}).status, 0);
    const std::string after = home.read_config();
    // The new value replaces the entry that get reads and gains its quotes; the repetition below
    // stays as written. Had the second one been changed, get would still answer 120.
    EXPECT_NE(after.find("Threshold = \"125\"\nThreshold = 130\n"), std::string::npos) << after;
}

// A configuration that is a FIFO or leads to /dev/zero is refused at once by every command
// that reads it, instead of blocking or reading forever (run_ovix stops a hung one).
TEST(ConfigFileKinds, NonRegularFilesAreRefusedAtOnce) {
    // Each kind defeats a plain read differently: opening a FIFO waits until someone writes to it,
    // and /dev/zero never comes to an end.
    for (const char* kind : {"fifo", "/dev/zero"}) {
        ovx_test::TempHome home;
        // mkfifo and create_symlink both need the directory to exist already.
        std::filesystem::create_directories(home.path() + "/.config/ovix");
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo(home.config_file().c_str(), 0600), 0);
        else
            std::filesystem::create_symlink(kind, home.config_file());
        // The commands that track get --seconds 1, so they would end by themselves if they
        // accepted the file. The message is then missing and the case fails without a long wait.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"config", "check"},
              std::vector<std::string>{"config", "get", "Global", "Input"},
              std::vector<std::string>{"track", "--seconds", "1"},
              std::vector<std::string>{"udp", "--seconds", "1"}}) {
            auto r = run_ovix({args});
            EXPECT_EQ(r.status, 1) << kind << " " << args[0] << ": " << r.err;
            EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << kind << r.err;
        }
    }
}

} // namespace
