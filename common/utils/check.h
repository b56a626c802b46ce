// Assertions that stay in release builds and name the module that caught the programming error.
// C++ only; every library that includes it gets its own hidden copy of the reporting function.
#ifndef OVIX_COMMON_UTILS_CHECK_H
#define OVIX_COMMON_UTILS_CHECK_H

#include <cstdio>
#include <cstdlib>

#include "common/utils/utils.h"

// The message goes to the process log; when that is a file, stderr gets a copy as well so the
// user sees why the program stopped.
[[noreturn]] inline void ovx_check_failed(const char* module, const char* expr, const char* file,
                                          int line) {
    ovx_int_log_message("%s: %s:%d: Assertion `%s' failed.\n", module, file, line, expr);
    if (ovx_int_get_logfile_name() != nullptr) {
        std::fprintf(stderr, "%s: %s:%d: Assertion `%s' failed.\n", module, file, line, expr);
        std::fflush(stderr);
    }
    std::abort();
}

#define OVX_CHECK(module, cond) \
    ((cond) ? static_cast<void>(0) : ovx_check_failed(module, #cond, __FILE__, __LINE__))

#endif
