// A signal during ovx_int_usleep does not shorten the sleep.
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "common/utils/utils.h"
#include "testing/support/log_capture.h"

namespace {

volatile sig_atomic_t alarms = 0;
void on_alarm(int) { alarms = alarms + 1; }

class Sleep : public ::testing::Test {
  protected:
    void SetUp() override {
        struct sigaction sa{};
        sa.sa_handler = on_alarm;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: nanosleep must see EINTR
        ASSERT_EQ(sigaction(SIGALRM, &sa, &old_), 0);
        alarms = 0;
    }
    void TearDown() override {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_, nullptr);
    }
    static double sleep_ms(uint32_t usec) {
        const auto t0 = std::chrono::steady_clock::now();
        ovx_int_usleep(usec);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    }
    static void alarm_in_ms(int ms) {
        itimerval t{};
        t.it_value.tv_usec = ms * 1000;
        ASSERT_EQ(setitimer(ITIMER_REAL, &t, nullptr), 0);
    }
    struct sigaction old_{};
};

TEST_F(Sleep, SignalDoesNotShortenTheSleep) {
    ovx_test::LogCapture log;
    alarm_in_ms(50);
    EXPECT_GE(sleep_ms(200000), 200.0);
    EXPECT_EQ(alarms, 1) << "the signal must have arrived during the sleep";
    EXPECT_EQ(log.text(), "");
}

// Whole seconds and the remainder go separately: a remainder given as nanoseconds beyond one
// second would be refused by nanosleep and end the sleep at once.
TEST_F(Sleep, WholeSecondsPlusRemainder) {
    ovx_test::LogCapture log;
    alarm_in_ms(300);
    EXPECT_GE(sleep_ms(1200000), 1200.0);
    EXPECT_EQ(alarms, 1);
    EXPECT_EQ(log.text().find("nanosleep"), std::string::npos) << log.text();
}

} // namespace
