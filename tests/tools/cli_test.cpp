// The command's front: help on every subcommand, the version, and wrong invocations.
#include <gtest/gtest.h>

#include <unistd.h>

#include "ovix/version.h"
#include "testing/support/temp_home.h"
#include "tests/tools/run_tool.h"

namespace {

using ovx_tools_test::run_ovix;
using ovx_tools_test::ToolRun;

// Googletest builds a new fixture object for each test, so home_ is a fresh directory each time
// and exists before the body starts a tool.
class Cli : public ::testing::Test {
  protected:
    ovx_test::TempHome home_;
};

TEST_F(Cli, VersionIsThePackageVersion) {
    auto r = run_ovix({{"--version"}});
    EXPECT_EQ(r.status, 0);
    // The whole output is compared, so an extra line or a missing newline fails. The std::string
    // on the left makes the joins string additions rather than pointer arithmetic.
    EXPECT_EQ(r.out, std::string("ovix ") + OVIX_VERSION + "\n");
}

TEST_F(Cli, OverviewListsEverySubcommand) {
    auto r = run_ovix({{"--help"}});
    EXPECT_EQ(r.status, 0);
    // The blanks around the name tie the match to an entry of the indented list: for "udp" the
    // text sought is "  udp ", which "ovix udp" in a sentence does not contain.
    for (const char* c : {"demo", "track", "devices", "config", "curves", "udp", "recenter", "pause", "resume", "record"})
        EXPECT_NE(r.out.find(std::string("  ") + c + " "), std::string::npos) << c;
}

struct HelpCase {
    std::vector<std::string> args;
    // Sought anywhere in standard output. Fragments without "Usage: " can also match a later line
    // of a usage text that several subcommands share.
    const char* usage_fragment;
};

class SubcommandHelp : public ::testing::TestWithParam<HelpCase> {
  protected:
    ovx_test::TempHome home_;
};

TEST_P(SubcommandHelp, PrintsItsUsageAndSucceeds) {
    auto r = run_ovix({GetParam().args});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(GetParam().usage_fragment), std::string::npos) << r.out;
    // Help that was asked for belongs on standard output alone, so even a warning beside a zero
    // status fails here.
    EXPECT_TRUE(r.err.empty()) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    All, SubcommandHelp,
    ::testing::Values(HelpCase{{"demo", "--help"}, "Usage: ovix demo"},
                      HelpCase{{"track", "--help"}, "Usage: ovix track"},
                      HelpCase{{"devices", "--help"}, "Usage: ovix devices"},
                      HelpCase{{"config", "--help"}, "Usage: ovix config init"},
                      HelpCase{{"config", "init", "--help"}, "Usage: ovix config init"},
                      HelpCase{{"config", "get", "--help"}, "ovix config get"},
                      HelpCase{{"config", "set", "--help"}, "ovix config set"},
                      HelpCase{{"curves", "--help"}, "Usage: ovix curves"},
                      HelpCase{{"udp", "--help"}, "Usage: ovix udp"},
                      HelpCase{{"recenter", "--help"}, "Usage: ovix recenter"},
                      HelpCase{{"pause", "--help"}, "ovix pause"},
                      HelpCase{{"resume", "--help"}, "ovix resume"},
                      HelpCase{{"record", "--help"}, "Usage: ovix record"},
                      // -h wherever --help works
                      HelpCase{{"-h"}, "Usage: ovix COMMAND"},
                      HelpCase{{"track", "-h"}, "Usage: ovix track"},
                      HelpCase{{"config", "-h"}, "Usage: ovix config init"},
                      HelpCase{{"config", "set", "-h"}, "ovix config set"},
                      HelpCase{{"curves", "-h"}, "Usage: ovix curves"},
                      HelpCase{{"pause", "-h"}, "ovix pause"},
                      HelpCase{{"demo", "-h"}, "Usage: ovix demo"}));

struct WrongCase {
    std::vector<std::string> args;
    // The table keeps two codes apart: 2 for a command line of the wrong shape, 1 for a
    // well-formed one whose value is refused. "track --format" ends with 2, "track --format xml"
    // with 1.
    int status;
    const char* message;
};

class WrongInvocation : public ::testing::TestWithParam<WrongCase> {
  protected:
    ovx_test::TempHome home_;
};

TEST_P(WrongInvocation, SaysWhatIsWrong) {
    auto r = run_ovix({GetParam().args});
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// With no arguments the usage text is an error, on standard error with status 2, while -h prints
// it to standard output with 0. 1e308 is still a finite double, so only an upper limit on the
// seconds can refuse it.
INSTANTIATE_TEST_SUITE_P(
    All, WrongInvocation,
    ::testing::Values(WrongCase{{}, 2, "Usage: ovix COMMAND"},
                      WrongCase{{"fly"}, 2, "unknown command 'fly'"},
                      WrongCase{{"track", "--colour", "red"}, 2, "unknown option --colour"},
                      WrongCase{{"track", "--format"}, 2, "--format needs a value"},
                      WrongCase{{"track", "--format", "xml"}, 1, "unknown format 'xml'"},
                      WrongCase{{"track", "--seconds", "-3"}, 1, "--seconds needs a number of seconds above 0"},
                      WrongCase{{"udp", "--seconds", "1e308"}, 1, "at most 10000000"},
                      WrongCase{{"udp", "--port", "70000"}, 1, "--port needs a number from 1 to 65535"},
                      WrongCase{{"curves"}, 2, "--out FILE is needed"},
                      WrongCase{{"config"}, 2, "needs init, device, model, profile, get, set"},
                      WrongCase{{"config", "get", "Global"}, 2, "missing argument"},
                      WrongCase{{"pause", "now"}, 2, "unexpected argument now"},
                      WrongCase{{"record"}, 2, "--out FILE is needed"}));

// The relay is a window: without a display it says so instead of aborting in Qt.
TEST(MoteRelay, HelpAndAMissingDisplayEndCleanly) {
    const std::string relay = ovx_tools_test::build_program("mote_relay");
    // A relay that was not built skips the test instead of failing it; GTEST_SKIP returns from the
    // body, so nothing below runs.
    if (access(relay.c_str(), X_OK) != 0)
        GTEST_SKIP() << "built without Qt";
    // nullopt means no value at all, which differs from an empty one. QT_QPA_PLATFORM is in the
    // list because a platform such as offscreen would let Qt start without a display and hide the
    // case under test.
    const std::map<std::string, std::optional<std::string>> no_display{
        {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
    // Help has to be answered before a display is needed, hence the same environment as the real
    // start below.
    for (const char* flag : {"--help", "-h"}) {
        auto r = ovx_tools_test::run_program(relay, {{flag}, no_display});
        EXPECT_EQ(r.status, 0) << flag << r.err;
        EXPECT_NE(r.out.find("Usage: mote_relay"), std::string::npos) << r.out;
    }
    auto r = ovx_tools_test::run_program(relay, {{}, no_display});
    // An abort would end the process by a signal, so a plain status of 1 shows that the relay
    // noticed the missing display itself.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("no graphical display"), std::string::npos) << r.err;
}

} // namespace
