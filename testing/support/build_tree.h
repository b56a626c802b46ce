// Where the programs and libraries under test are: CTest names the build tree in OVIX_BUILD_DIR.
#pragma once

#include <cstdlib>
#include <string>

namespace ovx_test {

// The build tree's top directory; empty when the test was not started by CTest.
inline std::string build_dir() {
    const char* b = std::getenv("OVIX_BUILD_DIR");
    return b != nullptr ? b : "";
}

} // namespace ovx_test
