// The relay program as a process: the real mote_relay, its cwiid calls bound to the double by
// preloading, holds the channel; a second relay is refused with its message box and status 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "mote_relay/mote_relay_window.h"
#include "testing/support/temp_home.h"

namespace {

using namespace std::chrono_literals;

// One mote_relay process with its standard output on a pipe.
class RelayProcess {
  public:
    explicit RelayProcess(const std::string& home) {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            setenv("HOME", home.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("LD_PRELOAD", OVIX_FAKECWIID, 1);
            // In a sanitizer build the double carries the runtime too, and is preloaded first.
            const char* asan = getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
            execl(OVIX_MOTE_RELAY, "mote_relay", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~RelayProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    // Reads standard output until it holds text; false after the timeout or at its end.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (output_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buf[256];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0)
                return false;
            output_.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    bool alive() const { return pid_ > 0 && kill(pid_, 0) == 0; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

// Builds a relay window in this process; it reports the message box it meets on stderr.
[[noreturn]] void run_second_relay() {
    int argc = 1;
    char name[] = "mote_relay";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTimer::singleShot(200, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
            std::fprintf(stderr, "box[%s|%s|%d]\n", box->windowTitle().toUtf8().constData(),
                         box->text().toUtf8().constData(), box->icon() == QMessageBox::Critical);
            box->accept();
        }
    });
    MoteRelayWindow window;
    std::_Exit(0); // only reached when the window was built
}

class RelayProcessTest : public testing::Test {
  protected:
    ovx_test::TempHome home_;
};

TEST_F(RelayProcessTest, TheProgramStartsAndHoldsTheChannel) {
    RelayProcess relay(home_.path());
    ASSERT_TRUE(relay.wait_for("Mote Relay initialized!!!\n"));
    EXPECT_TRUE(relay.alive());
}

TEST_F(RelayProcessTest, ASecondRelayIsRefusedWithItsMessageBoxAndStatus1) {
    RelayProcess first(home_.path());
    ASSERT_TRUE(first.wait_for("Mote Relay initialized!!!\n"));
    // The second relay runs in a child of this test (the lock belongs to the process), where a
    // timer reports and answers the message box that nobody clicks.
    EXPECT_EXIT(run_second_relay(),
        testing::ExitedWithCode(1),
        "box\\[Mote relay initialization failed\\|Can't initialize Mote relay communication channel;\n"
        "Another Mote relay is already running: use its window, or close it and start this one "
        "again\\.\\|1\\]");
}

} // namespace
