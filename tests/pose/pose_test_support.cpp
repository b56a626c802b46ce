/*
 * Gives the test program a temporary home for its whole run and stores the default pose methods
 * there before the first test.
 */
#include "tests/pose/pose_test_support.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/prefs/pref_global.h"
#include "testing/support/temp_home.h"

namespace ovx_pose_test {
namespace {

class PrivateHome : public testing::Environment {
  public:
    void SetUp() override {
        home_ = std::make_unique<ovx_test::TempHome>();
        // The home must exist first, because the switches are written into its configuration.
        use_methods(false, false);
    }
    void TearDown() override { home_.reset(); }

  private:
    std::unique_ptr<ovx_test::TempHome> home_;
};

// Google Test owns and deletes the registered environment.
[[maybe_unused]] testing::Environment* const private_home = testing::AddGlobalTestEnvironment(new PrivateHome);

} // namespace

void use_methods(bool legacy_reconstruction, bool legacy_rotation) {
    ovx_int_set_use_alter(legacy_reconstruction);
    ovx_int_set_use_oldrot(legacy_rotation);
}

} // namespace ovx_pose_test
