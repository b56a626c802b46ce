// The client library loader: where it looks for libovix and in which order, how it reads the
// prefix, what it logs, and that every wrapper is safe while nothing is loaded.
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/utils/utils.h"
#include "testing/support/temp_home.h"
#include "testing/xplane_host/fake_client.h"
#include "tests/xplane/log_capture.h"
#include "xplane/loader_internal.h"
#include "xplane/ovix_loader.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Gives each test a TempHome, so the configuration read is the test's own, and clears OVIX_LIBS,
// because an inherited value would be tried ahead of the prefix. fake_ is bound to the same
// library file the tests hand to the loader, so its journal shows which calls really reached the
// client.
class Loader : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("OVIX_LIBS");
        ASSERT_TRUE(fake_.ok());
    }
    void TearDown() override {
        // The loader keeps its library between calls, so without this the next test would start
        // with one loaded and log no search. With nothing loaded it only answers -1, which is
        // ignored here.
        ovix_shutdown();
        unsetenv("OVIX_LIBS");
    }
    // A tree <home>/inst/bin (the prefix) with files placed below <home>/inst.
    std::string prefix_tree() {
        // The search paths go through bin/.., which the file system resolves only if bin itself
        // exists.
        fs::create_directories(home_.path() + "/inst/bin");
        home_.write_config("[Global]\nPREFIX = \"" + home_.path() + "/inst/bin\"\n");
        return home_.path() + "/inst/bin";
    }
    // relative must begin with a slash, since it is appended to <home>/inst as it stands.
    // create_symlink throws when the link exists, so a path can be placed once per test.
    void place(const std::string& relative, const std::string& target) {
        fs::path p = home_.path() + "/inst" + relative;
        fs::create_directories(p.parent_path());
        fs::create_symlink(target, p);
    }

    ovx_test::TempHome home_;
    ovx_xphost::FakeClient fake_{FAKE_LIBOVIX};
};

TEST_F(Loader, TriesOvixLibsInOrderAndSkipsTheConfiguration) {
    home_.write_config("PREFIX = \"/nowhere\"\n");
    std::string missing = home_.path() + "/missing/libovix.so.0";
    // The value splits into "", missing, "", FAKE_LIBOVIX and "". The three empty entries must be
    // dropped without an attempt or a log line.
    setenv("OVIX_LIBS", (":" + missing + "::" + FAKE_LIBOVIX + ":").c_str(), 1);
    ovx_test::LogCapture log;

    EXPECT_EQ(ovix_init("Sim"), 0);

    // The whole text is compared, so an attempt at an empty entry or at /nowhere would fail the
    // test as an extra line.
    EXPECT_EQ(log.text(), "Trying to load '" + missing + "'... Not found.\n"
                          "Trying to load '" FAKE_LIBOVIX "'... Loaded OK.\n");
    EXPECT_EQ(fake_.journal(), "init(Sim)");
}

TEST_F(Loader, FallsBackToThePrefixWhenNoOvixLibsPathLoads) {
    prefix_tree();
    place("/lib/libovix.so.0", FAKE_LIBOVIX);
    setenv("OVIX_LIBS", (home_.path() + "/none.so").c_str(), 1);
    ovx_test::LogCapture log;

    EXPECT_EQ(ovix_init(nullptr), 0);
    EXPECT_THAT(log.text(), HasSubstr("/none.so'... Not found.\n"));
    // The double slash comes from joining the prefix, "/../" and a location that starts with its
    // own slash. It is harmless to the file system, but the match needs it literally.
    EXPECT_THAT(log.text(), HasSubstr("/inst/bin/..//lib/libovix.so.0'... Loaded OK.\n"));
    EXPECT_EQ(fake_.journal(), "init(null)");
}

