// The plug-in of an installation finds the client library of the same installation, so an
// upgrade that leaves an old PREFIX in the configuration keeps head tracking working.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/xplane/plugin_fixture.h"

namespace ovx_test {
namespace {

// The build tree has the installation's shape: lib/xplane/xovix9.so.0 beside lib/libovix.so.0.
TEST_F(PluginTest, WithAStalePrefixTheLibraryBesideThePluginIsLoaded) {
    const char* build = std::getenv("OVIX_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string lib = std::string(build) + "/lib/libovix.so.0";
    ASSERT_EQ(dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "not loaded before the plug-in";
    unsetenv("OVIX_LIBS");
    unsetenv("OVIX_SERVER_PATH");
    home.write_config("[Global]\nPREFIX = \"/opt/ovix-0.0.1/bin\"\n");
    ASSERT_EQ(start(), 1);
    void* loaded = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr) << "the plug-in loaded " << lib;
    if (loaded != nullptr)
        dlclose(loaded);
}

} // namespace
} // namespace ovx_test
