// `ovix config`: the file init writes is complete for the core, and get/set round trip
// through the preferences store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/capture/cal.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "testing/support/temp_home.h"
#include "tests/tools/run_tool.h"

namespace {

using ovx_tools_test::run_ovix;

std::string take(char* p) {
    std::string s = p != nullptr ? p : "<null>";
    std::free(p);
    return s;
}

struct InitCase {
    const char* device;
    const char* model;
    const char* id;
    cal_device_category_type category;
    reflector_model_enum type;
};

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
    ASSERT_TRUE(ovx_int_read_prefs(home_.config_file().c_str(), true));

    camera_control_block ccb{};
    ASSERT_TRUE(ovx_int_get_device(&ccb));
    EXPECT_EQ(ccb.device.category, c.category);
    if (c.id != nullptr) {
        EXPECT_STREQ(ccb.device.device_id, c.id);
    }
    std::free(ccb.device.device_id);

    reflector_model_type rm{};
    ASSERT_TRUE(ovx_int_get_model_setup(&rm));
    EXPECT_EQ(rm.type, c.type);
    // The server is found as <PREFIX>/ovx_server1: the directory ovix itself runs from.
    EXPECT_EQ(take(ovx_int_get_key("Global", "PREFIX")), ovx_tools_test::build_dir() + "/bin");
    EXPECT_EQ(take(ovx_int_find_section("Title", "Default")), "Default");
    EXPECT_EQ(take(ovx_int_get_key("Default", "Ztranslation-right-limit")), "1.000000");
    EXPECT_EQ(take(ovx_int_get_key("Default", "Roll-sensitivity")), "1.500000");
    EXPECT_NE(home_.read_config().find("\n# "), std::string::npos) << "the file explains itself";
    ovx_int_free_prefs();
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ConfigInit,
    ::testing::Values(InitCase{"tir", "cap", nullptr, tir, CAP},
                      InitCase{"tir", "clip", nullptr, tir, CLIP},
                      InitCase{"tir", "single", nullptr, tir, SINGLE},
                      InitCase{"webcam", "cap", "USB Camera", webcam, CAP},
                      InitCase{"webcam-face", "face", "Integrated Webcam", webcam_ft, FACE},
                      InitCase{"wiimote", "clip", nullptr, wiimote, CLIP}));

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
    home.write_config("# mine\n[Global]\nInput = \"Mine\"\n");
    auto r = run_ovix({{"config", "init", "--device", "tir", "--model", "cap"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(home.read_config(), "# mine\n[Global]\nInput = \"Mine\"\n");

    r = run_ovix({{"config", "init", "--device", "tir", "--model", "cap", "--force"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(home.read_config().find("Input = \"TrackIR\""), std::string::npos);
}

struct BadInit {
    std::vector<std::string> args;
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
    EXPECT_TRUE(ovx_test::read_file(home_.config_file()).empty()) << "nothing is written";
}

INSTANTIATE_TEST_SUITE_P(
    All, ConfigInitRefuses,
    ::testing::Values(BadInit{{"--device", "tir", "--model", "face"}, "face model goes with the webcam-face"},
                      BadInit{{"--device", "webcam-face", "--model", "cap", "--id", "c"}, "face model"},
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
    home_.write_config("# my notes\n[Global]\nInput = \"Cam\"\n\n[Cam]\nThreshold = \"140\"\n");
    auto r = run_ovix({{"config", "get", "Cam", "Threshold"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "140\n");

    r = run_ovix({{"config", "set", "Cam", "Threshold", "150"}});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_ovix({{"config", "set", "Cam", "Min-blob", "6"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_ovix({{"config", "get", "Cam", "Threshold"}}).out, "150\n");
    EXPECT_EQ(run_ovix({{"config", "get", "Cam", "Min-blob"}}).out, "6\n");
    std::string text = home_.read_config();
    EXPECT_EQ(text.rfind("# my notes\n", 0), 0u) << text;
    EXPECT_NE(text.find("Input = \"Cam\""), std::string::npos) << text;
}

TEST_F(ConfigGetSet, ValuesWithBlanksSurvive) {
    ASSERT_EQ(run_ovix({{"config", "set", "Cam", "Capture-device-id", "USB 2.0 Camera: HD"}}).status, 0);
    EXPECT_EQ(run_ovix({{"config", "get", "Cam", "Capture-device-id"}}).out, "USB 2.0 Camera: HD\n");
}

TEST_F(ConfigGetSet, MissingEntryOrFileFails) {
    auto r = run_ovix({{"config", "get", "Global", "Input"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ovix config init"), std::string::npos) << r.err;

    home_.write_config("[Global]\nInput = \"Cam\"\n");
    r = run_ovix({{"config", "get", "Global", "Model"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no entry Model in section [Global]"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST_F(ConfigGetSet, SetRefusesAValueTheFileCannotHoldAndNamesTheLog) {
    home_.write_config("[Global]\nInput = \"Cam\"\n");
    auto r = run_ovix({{"config", "set", "Global", "Input", "a\"b"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("log file"), std::string::npos) << r.err;
    EXPECT_EQ(home_.read_config(), "[Global]\nInput = \"Cam\"\n");
}

} // namespace
