// Renders the relay window in its connected state into a PNG for the documentation. Run
// under the offscreen platform; the file name comes from the build (OVIX_SCREENSHOT).
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "tests/wii/relay_fixture.h"

namespace {

class RelayScreenshot : public wii_test::RelayFixture {};

TEST_F(RelayScreenshot, OfTheConnectedWindow) {
    ASSERT_TRUE(connect_wiimote());
    window_->show();
    wii_test::pump_for(std::chrono::milliseconds(200));
    const QPixmap shot = window_->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), window_->width() * shot.devicePixelRatio());
    ASSERT_TRUE(shot.save(OVIX_SCREENSHOT, "PNG"));
    const QImage back(OVIX_SCREENSHOT);
    EXPECT_EQ(back.size(), shot.size());
}

} // namespace
