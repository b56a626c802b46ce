// One factor stretches every deadline a test waits with. A test waits for an event (a state, a
// frame, a child's exit) and gives up only after a generous deadline; the sanitizers slow the
// code several times over (ThreadSanitizer most), and a two-core machine shared with other
// builds adds more, so every deadline is written for a plain build and multiplied here.
//
// OVIX_TEST_DEADLINE_FACTOR in the environment replaces the built-in factor (a positive number,
// e.g. "20" on a very slow machine). Usable from C (ovx_test_deadline_ms) and C++
// (ovx_test::deadline, ovx_test::wait_until).
#ifndef OVIX_TESTING_SUPPORT_DEADLINE_H
#define OVIX_TESTING_SUPPORT_DEADLINE_H

#include <stdio.h>
#include <stdlib.h>

#if defined(__SANITIZE_THREAD__)
#define OVX_TEST_BUILTIN_DEADLINE_FACTOR 10.0
#elif defined(__SANITIZE_ADDRESS__)
#define OVX_TEST_BUILTIN_DEADLINE_FACTOR 4.0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OVX_TEST_BUILTIN_DEADLINE_FACTOR 10.0
#elif __has_feature(address_sanitizer)
#define OVX_TEST_BUILTIN_DEADLINE_FACTOR 4.0
#endif
#endif
#ifndef OVX_TEST_BUILTIN_DEADLINE_FACTOR
#define OVX_TEST_BUILTIN_DEADLINE_FACTOR 1.0
#endif

// The factor in force: the environment's when it holds a positive number, else the build's.
static inline double ovx_test_deadline_factor(void) {
    const char* text = getenv("OVIX_TEST_DEADLINE_FACTOR");
    if (text != NULL && *text != '\0') {
        char* end = NULL;
        double f = strtod(text, &end);
        if (end != text && *end == '\0' && f > 0.0 && f < 1e6) return f;
        static int warned = 0; /* once per program part that includes this header */
        if (__atomic_exchange_n(&warned, 1, __ATOMIC_RELAXED) == 0) {
            fprintf(stderr,
                    "OVIX_TEST_DEADLINE_FACTOR='%s' is not a positive number; using %g. "
                    "Set it to e.g. 20 to give every test deadline 20 times as long.\n",
                    text, OVX_TEST_BUILTIN_DEADLINE_FACTOR);
        }
    }
    return OVX_TEST_BUILTIN_DEADLINE_FACTOR;
}

// A deadline of `ms` milliseconds for a plain build, scaled by the factor.
static inline long ovx_test_deadline_ms(long ms) {
    return (long)((double)ms * ovx_test_deadline_factor() + 0.5);
}

#ifdef __cplusplus
#include <chrono>
#include <thread>

namespace ovx_test {

inline double deadline_factor() { return ovx_test_deadline_factor(); }

// `plain` scaled by the factor.
inline std::chrono::milliseconds deadline(std::chrono::milliseconds plain) {
    return std::chrono::milliseconds(ovx_test_deadline_ms(static_cast<long>(plain.count())));
}

// Polls `done` until it returns true or the scaled deadline passes; returns its last answer.
// For conditions that cannot be waited on directly (another process's state, a file); a
// condition variable is better wherever the test owns one.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds plain,
                std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const auto until = std::chrono::steady_clock::now() + deadline(plain);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace ovx_test
#endif

#endif
