// Allocation that never answers null, duplication, concatenation, lower-casing.
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/utils/utils.h"
#include "testing/support/log_capture.h"

// Under AddressSanitizer an impossible malloc must answer null, as the C library does, instead of
// ending the test itself.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

using ovx_test::LogCapture;

TEST(Strings, DuplicateConcatenateLowerCase) {
    char* dup = ovx_int_my_strdup("Cap Model");
    EXPECT_STREQ(dup, "Cap Model");
    // The result is a new buffer and dup stays as it was, so both are freed; the lower-casing
    // below then works in place on joined.
    char* joined = ovx_int_my_strcat(dup, "/x");
    EXPECT_STREQ(joined, "Cap Model/x");
    ovx_int_strlower(joined);
    EXPECT_STREQ(joined, "cap model/x");
    std::free(dup);
    std::free(joined);

    char* empty = ovx_int_my_strcat("", "");
    EXPECT_STREQ(empty, "");
    std::free(empty);
}

TEST(Strings, LowerCaseKeepsBytesAboveAscii) {
    // The hex escape ends at Z, which is no hex digit. The byte 0xC4 is negative where char is
    // signed, and it must come through unchanged between two letters that do change.
    char text[] = "A\xC4Z";
    ovx_int_strlower(text);
    EXPECT_STREQ(text, "a\xC4z");
}

TEST(Malloc, ZeroBytesStillGiveMemory) {
    // The C library may answer null for a size of zero, which a caller would take for a failure.
    void* p = ovx_int_my_malloc(0);
    EXPECT_NE(p, nullptr);
    std::free(p);
}

TEST(MallocDeathTest, FailureIsLoggedAndAbortsNamingUtils) {
    LogCapture log;
    // volatile keeps the compiler from seeing the size at compile time, so the call is really
    // made; no object can be that large.
    volatile std::size_t impossible = SIZE_MAX - 4096;
    // The call runs in a child process and the pattern is matched against its stderr. The log is
    // read in the parent, so the message must be written out before the abort.
    EXPECT_DEATH(ovx_int_my_malloc(impossible), "utils: .*Assertion");
    EXPECT_NE(log.text().find("] Can't malloc memory! "), std::string::npos) << log.text();
}

// Caps the address space just above what is in use, so the copy cannot be made.
[[maybe_unused]] void strdup_with_address_space_cap(const std::string& big) {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    // The first number in statm is the total program size in pages. The cap leaves 8 MiB above it,
    // while the copy needs 64 MiB and one byte.
    const rlim_t cap = static_cast<rlim_t>(pages) * 4096 + (8u << 20);
    const rlimit limit{cap, cap};
    // The hard limit drops as well and lasts for the life of the process, so this function may
    // only run in the child that EXPECT_EXIT starts.
    setrlimit(RLIMIT_AS, &limit);
    ovx_int_my_strdup(big.c_str());
}

TEST(StrdupDeathTest, FailureIsLoggedAndExitsWithOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit cannot be imposed under a sanitizer";
#else
    LogCapture log;
    // Built before the cap is set, so that the copy is the allocation that fails and not this
    // string.
    const std::string big(64u << 20, 'a');
    EXPECT_EXIT(strdup_with_address_space_cap(big), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(log.text().find("] Can't strdup! Cannot allocate memory\n"), std::string::npos)
        << log.text();
#endif
}

TEST(StringsDeathTest, NullArgumentsStopNamingUtils) {
    EXPECT_DEATH(ovx_int_my_strdup(nullptr), "utils: .*Assertion");
    EXPECT_DEATH(ovx_int_strlower(nullptr), "utils: .*Assertion");
}

} // namespace
