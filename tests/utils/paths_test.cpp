// Per-user paths, the installation prefix read from the configuration file, data, resources and
// the driver library directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils/utils.h"
#include "ovix/version.h"
#include "testing/support/temp_home.h"
#include "testing/support/log_capture.h"

namespace {

using ovx_test::LogCapture;
using ovx_test::ScopedEnv;
using ovx_test::TempHome;

struct Free {
    // The path functions hand out C allocations, which must go back through free and not delete.
    void operator()(char* p) const { std::free(p); }
};
using Owned = std::unique_ptr<char, Free>;

// The string a path function answered, "(null)" for none; frees it.
std::string take(char* s) {
    const Owned owned(s);
    return owned ? std::string(owned.get()) : std::string("(null)");
}

TEST(DefaultFileName, LiesInTheConfigurationDirectory) {
    TempHome home;
    // A null name selects the configuration file itself; a given name takes its place in the same
    // directory.
    EXPECT_EQ(take(ovx_int_get_default_file_name(nullptr)), home.config_file());
    EXPECT_EQ(take(ovx_int_get_default_file_name(".ovix_wii")), home.config_dir() + "/.ovix_wii");
}

TEST(DefaultFileName, HomeUnsetIsReportedAndGivesNoPath) {
    ScopedEnv no_home("HOME", nullptr);
    LogCapture log;
    EXPECT_EQ(ovx_int_get_default_file_name(nullptr), nullptr);
    EXPECT_NE(log.text().find("] Please set HOME variable!\n"), std::string::npos);
    // With no HOME there is no configuration to read a prefix from, and the missing path must be
    // passed on as null rather than built upon.
    EXPECT_EQ(ovx_int_get_app_path("/x"), nullptr);
    EXPECT_EQ(ovx_int_get_resource_path("tir_firmware", "tir5.fw.gz"), nullptr);
}

struct PrefixCase {
    const char* name;
    const char* config;
    const char* expected; // null: no prefix found
};

TEST(AppPath, PrefixIsReadFromTheConfiguration) {
    // The key matches in either case and needs a blank before the equals sign, but none after it:
    // "PREFIX =" is accepted, "PREFIX=" is not. The value must be quoted and may contain blanks.
    // An empty value does not end the search, so the second entry is used there; otherwise the
    // first one wins.
    const std::vector<PrefixCase> cases = {
        {"plain", "PREFIX = \"/usr/local/bin\"\n", "/usr/local/bin/ovx_server1"},
        {"among sections",
         "[Global]\nInput = \"Wii\"\nPREFIX = \"/opt/ovix/bin\"\nModel = \"Cap\"\n",
         "/opt/ovix/bin/ovx_server1"},
        {"lower-case key", "prefix = \"/p\"\n", "/p/ovx_server1"},
        {"no blank after equals", "PREFIX =\"/p\"\n", "/p/ovx_server1"},
        {"blanks inside the value", "PREFIX = \"/my dir/bin\"\n", "/my dir/bin/ovx_server1"},
        {"empty first value, second used", "PREFIX = \"\"\nPREFIX = \"/second\"\n",
         "/second/ovx_server1"},
        {"first match wins", "PREFIX = \"/one\"\nPREFIX = \"/two\"\n", "/one/ovx_server1"},
        {"key glued to equals", "PREFIX=\"/p\"\n", nullptr},
        {"key glued to equals with blank", "PREFIX= \"/p\"\n", nullptr},
        {"unquoted value", "PREFIX = /p\n", nullptr},
        {"key only at end of file", "PREFIX", nullptr},
        {"no entry", "[Global]\nInput = \"Wii\"\n", nullptr},
    };
    TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The home is shared by all cases and only its configuration changes, so the prefix has to
        // be read anew on each call; a remembered one would fail the next case.
        home.write_config(c.config);
        // A capture for each case keeps the message of a failed case from being found in the next
        // one.
        LogCapture log;
        // The argument brings its own slash and is appended to the prefix as it stands: "/p" and
        // "/ovx_server1" give "/p/ovx_server1".
        const std::string got = take(ovx_int_get_app_path("/ovx_server1"));
        if (c.expected != nullptr) {
            EXPECT_EQ(got, c.expected);
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_EQ(got, "(null)");
            EXPECT_NE(log.text().find("] Couldn't find prefix!\n"), std::string::npos);
        }
    }
}

