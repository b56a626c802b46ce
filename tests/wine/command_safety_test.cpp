// The wine commands against what other people (or a careless sudo) control: a prefix of another
// user, values with line ends for user.reg, prefix names that are shell code when pasted, game
// names with terminal escapes, and records `ovix wine run` must never hand a game. Each runs the
// real `ovix` command as the user would.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/prefix.h"
#include "outputs/wine/record/record_file.h"
#include "testing/support/build_tree.h"
#include "testing/support/temp_home.h"
#include "outputs/wine/record/record_reader.h"

namespace {

using ovx_test::read_file;
using ovx_test::write_file;

const std::string reg_head = "WINE REGISTRY Version 2\n\n#arch=win64\n\n[Software\\\\Wine] 1700000000\n\"Version\"=\"win10\"\n";

// A word for the sh -c line the test builds itself.
std::string q(const std::string& s) {
    std::string o = "'";
    for (char c : s)
        o += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return o + "'";
}

struct CommandRun {
    int status;
    std::string out;
};

// `ovix ARGS` with stdout and stderr together.
CommandRun ovix(const std::string& args, const std::string& env = "") {
    const std::string cmd = env + " " + q(ovx_test::build_dir() + "/bin/ovix") + " " + args + " 2>&1";
    CommandRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr)
        r.out += buf;
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::vector<std::string> fix_lines(const std::string& out) {
    std::vector<std::string> fixes;
    const std::string head = "        fix: ";
    for (std::size_t at = 0; (at = out.find(head, at)) != std::string::npos;) {
        at += head.size();
        const std::size_t end = out.find('\n', at);
        fixes.push_back(out.substr(at, end - at));
    }
    return fixes;
}

class WineCommandSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(ovx_test::build_dir().empty()) << "run by CTest";
        record_ = home_.path() + "/record";
        files_ = home_.path() + "/files";
        ASSERT_EQ(mkdir(files_.c_str(), 0755), 0);
    }
    // A prefix as wineboot leaves it, as far as the commands look.
    std::string make_prefix(const std::string& name) {
        const std::string dir = home_.path() + "/" + name;
        EXPECT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
        EXPECT_EQ(mkdir((dir + "/drive_c").c_str(), 0755), 0);
        write_file(dir + "/user.reg", reg_head);
        write_file(dir + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
        return dir;
    }
    ovx_test::TempHome home_;
    std::string record_, files_;
};

