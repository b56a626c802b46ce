// A private HOME holding a configuration, loaded into the preferences store, and an axes
// handle that is closed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/axes/axis.h"
#include "core/prefs/prefs.h"
#include "testing/support/temp_home.h"

namespace ovx_axes_test {

// An absent key gives nullopt, which keeps it distinct from a key with empty text. The returned
// buffer belongs to the caller, so it is copied before being freed.
inline std::optional<std::string> key_text(const char* section, const std::string& key)
{
    char* v = ovx_int_get_key(section, key.c_str());
    if (v == nullptr) {
        return std::nullopt;
    }
    std::string s(v);
    std::free(v);
    return s;
}

// The success flag, not the value, tells a missing key from a stored 0.
inline std::optional<float> key_real(const char* section, const std::string& key)
{
    float v = 0.0f;
    if (!ovx_int_get_key_flt(section, key.c_str(), &v)) {
        return std::nullopt;
    }
    return v;
}

class ProfileTest : public ::testing::Test {
  protected:
    void load(const std::string& config, const char* profile)
    {
        home_.write_config(config);
        // The configuration must be written before this read, and the axes take their profile from
        // the preferences read here.
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
        ovx_int_init_axes(&axes_, profile);
        ASSERT_NE(axes_, nullptr);
    }

    void TearDown() override
    {
        // The axes are closed while the preferences they were loaded from still exist.
        ovx_int_close_axes(&axes_);
        ovx_int_free_prefs();
    }

    ovx_test::TempHome home_;
    ovx_axes_t axes_ = nullptr;
};

} // namespace ovx_axes_test
