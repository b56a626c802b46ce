#include "tests/pose/pose_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "common/utils/utils.h"
#include "core/prefs/pref_global.h"
#include "testing/support/temp_home.h"

namespace ovx_pose_test {
namespace {

class PrivateHome : public testing::Environment {
  public:
    void SetUp() override {
        home_ = std::make_unique<ovx_test::TempHome>();
        use_methods(false, false);
    }
    void TearDown() override { home_.reset(); }

  private:
    std::unique_ptr<ovx_test::TempHome> home_;
};

[[maybe_unused]] testing::Environment* const private_home = testing::AddGlobalTestEnvironment(new PrivateHome);

} // namespace

void use_methods(bool legacy_reconstruction, bool legacy_rotation) {
    ovx_int_set_use_alter(legacy_reconstruction);
    ovx_int_set_use_oldrot(legacy_rotation);
}

LogCapture::LogCapture() {
    ovx_int_log_message("-- pose test log capture --\n"); // makes the logger pick its file
    if (const char* name = ovx_int_get_logfile_name()) {
        file_ = name;
        std::ifstream in(file_, std::ios::binary | std::ios::ate);
        offset_ = static_cast<long>(in.tellg());
    } else {
        testing::internal::CaptureStderr();
        from_stderr_ = true;
    }
}

LogCapture::~LogCapture() { (void)text(); }

const std::string& LogCapture::text() {
    if (done_) return text_;
    done_ = true;
    if (from_stderr_) {
        text_ = testing::internal::GetCapturedStderr();
    } else {
        std::ifstream in(file_, std::ios::binary);
        in.seekg(offset_);
        std::ostringstream ss;
        ss << in.rdbuf();
        text_ = ss.str();
    }
    return text_;
}

} // namespace ovx_pose_test