// root running setup on a user's prefix would leave root's files and root's record path there,
// and the user's own setup would then fail: it is refused before anything is written.
TEST_F(WineCommandSafety, SetupRefusesAPrefixOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test prefix another owner";
    const std::string pfx = make_prefix("pfx");
    ASSERT_EQ(chown(pfx.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((pfx + "/user.reg").c_str(), 65534, 65534), 0);
    const CommandRun r = ovix("wine setup --prefix " + q(pfx) + " --record " + q(record_), "OVIX_WINE_DIR=" + q(files_));
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(pfx + " belongs to "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("uid 65534"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("run this as the prefix's owner"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(pfx + "/user.reg"), reg_head) << "nothing written";
    struct stat st {};
    EXPECT_NE(stat((pfx + "/drive_c/Program Files").c_str(), &st), 0) << "no directory of root's in the prefix";
}

// A value with a line end would end its line in user.reg and add one of the caller's choosing.
TEST_F(WineCommandSafety, SetupRefusesControlCharactersInRegistryValues) {
    const std::string pfx = make_prefix("pfx");
    const char* const records[] = {
        "/tmp/x\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\CommandRun] 1\n\"evil\"=\"C:\\\\evil.exe\"",
        "/tmp/x\rcarriage",
        "/tmp/x\ttab",
        "/tmp/x\x1b[2Jescape",
    };
    for (const char* rec : records) {
        const CommandRun r = ovix("wine setup --prefix " + q(pfx) + " --record " + q(rec), "OVIX_WINE_DIR=" + q(files_));
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("control character"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(pfx + "/user.reg"), reg_head) << "nothing written for " << q(rec);
    }
}

// Games are never pointed at a record in a directory where others could make it.
TEST_F(WineCommandSafety, SetupRefusesARecordInADirectoryOthersMayEnter) {
    const std::string pfx = make_prefix("pfx"), shared = home_.path() + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0); // as /tmp and /dev/shm are
    const CommandRun r =
        ovix("wine setup --prefix " + q(pfx) + " --record " + q(shared + "/record"), "OVIX_WINE_DIR=" + q(files_));
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(shared + " is open to other users (mode 1777)"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(pfx + "/user.reg"), reg_head) << "nothing written";
}

// Every fix line is pasted into a shell by someone: a prefix named with shell code in it must
// reach the command as one word, and run nothing.
TEST_F(WineCommandSafety, FixLinesQuotePrefixNamesForTheShell) {
    const std::string name = "a'$(touch PWNED)'b `touch PWNED2` $HOME \"q\"";
    struct Case {
        const char* what;
        bool exists;
    } cases[] = {{"prefix not set up", true}, {"no prefix at all", false}};
    // The fix lines name the Wine found on PATH: a `wine` of the test's own, which the pasted
    // line must reach with `wineboot` (it stands in as a function there, so the file never runs).
    const std::string bin = home_.path() + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    write_file(bin + "/wine", "#!/bin/sh\nexit 1\n");
    ASSERT_EQ(chmod((bin + "/wine").c_str(), 0755), 0);
    for (const Case& c : cases) {
        const std::string pfx = home_.path() + "/" + name;
        if (c.exists)
            make_prefix(name);
        const CommandRun r =
            ovix("wine check --prefix " + q(pfx) + " --record " + q(record_), "PATH=" + q(bin) + ":\"$PATH\"");
        const std::vector<std::string> fixes = fix_lines(r.out);
        ASSERT_FALSE(fixes.empty()) << c.what << "\n" << r.out;
        int pasted = 0;
        for (const std::string& fix : fixes) {
            // The lines that are whole commands (the others hold a GAME to fill in).
            if (fix.rfind("ovix wine setup", 0) != 0 && fix.rfind("WINEPREFIX=", 0) != 0)
                continue;
            ++pasted;
            // The line as the user pastes it, with ovix and wine standing in as functions
            // that write down what they were given.
            const std::string sh = "cd " + q(home_.path()) +
                                   " && ovix() { for a; do printf '%s\\n' \"$a\"; done >> args; }"
                                   " && wine() { [ \"$1\" = wineboot ] && printf '%s\\n' \"$WINEPREFIX\" >> args; } && " +
                                   fix;
            EXPECT_EQ(system(("bash -c " + q(sh)).c_str()), 0) << c.what << ": " << fix;
            const std::string args = read_file(home_.path() + "/args");
            EXPECT_NE(args.find("\n--prefix\n" + pfx + "\n"), std::string::npos) << c.what << ": " << fix << "\n" << args;
            if (fix.find("WINEPREFIX=") != std::string::npos) {
                EXPECT_EQ(args.rfind(pfx + "\n", 0), 0u) << c.what << ": " << fix << "\n" << args;
            }
            unlink((home_.path() + "/args").c_str());
        }
        EXPECT_GT(pasted, 0) << c.what << "\n" << r.out;
        struct stat st {};
        EXPECT_NE(stat((home_.path() + "/PWNED").c_str(), &st), 0) << c.what << ": a pasted fix line ran code";
        EXPECT_NE(stat((home_.path() + "/PWNED2").c_str(), &st), 0) << c.what << ": a pasted fix line ran code";
        std::filesystem::remove_all(pfx);
    }
}

// The game's name comes from the record, which a game writes: it never reaches the terminal with
// its control characters.
TEST_F(WineCommandSafety, CheckPrintsTheGameNameWithoutControlCharacters) {
    const std::string pfx = make_prefix("pfx");
    ovx_bridge::RecordFile f;
    std::string error;
    ASSERT_TRUE(f.open(record_, &error)) << error;
    f.mark_stopped();
    // The game side writes through its own copy of the file.
    ovx_wine_record r{};
    ASSERT_TRUE(ovx_bridge::read_record_file(record_, &r, &error)) << error;
    ovx_wine_write_game(&r, sizeof r, 1000, OVX_WINE_PROTO_NPCLIENT, "g\x1b[2J\x1b]0;x\x07.exe\nok      forged", 1);
    FILE* out = fopen(record_.c_str(), "r+");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(&r, sizeof r, 1, out), 1u);
    fclose(out);
    const CommandRun run = ovix("wine check --prefix " + q(pfx) + " --record " + q(record_));
    EXPECT_NE(run.out.find("last game: g?[2J?]0;x?.exe?ok      forged, id 1000"), std::string::npos) << run.out;
    for (char c : run.out)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "control character " << int(c) << " in:\n" << run.out;
    EXPECT_EQ(run.out.find("\nok      forged"), std::string::npos) << run.out;
}

// `ovix wine run` gives the game the record only after the bridge took it; when it refuses the
// record (someone else's, open to others, another bridge's) the game is not started and the
// user reads why.
TEST_F(WineCommandSafety, RunNeverStartsTheGameOnARecordTheBridgeRefused) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string& home)> make; // the record's path
        std::string says;
    };
    ovx_bridge::RecordFile holder;
    const Case cases[] = {
        {"a record others may read",
         [](const std::string& h) {
             write_file(h + "/open", "");
             chmod((h + "/open").c_str(), 0644);
             return h + "/open";
         },
         "has mode 0644"},
        {"a record in a directory open to others",
         [](const std::string& h) {
             mkdir((h + "/shared").c_str(), 0777);
             chmod((h + "/shared").c_str(), 0777);
             return h + "/shared/record";
         },
         "is open to other users (mode 0777)"},
        {"a record another bridge writes",
         [&holder](const std::string& h) {
             std::string e;
             EXPECT_TRUE(holder.open(h + "/held", &e)) << e;
             return h + "/held";
         },
         "another bridge (pid " + std::to_string(getpid()) + ") already writes"},
    };
    for (const Case& c : cases) {
        const std::string rec = c.make(home_.path());
        const std::string started = home_.path() + "/started";
        const CommandRun r = ovix("wine run --prefix " + q(home_.path() + "/nopfx") + " --record " + q(rec) +
                           " -- /bin/sh -c " + q("echo GAME STARTED; touch " + q(started)));
        EXPECT_NE(r.status, 0) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find("the game is not started"), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_EQ(r.out.find("GAME STARTED"), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_NE(access(started.c_str(), F_OK), 0) << c.what;
    }
    // The bridge alone says the same about the record another one holds.
    const CommandRun r = ovix("wine bridge --record " + q(home_.path() + "/held"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("another bridge (pid " + std::to_string(getpid()) + ") already writes"), std::string::npos)
        << r.out;
}

} // namespace
