// The field-of-view setting of the device section and the focal length it gives.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/prefs/field_of_view.h"
#include "core/prefs/prefs.h"
#include "testing/support/log_capture.h"
#include "testing/support/temp_home.h"

namespace {

class FieldOfViewSetting : public testing::Test {
  protected:
    // A configuration whose device section "Cam" holds the given lines.
    void load(const std::string& device_lines) {
        home_.write_config("[Global]\nInput = \"Cam\"\n\n[Cam]\nCapture-device = \"Webcam\"\n" +
                           device_lines);
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    }
    ovx_test::TempHome home_;
};

TEST_F(FieldOfViewSetting, MissingKeyGivesTheCallersDefault) {
    load("");
    EXPECT_FALSE(ovx_int_has_field_of_view());
    EXPECT_FLOAT_EQ(ovx_int_get_field_of_view(46.0f), 46.0f);
    EXPECT_FLOAT_EQ(ovx_int_wc_get_field_of_view(), OVX_WEBCAM_FIELD_OF_VIEW);
}

TEST_F(FieldOfViewSetting, ValuesAreReadAndBroughtIntoRange) {
    struct Case {
        const char* text;
        float expected;
        bool logged;
    };
    const Case cases[] = {
        {"72.5", 72.5f, false}, {"10", 10.0f, false},  {"170", 170.0f, false},
        {"5", 10.0f, true},     {"179", 170.0f, true}, {"wide", 33.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        load(std::string("Field-of-view = \"") + c.text + "\"\n");
        ovx_test::LogCapture log;
        EXPECT_TRUE(ovx_int_has_field_of_view());
        EXPECT_FLOAT_EQ(ovx_int_get_field_of_view(33.0f), c.expected);
        EXPECT_EQ(log.count("Field-of-view") > 0, c.logged) << log.text();
    }
}

TEST_F(FieldOfViewSetting, SetterWritesTheDeviceSection) {
    load("");
    ASSERT_TRUE(ovx_int_set_field_of_view(75.0f));
    EXPECT_NE(home_.read_config().find("Field-of-view"), std::string::npos) << home_.read_config();
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    EXPECT_FLOAT_EQ(ovx_int_wc_get_field_of_view(), 75.0f);
    EXPECT_FALSE(ovx_int_set_field_of_view(NAN));
}

TEST(FocalLength, FollowsTheLensAndTheCoordinateSpace) {
    // A 90 degree lens sees half its width at unit depth: F = width / 2.
    EXPECT_NEAR(ovx_int_focal_length(90.0, 640.0), 320.0, 1e-9);
    // The figure from the field: a 60 degree webcam at 640 pixels has F of about 554.
    EXPECT_NEAR(ovx_int_focal_length(60.0, 640.0), 554.256, 1e-3);
    // The Wiimote's points come on a 1024-wide grid seen across 33 degrees.
    EXPECT_NEAR(ovx_int_focal_length(33.0, 1024.0), 512.0 / std::tan(16.5 * M_PI / 180.0), 1e-9);
    EXPECT_EQ(ovx_int_focal_length(0.0, 640.0), 0.0);
    EXPECT_EQ(ovx_int_focal_length(180.0, 640.0), 0.0);
    EXPECT_EQ(ovx_int_focal_length(60.0, 0.0), 0.0);
    EXPECT_EQ(ovx_int_focal_length(NAN, 640.0), 0.0);
}

} // namespace