TEST(AppPath, MissingConfigurationIsReported) {
    TempHome home;
    LogCapture log;
    EXPECT_EQ(ovx_int_get_app_path("/ovx_server1"), nullptr);
    // The message names the full path, so the user can see which file was looked for.
    EXPECT_NE(log.text().find("] Can't open file '" + home.config_file() + "'!\n"),
              std::string::npos)
        << log.text();
}

TEST(DataPath, LiesInTheShareDirectoryBesideThePrefix) {
    TempHome home;
    home.write_config("PREFIX = \"/inst/bin\"\n");
    // The path is joined as text and ".." is not resolved, so the comparison is with the
    // unresolved form; on disk it means /inst/share/ovix.
    EXPECT_EQ(take(ovx_int_get_data_path("sn4.fw.gz")), "/inst/bin/../share/ovix/sn4.fw.gz");
    // A prefix given by the caller replaces the configured /inst/bin.
    EXPECT_EQ(take(ovx_int_get_data_path_prefix("a.txt", "/other")), "/other/../share/ovix/a.txt");
}

TEST(ResourcePath, UserCopyFirstThenPackagedCopy) {
    namespace fs = std::filesystem;
    TempHome home;
    const std::string prefix = home.path() + "/inst/bin";
    // The bin directory stays empty but must exist, because the system walks through it to resolve
    // "bin/..".
    fs::create_directories(prefix);
    fs::create_directories(home.path() + "/inst/share/ovix");
    home.write_config("PREFIX = \"" + prefix + "\"\n");
    const std::string packaged = prefix + "/../share/ovix/tir5.fw.gz";
    // The doubled slash is part of the expected answer: paths are compared as text, though the
    // file system treats both forms alike.
    const std::string user = home.config_dir() + "//tir_firmware/tir5.fw.gz";

    EXPECT_EQ(take(ovx_int_get_resource_path("tir_firmware", "tir5.fw.gz")), "(null)")
        << "in neither place";

    ovx_test::write_file(packaged, "packaged");
    EXPECT_EQ(take(ovx_int_get_resource_path("tir_firmware", "tir5.fw.gz")), packaged);

    fs::create_directories(home.config_dir() + "/tir_firmware");
    // The packaged file is still there, so this step shows that the user copy takes precedence and
    // not merely that it is found.
    ovx_test::write_file(user, "user");
    EXPECT_EQ(take(ovx_int_get_resource_path("tir_firmware", "tir5.fw.gz")), user);
}

// This test program lies in <build>/bin, and <build>/lib/ovix holds the drivers: the shape of an
// installation, which is found before the configured default.
// With a PREFIX that an upgrade removed, packaged data come from this code's own installation
// (the test program's build tree: <build>/share/ovix).
TEST(ResourcePath, AStalePrefixGivesWayToTheOwnInstallation) {
    namespace fs = std::filesystem;
    TempHome home;
    home.write_config("PREFIX = \"/opt/ovix-0.0.1/bin\"\n");
    const std::string top = take(ovx_int_get_install_dir());
    ASSERT_FALSE(top.empty());
    // The process id keeps two runs in the same build tree from using each other's file.
    const std::string name = "paths-test-" + std::to_string(getpid()) + ".dat";
    const std::string installed = top + "/share/ovix/" + name;
    fs::create_directories(top + "/share/ovix");
    ovx_test::write_file(installed, "installed");
    // Neither the temporary home nor the stale prefix holds this name, which leaves the own
    // installation as the place that can answer.
    EXPECT_EQ(take(ovx_int_get_resource_path("tir_firmware", name.c_str())), installed);
    // The file lies in the build tree and not in the temporary home, so it has to be removed here.
    fs::remove(installed);
}

