// main() of the Wine test programs. GoogleTest ends a program whose tests skipped with status 0,
// which ctest reports as passed; here any skip ends it with kSkippedExit, which ctest shows as
// skipped (SKIP_RETURN_CODE), and where Wine is required (OVIX_REQUIRE_WINE) as a failure.
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/wine/wine_env.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const int skipped = ::testing::UnitTest::GetInstance()->skipped_test_count();
    if (result != 0 || skipped == 0)
        return result;
    if (ovx_wine_test::wine_required()) {
        std::fprintf(stderr,
                     "%d test(s) skipped although OVIX_REQUIRE_WINE is set: this machine must run every Wine test "
                     "(the reasons are above)\n",
                     skipped);
        return 1;
    }
    return ovx_wine_test::kSkippedExit;
}
