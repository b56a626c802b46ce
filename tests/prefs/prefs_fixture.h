// A private HOME with an empty store for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/prefs/prefs.h"
#include "testing/support/temp_home.h"

namespace ovx_test {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using owned_str = std::unique_ptr<char, FreeDeleter>;

// The value of a key as a std::string, or "<null>" when the store answers null.
inline std::string key_text(const char* section, const char* key) {
    owned_str v(ovx_int_get_key(section, key));
    return v ? std::string(v.get()) : std::string("<null>");
}

class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override { ovx_int_free_prefs(); }
    void TearDown() override { ovx_int_free_prefs(); }

    // Writes the configuration and loads it.
    void load(const std::string& text) {
        home_.write_config(text);
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    }

    TempHome home_;
};

} // namespace ovx_test