// The own installation counts only where it has a driver directory; a build of the core alone
// (the 32-bit one) has none, so a test gives it one for its duration.
class OwnDriverDirectory {
  public:
    // create_directories answers true only when it made the directory, so one that was already
    // there is never removed. It reads dir_, which must therefore stay declared before made_.
    explicit OwnDriverDirectory(const std::string& top)
        : dir_(top + "/lib/ovix"), made_(std::filesystem::create_directories(dir_)) {}
    ~OwnDriverDirectory() {
        // With an error code, remove reports failure without throwing, which a destructor must not
        // do. It also leaves a directory that is no longer empty in place.
        std::error_code ec;
        if (made_)
            std::filesystem::remove(dir_, ec);
    }
    // A copy would remove the directory while the first object still needs it.
    OwnDriverDirectory(const OwnDriverDirectory&) = delete;
    OwnDriverDirectory& operator=(const OwnDriverDirectory&) = delete;

  private:
    std::string dir_;
    bool made_;
};

TEST(LibPath, OwnInstallationOrOvixLibDirJoinedByOneSlash) {
    const std::string top = take(ovx_int_get_install_dir());
    ASSERT_FALSE(top.empty());
    // Has to exist before the first lookup and live until the loop is done.
    const OwnDriverDirectory own(top);
    struct Case {
        const char* env; // null: unset
        std::string expected;
    };
    // An unset and an empty variable both lead to the own installation. Otherwise trailing slashes
    // are dropped and one is added, so "/" becomes "/libtir.so.0" and not "//libtir.so.0". The
    // suffix ".so.0" is added to the bare library name.
    const std::vector<Case> cases = {
        {nullptr, top + "/lib/ovix/libtir.so.0"},
        {"", top + "/lib/ovix/libtir.so.0"},
        {"/build/lib/ovix", "/build/lib/ovix/libtir.so.0"},
        {"/build/lib/ovix/", "/build/lib/ovix/libtir.so.0"},
        {"/build/lib/ovix//", "/build/lib/ovix/libtir.so.0"},
        {"/", "/libtir.so.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env != nullptr ? c.env : "(unset)");
        // Declared inside the loop, so that each case's setting ends before the next begins.
        ScopedEnv env("OVIX_LIB_DIR", c.env);
        EXPECT_EQ(take(ovx_int_get_lib_path("libtir")), c.expected);
    }
}

TEST(LibPath, DoesNotReadTheConfiguration) {
    TempHome home;
    // This prefix must not show up in the answer; with OVIX_LIB_DIR unset, the own installation is
    // expected.
    home.write_config("PREFIX = \"/elsewhere\"\n");
    ScopedEnv env("OVIX_LIB_DIR", nullptr);
    const std::string top = take(ovx_int_get_install_dir());
    const OwnDriverDirectory own(top);
    EXPECT_EQ(take(ovx_int_get_lib_path("libwc")), top + "/lib/ovix/libwc.so.0");
}

// A configuration that is a FIFO or a device must neither block nor feed the reader forever
// (the client library reads PREFIX inside the game).
TEST(AppPath, AConfigurationThatIsNotARegularFileIsNotRead) {
    TempHome home;
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test here.
    ASSERT_EQ(mkfifo(home.config_file().c_str(), 0600), 0);
    EXPECT_EQ(ovx_int_get_app_path("/ovx_server1"), nullptr);
    // symlink fails when the name is taken, so the FIFO has to go first.
    ASSERT_EQ(unlink(home.config_file().c_str()), 0);
    // /dev/zero never reaches an end of file, nor does it ever deliver a newline that would end a
    // line.
    ASSERT_EQ(symlink("/dev/zero", home.config_file().c_str()), 0);
    EXPECT_EQ(ovx_int_get_app_path("/ovx_server1"), nullptr);
}

} // namespace
