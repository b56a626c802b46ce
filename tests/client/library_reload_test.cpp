// A program that loads libovix, logs through it and unloads it again, many times over (a game
// with plug-ins that come and go): each round must give back the log's descriptor, and with it
// the log slot's lock. This program does not link libovix, so dlclose really unloads it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/support/temp_home.h"

namespace {

int open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    while (dirent* e = readdir(d))
        n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
    return n - 1; // the directory's own
}

TEST(LibraryReload, EachRoundGivesBackTheLogDescriptor) {
    const char* build = std::getenv("OVIX_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    ovx_test::TempHome home;
    const std::string logs = home.path() + "/logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    setenv("OVIX_LOG_DIR", logs.c_str(), 1);
    const std::string lib = std::string(build) + "/lib/libovix.so.0";
    const int before = open_descriptors();
    constexpr int rounds = 8; // more than the five log slots
    for (int round = 0; round < rounds; ++round) {
        void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto log = reinterpret_cast<void (*)(const char*, ...)>(dlsym(handle, "ovx_log_message"));
        ASSERT_NE(log, nullptr);
        log("round %d\n", round);
        ASSERT_EQ(dlclose(handle), 0);
        EXPECT_EQ(dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library was unloaded";
        EXPECT_EQ(open_descriptors(), before) << "after round " << round;
    }
    std::ifstream first(logs + "/ovix00.log");
    std::stringstream text;
    text << first.rdbuf();
    EXPECT_NE(text.str().find("round " + std::to_string(rounds - 1)), std::string::npos)
        << "the free first slot is taken again in every round";
    unsetenv("OVIX_LOG_DIR");
}

} // namespace
