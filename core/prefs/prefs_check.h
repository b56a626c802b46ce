// A check for programming errors that stays on in release builds: tells standard error and the
// log which module and which condition failed, then aborts. The standard assert vanishes under NDEBUG, and a null argument
// that slips through would crash later without a word in the log.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "common/utils/utils.h"

#define OVX_PREFS_REQUIRE(module, cond)                                                         \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "%s: %s:%d: Assertion `%s' failed.\n", module, __FILE__,     \
                         __LINE__, #cond);                                                      \
            ovx_int_log_message("%s: %s:%d: Assertion `%s' failed.\n", module, __FILE__,        \
                                __LINE__, #cond);                                               \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)