TEST_F(Loader, WalksTheLibraryLocationsBelowThePrefixInOrder) {
    std::string prefix = prefix_tree();
    // Not a library: its failure is logged and the search goes on.
    place("/lib/libovix.so.0", home_.config_file());
    // This location is searched before the x86_64 one. Filling both shows that the search stops at
    // the first success: the later path must not appear in the log at all.
    place("/lib/i386-linux-gnu/libovix.so.0", FAKE_LIBOVIX);
    place("/lib/x86_64-linux-gnu/libovix.so.0", BROKEN_LIBOVIX);
    ovx_test::LogCapture log;

    ASSERT_EQ(ovix_init(nullptr), 0);

    std::string text = log.text();
    std::string lead = "Trying to load '" + prefix + "/..//";
    std::size_t a = text.find(lead + "Frameworks/libovix.0.dylib'... Not found.\n");
    std::size_t b = text.find(lead + "lib/libovix.so.0'... Couldn't load library - ");
    std::size_t c = text.find(lead + "lib32/libovix.so.0'... Not found.\n");
    std::size_t d = text.find(lead + "lib/i386-linux-gnu/libovix.so.0'... Loaded OK.\n");
    // npos is the largest size_t, so a missing last line would still satisfy c < d. Each position
    // is therefore checked before the order is compared.
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    ASSERT_NE(c, std::string::npos) << text;
    ASSERT_NE(d, std::string::npos) << text;
    EXPECT_TRUE(a < b && b < c && c < d) << text;
    EXPECT_THAT(text, Not(HasSubstr("x86_64-linux-gnu"))) << "the first library that loads is used";
    EXPECT_EQ(ovix_get_tracking_state(), RUNNING);
}

TEST_F(Loader, NoLibraryIsLoggedAndEveryWrapperAnswersNotLoaded) {
    struct Case {
        const char* what;
        bool with_prefix;
    };
    // The case without a configuration has to come first: both cases share home_, and the file
    // that prefix_tree() writes stays there.
    for (const Case& c : {Case{"no configuration", false}, Case{"nothing below the prefix", true}}) {
        SCOPED_TRACE(c.what);
        if (c.with_prefix)
            prefix_tree();
        ovx_test::LogCapture log;
        EXPECT_EQ(ovix_init(nullptr), -1);
        EXPECT_THAT(log.text(), HasSubstr("Couldn't load libovix, headtracking will not be available!\n"));

        EXPECT_EQ(ovix_get_tracking_state(), ERROR);
        // The outputs start non-zero so that the zeros checked below can only have been written by
        // the wrapper. A caller that ignores the -1 then gets a neutral pose instead of
        // uninitialised values.
        float h = 7, p = 7, r = 7, x = 7, y = 7, z = 7;
        uint32_t counter = 7;
        EXPECT_EQ(ovix_get_pose(&h, &p, &r, &x, &y, &z, &counter), -1);
        EXPECT_TRUE(h == 0 && p == 0 && r == 0 && x == 0 && y == 0 && z == 0 && counter == 0);
        pose_t pose;
        std::memset(&pose, 0x55, sizeof pose);
        EXPECT_EQ(ovix_get_pose_full(&pose), -1);
        EXPECT_EQ(pose.counter, 0u);
        EXPECT_EQ(pose.points_s[2], 0.0f);
        EXPECT_EQ(ovix_suspend(), -1);
        EXPECT_EQ(ovix_wakeup(), -1);
        EXPECT_EQ(ovix_recenter(), -1);
        // Also shows that the failed init left nothing behind to release.
        EXPECT_EQ(ovix_shutdown(), -1);
    }
}

TEST_F(Loader, MissingHomeIsLoggedNotFatal) {
    // Copied into a string, because the pointer from getenv may no longer be valid after unsetenv.
    // HOME is put back right after the call, before any expectation can end the test.
    std::string home = std::getenv("HOME");
    unsetenv("HOME");
    ovx_test::LogCapture log;
    int result = ovix_init(nullptr);
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(result, -1);
    EXPECT_THAT(log.text(), HasSubstr("Please set HOME variable!\n"));
}

