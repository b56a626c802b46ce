// The Games page's outputs: each switch starts its `ovix` command and stops it again, two run
// together on one tracker, and whatever the window started ends when the window is killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gui/games_page.h"
#include "gui/main_window.h"
#include "outputs/wine/record/record_file.h"
#include "testing/support/build_tree.h"
#include "testing/support/processes.h"
#include "tests/gui/gui_fixture.h"

namespace {

using namespace std::chrono_literals;
using ovx_gui_test::wait_for;

// Listens on loopback so a test can hand its port to a sender and then see whether packets arrive.
class Receiver {
  public:
    Receiver() {
        // Non-blocking lets got_packet() return at once when nothing waits, and close-on-exec
        // keeps the socket out of the programs the tests start.
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in a is still zero here, so the kernel picks a free one; getsockname() then
        // writes it back in network byte order.
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Receiver() { close(fd_); }
    int port() const { return port_; }
    // True when a 48-byte packet is there now (and takes every packet waiting).
    bool got_packet() {
        bool got = false;
        char buf[64];
        // An empty queue makes recv() return -1, which ends the loop. A datagram of another length
        // ends it too and is consumed. The buffer is larger than 48 bytes so that a longer
        // datagram is not cut to 48 and counted.
        while (recv(fd_, buf, sizeof buf, 0) == 48)
            got = true;
        return got;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// The name is the output's short one: "udp" finds the button "output-udp". An unknown name gives
// null, which the callers do not check before clicking.
QPushButton* switch_of(ovix_gui::GamesPage& page, const QString& name) {
    return page.findChild<QPushButton*>("output-" + name);
}
QString status_of(ovix_gui::GamesPage& page, const QString& name) {
    return page.findChild<QLabel*>("output-" + name + "-status")->text();
}

TEST(GamesPage, EachSwitchStartsItsOutputAndStopsItAloneWhileTheOthersShareTheTracker) {
    ovx_gui_test::CameraWorld world;
    const std::string record = world.home().path() + "/wine-record";
    // The test reads the record at this same path below, so the variable has to be set before the
    // wine output starts.
    setenv("OVIX_WINE_RECORD", record.c_str(), 1);
    Receiver rx;
    ovix_gui::GamesPage page;
    page.findChild<QLineEdit*>("udp-port")->setText(QString::number(rx.port()));

    switch_of(page, "udp")->click();
    ASSERT_TRUE(wait_for([&] { return rx.got_packet(); })) << status_of(page, "udp").toStdString();
    EXPECT_TRUE(switch_of(page, "udp")->isChecked());

    switch_of(page, "wine")->click();
    QProcess* wine = page.output_process("wine");
    ASSERT_NE(wine, nullptr);
    EXPECT_EQ(wine->arguments(), (QStringList{"wine", "bridge"}));
    // The read fails until a record is there, which only means another try. The nonzero counter
    // asks for more than a running bridge: a pose must have reached it.
    ASSERT_TRUE(wait_for([&] {
        ovx_wine_record r{};
        std::string why;
        return ovx_bridge::read_record_file(record, &r, &why) && r.state == OVX_WINE_RUNNING &&
               r.pose_counter != 0;
    })) << "games get poses from the shared tracker";

    // The bridge alone stops; the sender goes on.
    switch_of(page, "wine")->click();
    // The process is still asked for its state and exit code after it has ended, so the page must
    // keep the QProcess alive past the stop.
    ASSERT_TRUE(wait_for([&] { return wine->state() == QProcess::NotRunning; }));
    const QString said = page.output_said("wine");
    // 130 is 128 + 2, the usual exit code for an end by SIGINT, so both a plain exit and an
    // interrupted one pass.
    EXPECT_TRUE(wine->exitCode() == 0 || wine->exitCode() == 130) << said.toStdString();
    EXPECT_TRUE(said.contains("runs already: sharing it"))
        << "one tracker for both: " << said.toStdString();
    EXPECT_FALSE(switch_of(page, "wine")->isChecked());
    EXPECT_TRUE(status_of(page, "wine").startsWith("Off."))
        << status_of(page, "wine").toStdString();
    // Empties the queue of packets sent before or during the bridge's stop, so that the next wait
    // needs a newly arrived one.
    rx.got_packet();
    ASSERT_TRUE(wait_for([&] { return rx.got_packet(); })) << "the sender still sends";

    switch_of(page, "udp")->click();
    QProcess* udp = page.output_process("udp");
    ASSERT_TRUE(wait_for([&] { return udp->state() == QProcess::NotRunning; }));
    EXPECT_TRUE(status_of(page, "udp").startsWith("Off.")) << status_of(page, "udp").toStdString();

    // The joystick's row runs its command like the others.
    switch_of(page, "joystick")->click();
    QProcess* joystick = page.output_process("joystick");
    ASSERT_NE(joystick, nullptr);
    EXPECT_EQ(joystick->arguments(), QStringList{"joystick"});
    // The click is meant as a stop, so it is sent only while the command runs; one that has
    // already ended by itself passes as well.
    if (joystick->state() != QProcess::NotRunning)
        switch_of(page, "joystick")->click();
    EXPECT_TRUE(wait_for([&] { return joystick->state() == QProcess::NotRunning; }));
    unsetenv("OVIX_WINE_RECORD");
}

// The camera serves one tracker: an output switched on while the window tracks on its own ends
// the window's tracker first, and the window then shows the output's.
TEST(GamesPage, AnOutputSwitchedOnWhileTheWindowTracksEndsTheWindowsOwnTracker) {
    ovx_gui_test::CameraWorld world;
    Receiver rx;
    ovix_gui::MainWindow window;
    window.link().start("Default");
    // Without this wait the output could start before the window's own tracker runs, and there
    // would be nothing to end.
    ASSERT_TRUE(wait_for([&] {
        const auto s = window.link().snapshot();
        return s.mode == ovix_gui::LinkMode::own && s.state == RUNNING;
    }));
    ovix_gui::GamesPage& page = *window.games_page();
    page.findChild<QLineEdit*>("udp-port")->setText(QString::number(rx.port()));
    switch_of(page, "udp")->click();
    ASSERT_TRUE(wait_for([&] { return rx.got_packet(); })) << status_of(page, "udp").toStdString();
    // Checked once, without waiting: by the time the output sends, the window must already have
    // left its own mode.
    EXPECT_NE(window.link().snapshot().mode, ovix_gui::LinkMode::own)
        << "the window's own tracker was ended";
    switch_of(page, "udp")->click();
    QProcess* udp = page.output_process("udp");
    ASSERT_TRUE(wait_for([&] { return udp->state() == QProcess::NotRunning; }));
}

// The window is a separate process here because SIGKILL gives it no chance to clean up, and the
// test has to outlive it.
TEST(GamesPage, WhatTheWindowStartedEndsWhenTheWindowIsKilled) {
    ovx_gui_test::CameraWorld world;
    Receiver rx;
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const std::string peer = ovx_test::build_dir() + "/bin/ovx_gui_games_peer";
    const pid_t window = fork();
    if (window == 0) {
        // The copy on stdout does not inherit close-on-exec, so it survives execl() while both
        // original pipe ends close.
        dup2(out[1], STDOUT_FILENO);
        const std::string port = std::to_string(rx.port());
        execl(peer.c_str(), peer.c_str(), port.c_str(), static_cast<char*>(nullptr));
        // Leaves without running the test program's exit handlers. The pipe then closes with
        // nothing written, and the empty line fails the test below.
        _exit(127);
    }
    // With the parent's write end closed, read() returns 0 if the peer exits early, instead of the
    // loop sitting out its timeout.
    close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    // Reads byte by byte up to the newline, so "4711\n" gives "4711". The timeout applies to each
    // byte, not to the whole line.
    while (poll(&p, 1, int(ovx_test::deadline(30s).count())) == 1 && read(out[0], &c, 1) == 1 &&
           c != '\n')
        line += c;
    close(out[0]);
    ASSERT_FALSE(line.empty()) << "the window started its sender";
    const pid_t sender = pid_t(std::atol(line.c_str()));
    ASSERT_TRUE(wait_for([&] { return rx.got_packet(); }, 20000ms)) << "the sender tracks";
    // Listed while the sender lives, since orphans get a new parent and could no longer be found
    // through it.
    const std::vector<pid_t> servers = ovx_test::children_of(sender);
    ASSERT_FALSE(servers.empty()) << "its tracking server";

    kill(window, SIGKILL);
    int status = 0;
    // Reaps the window, the test's own child. The sender is not, so its end has to be polled for
    // instead.
    waitpid(window, &status, 0);
    EXPECT_TRUE(ovx_test::wait_until([&] { return ovx_test::process_ended(sender); }, 10s))
        << "the sender outlived the window";
    for (pid_t s : servers)
        EXPECT_TRUE(ovx_test::wait_until([&] { return ovx_test::process_ended(s); }, 10s))
            << "and the tracker with it";
}

} // namespace