TEST_F(Loader, LibraryMissingASymbolIsRefusedAndNotInitialised) {
    // A second client, bound to the incomplete library, because fake_ journals only the complete
    // one and would stay empty even if the loader called into this one.
    ovx_xphost::FakeClient broken(BROKEN_LIBOVIX);
    ASSERT_TRUE(broken.ok());
    setenv("OVIX_LIBS", BROKEN_LIBOVIX, 1);
    ovx_test::LogCapture log;

    EXPECT_EQ(ovix_init(nullptr), -1);

    EXPECT_THAT(log.text(), HasSubstr("Couldn't load symbol 'ovx_get_pose_full': "));
    EXPECT_THAT(log.text(), HasSubstr("Couldn't load libovix functions, headtracking will not be available!\n"));
    EXPECT_EQ(broken.journal(), "") << "nothing of the half library is called";
    // ERROR and -1 are the answers for nothing loaded, so the refused library is not kept for
    // later calls either.
    EXPECT_EQ(ovix_get_tracking_state(), ERROR);
    EXPECT_EQ(ovix_suspend(), -1);
    EXPECT_EQ(broken.journal(), "");
}

TEST_F(Loader, WrappersPassCallsAndAnswersThrough) {
    setenv("OVIX_LIBS", FAKE_LIBOVIX, 1);
    ASSERT_EQ(ovix_init("P"), 0);
    fake_.set_state(PAUSED);
    fake_.set_pose(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(ovix_get_tracking_state(), PAUSED);
    float h, p, r, x, y, z;
    uint32_t counter = 0;
    ASSERT_EQ(ovix_get_pose(&h, &p, &r, &x, &y, &z, &counter), 0);
    // Six different values, so that two swapped output pointers would show.
    EXPECT_EQ(std::vector<float>({h, p, r, x, y, z}), std::vector<float>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(counter, 1u);
    pose_t full{};
    ASSERT_EQ(ovix_get_pose_full(&full), 0);
    EXPECT_EQ(full.yaw, 1.0f);
    EXPECT_EQ(ovix_suspend(), 0);
    EXPECT_EQ(ovix_wakeup(), 0);
    EXPECT_EQ(ovix_recenter(), 0);
    fake_.set_pose_fails(true);
    EXPECT_EQ(ovix_get_pose(&h, &p, &r, &x, &y, &z, &counter), -1);
    // State queries and pose reads do not appear in the journal, only the calls that change the
    // client.
    EXPECT_EQ(fake_.journal(), "init(P) suspend wakeup recenter");
}

TEST_F(Loader, ShutdownUnloadsOnceAndInitLoadsAgain) {
    setenv("OVIX_LIBS", FAKE_LIBOVIX, 1);
    ovx_test::LogCapture log;
    ASSERT_EQ(ovix_init(nullptr), 0);
    EXPECT_EQ(ovix_shutdown(), 0);
    EXPECT_EQ(ovix_shutdown(), -1);
    EXPECT_EQ(ovix_get_tracking_state(), ERROR);
    ASSERT_EQ(ovix_init(nullptr), 0);
    EXPECT_EQ(fake_.journal(), "init(null) shutdown init(null)");
    std::string text = log.text();
    // find and rfind give the same position when the text occurs once, so different positions
    // prove two separate loads.
    EXPECT_NE(text.find("Loaded OK.\n"), text.rfind("Loaded OK.\n")) << text;
}

// Inits are not counted: the second one reaches the client without a new search, and a single
// shutdown undoes both.
TEST_F(Loader, SecondInitUsesTheLoadedLibrary) {
    setenv("OVIX_LIBS", FAKE_LIBOVIX, 1);
    ovx_test::LogCapture log;
    ASSERT_EQ(ovix_init(nullptr), 0);
    ASSERT_EQ(ovix_init(nullptr), 0);
    std::string text = log.text();
    EXPECT_EQ(text.find("Trying to load"), text.rfind("Trying to load")) << text;
    EXPECT_EQ(ovix_shutdown(), 0);
    EXPECT_EQ(ovix_shutdown(), -1) << "one shutdown releases the library";
}

TEST_F(Loader, InitFailureOfTheClientIsAnswered) {
    setenv("OVIX_LIBS", FAKE_LIBOVIX, 1);
    fake_.set_init_result(-1);
    EXPECT_EQ(ovix_init(nullptr), -1);
    // STOPPED is the client's own answer, where an unloaded loader would say ERROR. A failed
    // client init therefore leaves the library loaded, and TearDown releases it.
    EXPECT_EQ(ovix_get_tracking_state(), STOPPED);
}

// The key matches in any letter case but must be a whole word followed by white space, so
// PREFIX="/glued" gives nothing. The value runs from the opening quote to the closing one, or to
// the end of the line if that is missing, and may hold spaces. An empty value is passed over, and
// the first line with a usable one wins.
TEST(LoaderPrefix, ReadsOnlyLinesWhoseFirstWordIsThePrefixKey) {
    struct Case {
        const char* config;
        const char* prefix; // null: none
    } cases[] = {
        {"PREFIX = \"/opt/ovix/bin\"\n", "/opt/ovix/bin"},
        {"[Global]\n   prefix\t=   \"/usr/bin\"\n", "/usr/bin"},
        {"PreFix =\"/a b\"\nPREFIX = \"/second\"\n", "/a b"},
        {"PREFIX = \"/unclosed\n", "/unclosed"},
        {"Global-PREFIX = \"/no\"\n", nullptr},
        {"# PREFIX = \"/no\"\n", nullptr},
        {"PREFIX = \"\"\nPREFIX = \"/after-empty\"\n", "/after-empty"},
        {"PREFIX=\"/glued\"\n", nullptr},
        {"PREFIX = /unquoted\n", nullptr},
        {"Input = \"PREFIX\"\n", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        ovx_test::TempHome home;
        home.write_config(c.config);
        std::optional<std::string> prefix = ovix_loader::get_prefix();
        if (c.prefix == nullptr)
            EXPECT_FALSE(prefix.has_value()) << *prefix;
        else
            EXPECT_EQ(prefix.value_or("(none)"), c.prefix);
    }
}

TEST(LoaderPrefix, OverlongLineIsSkippedWholeAndNoFileGivesNone) {
    ovx_test::TempHome home;
    // Asked before write_config creates the file: a missing configuration gives no value, just as
    // the empty one does above.
    EXPECT_FALSE(ovix_loader::get_prefix().has_value());
    // Its tail would read as a prefix line of its own if the line were cut.
    home.write_config(std::string(4100, 'x') + " PREFIX = \"/tail\"\nPREFIX = \"/real\"\n");
    EXPECT_EQ(ovix_loader::get_prefix().value_or("(none)"), "/real");
}

TEST(LoaderLog, IsAPrivateNewFileWithPlainMessages) {
    ovix_log("first %d\n", 1);
    std::string path = ovix_loader::log_path();
    std::array<char, 4096> dir{};
    ASSERT_TRUE(ovx_int_get_runtime_dir(dir.data(), dir.size()));
    const std::string expected_start = std::string(dir.data()) + "/xplane-";
    ASSERT_EQ(path.size(), expected_start.size() + std::string("XXXXXX.log").size()) << path;
    // rfind with position 0 can match only at the start, which makes it a starts-with test.
    EXPECT_EQ(path.rfind(expected_start, 0), 0u) << "in the private log directory: " << path;
    struct stat st;
    // lstat does not follow links, so a symbolic link under this name would fail the regular-file
    // check.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, getuid());
    ovix_log("second %s\n", "line");
    std::string text = ovx_test::read_file(path);
    // The two messages must be adjacent, with no time stamp or other text between them. Only a
    // part is matched because earlier tests in the same process may have written to this log.
    EXPECT_THAT(text, HasSubstr("first 1\nsecond line\n"));

    ovix_loader::close_log();
    ovix_log("after close\n");
    std::string next = ovix_loader::log_path();
    EXPECT_NE(next, path) << "a closed log is never reopened by name";
    EXPECT_EQ(ovx_test::read_file(next), "after close\n");
    // Closed before the files are removed. Otherwise later messages would go to an unlinked file,
    // and a LogCapture that reads by path would find nothing.
    ovix_loader::close_log();
    unlink(path.c_str());
    unlink(next.c_str());
}

} // namespace
