// Prefix handling without running Wine: user.reg edits, where a prefix is found, the PE
// machine check, set-up into a prefix, and `ovix wine check` naming exactly what is wrong.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "bridge/prefix.h"
#include "outputs/wine/record/record_file.h"
#include "outputs/wine/record/record_reader.h"
#include "testing/support/build_tree.h"
#include "testing/support/processes.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"

namespace {

using ovx_test::read_file;
using ovx_test::write_file;

// The registry text as Wine stores it: the C++ literal halves its backslashes, so the key line
// reads [Software\\Wine] in the file, with the key's own separators still doubled. The Wine key
// and its Version value are there to prove that edits leave unrelated entries alone.
const std::string wine_reg_head = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                                  "#arch=win64\n\n[Software\\\\Wine] 1700000000\n#time=1d\n\"Version\"=\"win10\"\n\n";

TEST(UserReg, AddsKeysReplacesValuesAndKeepsEverythingElse) {
    // Values go in with plain backslashes and are escaped on the way into the text, so callers
    // must not double them. The last argument is the time that ends up behind the key's closing
    // bracket.
    std::string reg = ovx_bridge::with_reg_value(wine_reg_head, ovx_bridge::npclient_key, "Path",
                                                 "C:\\Program Files\\ovix\\", 1700000001);
    EXPECT_NE(reg.find("[Software\\\\NaturalPoint\\\\NATURALPOINT\\\\NPClient Location] 1700000001\n"
                       "\"Path\"=\"C:\\\\Program Files\\\\ovix\\\\\"\n"),
              std::string::npos)
        << reg;
    // rfind with position 0 can match at the start alone, so this is a "starts with" test: a new
    // key goes behind the existing text and changes no byte of it.
    EXPECT_EQ(reg.rfind(wine_reg_head, 0), 0u) << "the rest of the file is kept as it was";
    EXPECT_EQ(ovx_bridge::reg_value(reg, ovx_bridge::npclient_key, "Path"), "C:\\Program Files\\ovix\\");
    // Keys compare without case, as Windows does: the C# client's spelling finds the same key.
    EXPECT_EQ(ovx_bridge::reg_value(reg, "Software\\NaturalPoint\\NaturalPoint\\NPClient Location", "path"),
              "C:\\Program Files\\ovix\\");

    // An empty Path is a value, not a missing one. Comparing the returned optional with "" holds
    // just when a value is present, so the next check would fail if the edit had dropped the line.
    reg = ovx_bridge::with_reg_value(reg, "software\\naturalpoint\\naturalpoint\\npclient location", "Path", "", 5);
    EXPECT_EQ(ovx_bridge::reg_value(reg, ovx_bridge::npclient_key, "Path"), "");
    std::size_t keys = 0;
    for (std::size_t at = 0; (at = reg.find("NPClient Location]", at)) != std::string::npos; ++at)
        ++keys;
    EXPECT_EQ(keys, 1u) << "the value was replaced in place, no second key: " << reg;

    // A second value in an existing key, with quotes that need escaping in the file. Reading it
    // back must undo the escape, and the blank Path beside it must survive.
    reg = ovx_bridge::with_reg_value(reg, ovx_bridge::npclient_key, "Other", "a \"quoted\" word", 5);
    EXPECT_EQ(ovx_bridge::reg_value(reg, ovx_bridge::npclient_key, "Other"), "a \"quoted\" word");
    EXPECT_EQ(ovx_bridge::reg_value(reg, ovx_bridge::npclient_key, "Path"), "");
    EXPECT_EQ(ovx_bridge::reg_value(reg, "Software\\Wine", "Version"), "win10");
    // A key that is absent gives no value at all, which callers can tell apart from the blank Path
    // above.
    EXPECT_FALSE(ovx_bridge::reg_value(reg, ovx_bridge::freetrack_key, "Path").has_value());
}

// Gives each test a throw-away prefix with just enough in it to be taken for a finished one, and a
// directory of stub DLLs and programs to set it up from. prefix(), setup_options() and problems()
// share the same paths, so a test can run setup, damage one thing and ask the check what it sees.
class PrefixFixture : public ::testing::Test {
  public: // the fault table's functions reach in
    void SetUp() override {
        root_ = home_.path() + "/games";
        prefix_ = root_ + "/pfx";
        files_ = home_.path() + "/files";
        ASSERT_EQ(system(("mkdir -p '" + prefix_ + "/drive_c/windows' '" + files_ + "/x86'").c_str()), 0);
        // The presence of user.reg is what makes the prefix count as created. The two wineserver
        // tests further down delete it to get back to the state in the middle of a boot.
        write_file(prefix_ + "/user.reg", wine_reg_head);
        write_file(prefix_ + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
        write_pe(files_ + "/NPClient.dll", 0x14c);
        write_pe(files_ + "/NPClient64.dll", 0x8664);
        write_pe(files_ + "/FreeTrackClient.dll", 0x14c);
        write_pe(files_ + "/FreeTrackClient64.dll", 0x8664);
        write_pe(files_ + "/TrackIR.exe", 0x8664);
        write_pe(files_ + "/x86/TrackIR.exe", 0x14c);
        // Both variables steer find_prefix ahead of the home directory, so values from the shell
        // that started the tests would change the results.
        unsetenv("STEAM_COMPAT_DATA_PATH");
        unsetenv("WINEPREFIX");
    }
    // The few bytes of a PE image the machine check reads.
    static void write_pe(const std::string& path, uint16_t machine) {
        // The DOS header holds the offset of the PE header at byte 60, here 64. The signature
        // takes bytes 64 to 67 and the machine follows at 68, low byte first: 0x8664 is stored as
        // 0x64, 0x86. Everything else stays zero, so such a file passes the machine check but
        // cannot be run.
        std::string b(128, '\0');
        b[0] = 'M';
        b[1] = 'Z';
        b[60] = 64;
        // The explicit length keeps the two NUL bytes in the string; built from the literal alone
        // it would stop after "PE" and the replacement would shorten the buffer.
        b.replace(64, 4, std::string("PE\0\0", 4));
        b[68] = char(machine & 0xff);
        b[69] = char(machine >> 8);
        write_file(path, b);
    }
    // A plain Wine prefix. Tests about Proton set the proton flag on a Prefix of their own.
    ovx_bridge::Prefix prefix() const { return {prefix_, false, "--prefix"}; }
    ovx_bridge::SetupOptions setup_options() const {
        ovx_bridge::SetupOptions o;
        o.files_dir = files_;
        // problems() must name this same path: the check compares it with the Record value that
        // setup wrote to the registry and reports a difference as a fault.
        o.record_path = home_.path() + "/record";
        return o;
    }
    // Keeps just the failed lines. The bridge check stays on and no test that calls this starts a
    // bridge, so even a correctly set-up prefix gives one problem here, the missing bridge. The
    // text in prefix_option turns up literally in the fixes, which is why tests look for "--prefix
    // DIR".
    std::vector<ovx_bridge::CheckLine> problems() const {
        ovx_bridge::CheckOptions c;
        c.record_path = home_.path() + "/record";
        c.prefix_option = "--prefix DIR";
        c.files_dir = files_;
        std::vector<ovx_bridge::CheckLine> bad;
        for (const ovx_bridge::CheckLine& l : ovx_bridge::check_prefix(prefix(), c))
            if (!l.ok)
                bad.push_back(l);
        return bad;
    }
    static std::string texts(const std::vector<ovx_bridge::CheckLine>& lines) {
        std::string all;
        for (const auto& l : lines)
            all += l.text + " | fix: " + l.fix + "\n";
        return all;
    }
    ovx_test::TempHome home_;
    std::string root_, prefix_, files_;
};

// Walks down the sources of a prefix: an explicit directory, a Steam app id, then, with neither
// given, the environment and at last ~/.wine.
TEST_F(PrefixFixture, FoundFromOptionSteamAppEnvironmentOrHome) {
    std::string why;
    EXPECT_EQ(ovx_bridge::find_prefix(root_, "", &why).dir, prefix_) << "a compatdata directory means its pfx/";
    EXPECT_EQ(ovx_bridge::find_prefix(prefix_, "", &why).dir, prefix_);

    // The layout of a Steam library under the home directory. The app id is the directory's name,
    // and the Wine prefix proper is the pfx directory inside it.
    const std::string compat = home_.path() + "/.local/share/Steam/steamapps/compatdata/223750";
    ASSERT_EQ(system(("mkdir -p '" + compat + "/pfx'").c_str()), 0);
    ovx_bridge::Prefix p = ovx_bridge::find_prefix("", "223750", &why);
    EXPECT_EQ(p.dir, compat + "/pfx");
    EXPECT_TRUE(p.proton);
    // No compatdata directory exists for this id, so the result has an empty dir and the reason is
    // in why. Callers have to look at dir before they use the prefix.
    p = ovx_bridge::find_prefix("", "999", &why);
    EXPECT_TRUE(p.dir.empty());
    EXPECT_NE(why.find("Steam app 999"), std::string::npos) << why;

    // The variables are added one at a time, weakest source first, and WINEPREFIX is still set
    // when Steam's variable arrives. The last step therefore tests which of the two wins, not just
    // that each is read.
    EXPECT_EQ(ovx_bridge::find_prefix("", "", &why).dir, home_.path() + "/.wine");
    setenv("WINEPREFIX", "/somewhere/wine", 1);
    EXPECT_EQ(ovx_bridge::find_prefix("", "", &why).dir, "/somewhere/wine");
    setenv("STEAM_COMPAT_DATA_PATH", compat.c_str(), 1);
    p = ovx_bridge::find_prefix("", "", &why);
    EXPECT_EQ(p.dir, compat + "/pfx") << "Steam's variable wins inside a launch option";
    EXPECT_TRUE(p.proton);
    // The environment belongs to the whole process, so these settings would outlast the test.
    unsetenv("STEAM_COMPAT_DATA_PATH");
    unsetenv("WINEPREFIX");
}

TEST_F(PrefixFixture, PeMachineOfEachFile) {
    EXPECT_EQ(ovx_bridge::pe_machine(files_ + "/NPClient.dll"), 0x14c);
    EXPECT_EQ(ovx_bridge::pe_machine(files_ + "/NPClient64.dll"), 0x8664);
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one.
    write_file(home_.path() + "/elf", "\x7f" "ELF and more bytes than a header needs, to be sure it is long enough"
                                      " for the DOS header read to succeed and the check to fail on the magic");
    EXPECT_EQ(ovx_bridge::pe_machine(home_.path() + "/elf"), 0);
    EXPECT_EQ(ovx_bridge::pe_machine(home_.path() + "/missing"), 0);
    // Exactly the 64 bytes of a DOS header. Byte 63 is the highest of the little-endian offset at
    // 60, so 0x7f there means offset 0x7f000000, about 2 GB into a 64-byte file. The read at that
    // place must fail and give 0.
    std::string bad_offset(64, '\0');
    bad_offset[0] = 'M';
    bad_offset[1] = 'Z';
    bad_offset[63] = 0x7f; // e_lfanew far beyond the file
    write_file(home_.path() + "/short", bad_offset);
    EXPECT_EQ(ovx_bridge::pe_machine(home_.path() + "/short"), 0);
}

TEST_F(PrefixFixture, SetupThenCheckFindsOnlyTheMissingBridge) {
    std::vector<std::string> log;
    std::string error;
    ASSERT_TRUE(ovx_bridge::setup_prefix(prefix(), setup_options(), &log, &error)) << error;
    const std::string reg = read_file(prefix_ + "/user.reg");
    EXPECT_EQ(ovx_bridge::reg_value(reg, ovx_bridge::npclient_key, "Path"), "C:\\Program Files\\ovix\\");
    EXPECT_EQ(ovx_bridge::reg_value(reg, ovx_bridge::freetrack_key, "Path"), "C:\\Program Files\\ovix\\");
    EXPECT_EQ(ovx_bridge::reg_value(reg, ovx_bridge::bridge_key, "Record"), home_.path() + "/record");
    EXPECT_EQ(ovx_bridge::pe_machine(prefix_ + "/drive_c/Program Files/ovix/NPClient64.dll"), 0x8664);
    const auto bad = problems();
    ASSERT_EQ(bad.size(), 1u) << texts(bad);
    EXPECT_NE(bad[0].text.find("bridge not running"), std::string::npos) << texts(bad);
    EXPECT_NE(bad[0].fix.find("ovix wine run --prefix DIR -- "), std::string::npos) << texts(bad);
    // The kind tells a caller whether running setup again would help. A missing bridge must not
    // carry the setup kind, since no amount of setting up cures it.
    EXPECT_NE(bad[0].kind, ovx_bridge::CheckKind::setup) << "setup does not start a bridge";
    // The prefix alone, as `ovix wine run` looks at it before it starts its own bridge.
    ovx_bridge::CheckOptions alone;
    alone.record_path = home_.path() + "/record";
    alone.bridge = false;
    for (const ovx_bridge::CheckLine& l : ovx_bridge::check_prefix(prefix(), alone))
        EXPECT_TRUE(l.ok) << l.text;
}

TEST_F(PrefixFixture, LeavingAProtocolOutBlanksItsPathAndRemovesItsDlls) {
    std::vector<std::string> log;
    std::string error;
    ASSERT_TRUE(ovx_bridge::setup_prefix(prefix(), setup_options(), &log, &error)) << error;
    ovx_bridge::SetupOptions o = setup_options();
    // The second setup runs over a complete first one, so it has to take back what the first did
    // for FreeTrack, not merely leave it out.
    o.freetrack = false;
    ASSERT_TRUE(ovx_bridge::setup_prefix(prefix(), o, &log, &error)) << error;
    const std::string reg = read_file(prefix_ + "/user.reg");
    // The Path is blanked and stays in the registry. A missing Path would be reported as a fault,
    // as the table of faults below shows, while a blank one reads as switched off.
    EXPECT_EQ(ovx_bridge::reg_value(reg, ovx_bridge::freetrack_key, "Path"), "");
    EXPECT_EQ(ovx_bridge::reg_value(reg, ovx_bridge::npclient_key, "Path"), "C:\\Program Files\\ovix\\");
    EXPECT_NE(access((prefix_ + "/drive_c/Program Files/ovix/FreeTrackClient64.dll").c_str(), F_OK), 0);
    // The one problem left is the bridge that is not running.
    EXPECT_EQ(problems().size(), 1u) << texts(problems()) << "a switched-off protocol is no problem";
}

// Each broken prefix and the exact words the check must find, with the fix it must offer.
TEST_F(PrefixFixture, CheckNamesExactlyWhatIsWrong) {
    // The lambdas capture nothing, so they convert to plain function pointers and get the fixture
    // as an argument. A row passes when a single line of the check holds both the expected words
    // and the fix.
    struct Fault {
        const char* what;
        void (*apply)(PrefixFixture&);
        const char* expected;
        const char* fix;
    };
    // The first two rows break the prefix in the same way: the bare registry lacks both protocols'
    // keys, and each row looks for one of the two lines that result.
    const Fault faults[] = {
        {"no registry values", [](PrefixFixture& f) { write_file(f.prefix_ + "/user.reg", wine_reg_head); },
         "HKCU\\Software\\NaturalPoint\\NATURALPOINT\\NPClient Location\\Path is missing", "ovix wine setup --prefix DIR"},
        {"no FreeTrack value", [](PrefixFixture& f) { write_file(f.prefix_ + "/user.reg", wine_reg_head); },
         "HKCU\\Software\\Freetrack\\FreetrackClient\\Path is missing", "ovix wine setup --prefix DIR"},
        {"path without trailing backslash",
         [](PrefixFixture& f) {
             write_file(f.prefix_ + "/user.reg", ovx_bridge::with_reg_value(read_file(f.prefix_ + "/user.reg"),
                                                                            ovx_bridge::npclient_key, "Path",
                                                                            "C:\\Program Files\\ovix", 1));
         },
         "does not end with a backslash", "ovix wine setup"},
        {"64-bit DLL under the 32-bit name",
         [](PrefixFixture& f) { write_pe(f.prefix_ + "/drive_c/Program Files/ovix/NPClient.dll", 0x8664); },
         "NPClient.dll is 64-bit, it must be 32-bit", "ovix wine setup"},
        {"32-bit DLL under the 64-bit name",
         [](PrefixFixture& f) { write_pe(f.prefix_ + "/drive_c/Program Files/ovix/FreeTrackClient64.dll", 0x14c); },
         "FreeTrackClient64.dll is 32-bit, it must be 64-bit", "ovix wine setup"},
        {"not a Windows program",
         [](PrefixFixture& f) { write_file(f.prefix_ + "/drive_c/Program Files/ovix/NPClient64.dll", "junk"); },
         "NPClient64.dll is not a Windows program", "ovix wine setup"},
        {"a DLL of another ovix version (the record's layout changed since)",
         [](PrefixFixture& f) {
             // The added bytes sit behind the PE header, so the machine is still 64-bit and the
             // file still looks like a Windows DLL. Nothing but a comparison with the DLL in
             // files_ can tell the two apart.
             write_file(f.prefix_ + "/drive_c/Program Files/ovix/NPClient64.dll",
                        read_file(f.files_ + "/NPClient64.dll") + "older build");
         },
         "NPClient64.dll is not the one of this ovix", "ovix wine setup"},
        {"missing helper", [](PrefixFixture& f) { unlink((f.prefix_ + "/drive_c/Program Files/ovix/TrackIR.exe").c_str()); },
         "TrackIR.exe is missing", "ovix wine setup"},
        {"record moved",
         [](PrefixFixture& f) {
             write_file(f.prefix_ + "/user.reg", ovx_bridge::with_reg_value(read_file(f.prefix_ + "/user.reg"),
                                                                            ovx_bridge::bridge_key, "Record", "/tmp/x", 1));
         },
         "the DLLs look for the bridge at /tmp/x", "ovix wine setup"},
    };
    for (const Fault& fault : faults) {
        std::vector<std::string> log;
        std::string error;
        // Setup runs again before each row, which repairs the fault of the row before. Faults thus
        // do not pile up, and setup is also shown to succeed on every kind of damage in the table
        // but the last.
        ASSERT_TRUE(ovx_bridge::setup_prefix(prefix(), setup_options(), &log, &error)) << error;
        fault.apply(*this);
        // Other lines may be in here as well, at least the one about the bridge, so the loop
        // searches for the expected one and does not compare the whole list.
        const auto bad = problems();
        bool named = false;
        for (const auto& l : bad)
            if (l.text.find(fault.expected) != std::string::npos && l.fix.find(fault.fix) != std::string::npos) {
                named = true;
                // `ovix wine run` sets the prefix up by this kind, whatever the words say.
                EXPECT_EQ(l.kind, ovx_bridge::CheckKind::setup) << fault.what;
            }
        EXPECT_TRUE(named) << fault.what << ": expected \"" << fault.expected << "\" with fix \"" << fault.fix
                           << "\" in:\n"
                           << texts(bad);
    }
}

TEST_F(PrefixFixture, NoPrefixAndAProtonPrefixNotCreatedYet) {
    std::vector<std::string> log;
    std::string error;
    // One missing directory, tried first as a plain prefix and then as Proton's. The advice
    // differs because the user creates the first with wineboot, while Steam creates the second
    // when the game starts.
    ovx_bridge::Prefix missing{home_.path() + "/nothing", false, "~/.wine"};
    EXPECT_FALSE(ovx_bridge::setup_prefix(missing, setup_options(), &log, &error));
    EXPECT_NE(error.find("wineboot -i"), std::string::npos) << error;
    missing.proton = true;
    EXPECT_FALSE(ovx_bridge::setup_prefix(missing, setup_options(), &log, &error));
    EXPECT_NE(error.find("start the game once from Steam"), std::string::npos) << error;
    ovx_bridge::CheckOptions c;
    c.record_path = home_.path() + "/record";
    const auto lines = ovx_bridge::check_prefix(missing, c);
    // A prefix that is not there gives a single line, without a string of follow-on complaints
    // about its registry and DLLs.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].ok);
    EXPECT_NE(lines[0].fix.find("ovix wine setup"), std::string::npos);
}

// A prefix's wineserver as `wineserver_running` sees one: a process holding the lock of the
// server directory named after the prefix. It writes user.reg (as Wine does when its server
// ends) after `write_after_ms`, then ends; with 0 it holds on until the test ends it.
class FakeWineserver {
  public:
    // Returns once the child holds the lock, or with running() false if any step failed, so tests
    // must assert running() before they rely on the server.
    FakeWineserver(const std::string& prefix, const std::string& reg_text, int write_after_ms) {
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0)
            return;
        char name[64];
        // The server directory is named after the device and inode of the prefix in hex, not after
        // its path. With uid 1000, device 0x803 and inode 0x1a2b it is
        // /tmp/.wine-1000/server-803-1a2b. The prefix must therefore exist before this runs.
        std::snprintf(name, sizeof name, "/server-%llx-%llx", (unsigned long long)st.st_dev,
                      (unsigned long long)st.st_ino);
        dir_ = "/tmp/.wine-" + std::to_string(getuid()) + name;
        if (std::system(("mkdir -p '" + dir_ + "'").c_str()) != 0)
            return;
        // The child sends one byte through this pipe when it has the lock. Without that the test
        // could look for the server before there is one.
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // The lock is taken after the fork because fcntl locks belong to a process and are not
            // inherited. The zeroed start and length make it cover the whole file.
            const int fd = ::open((dir_ + "/lock").c_str(), O_RDWR | O_CREAT, 0600);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0)
                _exit(1);
            if (write(ready[1], "x", 1) != 1)
                _exit(1);
            // Holds the lock with no end of its own; the destructor's SIGKILL ends it.
            if (write_after_ms <= 0)
                pause();
            usleep(useconds_t(write_after_ms) * 1000);
            // The registry is written while the lock is still held, and the exit then releases it,
            // so whoever sees the lock gone finds user.reg complete. _exit also skips the exit
            // handlers and buffered output copied from the test process.
            write_file(prefix + "/user.reg", reg_text);
            _exit(0);
        }
        // The parent's copy of the write end has to go before the read. If the child died without
        // sending its byte, an open copy would keep the read waiting for ever; closed, it returns
        // 0 and running_ stays false.
        close(ready[1]);
        char c;
        running_ = read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~FakeWineserver() {
        // A pid of -1 passed to kill would signal every process the user may signal, hence the
        // guard. A child that has already ended stays a zombie until waitpid, so its pid cannot
        // have gone to another process.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty())
            std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    bool running() const { return running_; }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    bool running_ = false;
};

// `WINEPREFIX=P wineboot -i && ovix wine setup`, the fix the check prints for a missing prefix:
// wineboot returns while its wineserver has yet to write user.reg, and setup must wait for it
// instead of sending the user back to wineboot.
TEST_F(PrefixFixture, SetupRightAfterWinebootWaitsForTheNewPrefixsRegistry) {
    unlink((prefix_ + "/user.reg").c_str());
    // The 800 ms have to outlast the two looks at the prefix below and the start of the ovix
    // command. Were user.reg written earlier, neither "is being created" nor the waiting message
    // would appear.
    FakeWineserver server(prefix_, wine_reg_head, 800);
    ASSERT_TRUE(server.running());
    EXPECT_TRUE(ovx_bridge::wineserver_running(prefix_));
    const auto lines = ovx_bridge::check_prefix(prefix(), ovx_bridge::CheckOptions{});
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].text.find("is being created"), std::string::npos) << lines[0].text;

    const std::string cmd = "OVIX_WINE_DIR='" + files_ + "' '" + ovx_test::build_dir() + "/bin/ovix' wine setup --prefix '" +
                            prefix_ + "' --record '" + home_.path() + "/record' 2>&1";
    int status = -1;
    const std::string out = ovx_test::command_output(cmd, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("waiting for the new prefix's wineserver"), std::string::npos) << out;
    // The fake server writes the bare registry, so finding Path in it afterwards shows that setup
    // made its edit after that write and not before, when it would have been overwritten.
    EXPECT_EQ(ovx_bridge::reg_value(read_file(prefix_ + "/user.reg"), ovx_bridge::npclient_key, "Path"),
              "C:\\Program Files\\ovix\\")
        << out;
}

// A prefix whose wineserver never gets round to it (a program left running in it): setup gives
// up after its wait and says how to go on, instead of hanging.
TEST_F(PrefixFixture, SetupGivesUpOnAPrefixThatStaysUnfinished) {
    unlink((prefix_ + "/user.reg").c_str());
    FakeWineserver server(prefix_, "", 0);
    ASSERT_TRUE(server.running());
    ovx_bridge::SetupOptions o = setup_options();
    // Cuts the wait down to 300 ms so the test is quick. The limit of five seconds below is loose
    // on purpose: it has to tell a shortened wait from a long one even on a busy machine.
    o.creation_wait_ms = 300;
    std::vector<std::string> log;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ovx_bridge::setup_prefix(prefix(), o, &log, &error));
    EXPECT_LT(std::chrono::steady_clock::now() - started, ovx_test::deadline(std::chrono::seconds(5)));
    EXPECT_NE(error.find("is still being created"), std::string::npos) << error;
    EXPECT_NE(error.find("wineserver -w"), std::string::npos) << error;
}

// `ovix wine remove` undoes `ovix wine setup` as the user runs both: the prefix's registry ends
// as it was before, our files are gone, and so is the record of a bridge that ended.
TEST_F(PrefixFixture, RemoveUndoesSetup) {
    const std::string before = read_file(prefix_ + "/user.reg");
    const std::string record = home_.path() + "/record";
    // Runs the built command through a shell and returns its output, errors included. pclose gives
    // a wait status, which is 0 just when the command exited with 0, so each call also checks for
    // success.
    auto run = [&](const std::string& action) {
        const std::string cmd = "OVIX_WINE_DIR='" + files_ + "' '" + ovx_test::build_dir() + "/bin/ovix' wine " + action +
                                " --prefix '" + prefix_ + "' --record '" + record + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[512];
        while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        const int status = p != nullptr ? pclose(p) : -1;
        EXPECT_EQ(status, 0) << action << ":\n" << out;
        return out;
    };
    run("setup");
    {
        // The block ends the RecordFile before remove runs, and mark_stopped leaves the record in
        // the state of a bridge that has finished.
        ovx_bridge::RecordFile f; // a bridge that ran and ended
        std::string e;
        ASSERT_TRUE(f.open(record, &e)) << e;
        f.mark_stopped();
    }
    // Without this a setup that changed nothing would let the comparison after remove pass.
    ASSERT_NE(read_file(prefix_ + "/user.reg"), before);
    const std::string out = run("remove");
    EXPECT_EQ(read_file(prefix_ + "/user.reg"), before) << out;
    EXPECT_NE(access((prefix_ + "/drive_c/Program Files/ovix").c_str(), F_OK), 0) << out;
    EXPECT_NE(access(record.c_str(), F_OK), 0) << out;
    EXPECT_NE(out.find("ovix is removed from the prefix"), std::string::npos) << out;

    // Another tracker's Path and a file of the user's stay; a second remove finds nothing to do.
    run("setup");
    // This Path no longer points at ovix's directory, so remove must go by the value and not just
    // by the key. The extra file likewise keeps remove from deleting the whole directory.
    write_file(prefix_ + "/user.reg", ovx_bridge::with_reg_value(read_file(prefix_ + "/user.reg"), ovx_bridge::freetrack_key,
                                                                 "Path", "Z:\\opt\\other\\", 1));
    write_file(prefix_ + "/drive_c/Program Files/ovix/notes.txt", "mine");
    const std::string kept = run("remove");
    const std::string reg = read_file(prefix_ + "/user.reg");
    EXPECT_EQ(ovx_bridge::reg_value(reg, ovx_bridge::freetrack_key, "Path"), "Z:\\opt\\other\\") << kept;
    // Remove takes the values out altogether, unlike a setup with a protocol left out, which
    // blanks its Path.
    EXPECT_FALSE(ovx_bridge::reg_value(reg, ovx_bridge::npclient_key, "Path").has_value()) << kept;
    EXPECT_FALSE(ovx_bridge::reg_value(reg, ovx_bridge::bridge_key, "Record").has_value()) << kept;
    EXPECT_EQ(read_file(prefix_ + "/drive_c/Program Files/ovix/notes.txt"), "mine");
    EXPECT_NE(access((prefix_ + "/drive_c/Program Files/ovix/NPClient64.dll").c_str(), F_OK), 0);
    EXPECT_NE(kept.find("is another program's"), std::string::npos) << kept;
    run("remove");
}

// Proton starts TrackIR.exe through a hook that some of its versions break: check tells from
// the helper's beats whether it ran when the last game connected.
TEST_F(PrefixFixture, CheckSaysWhetherTrackirExeRanWithTheLastGame) {
    std::vector<std::string> log;
    std::string error;
    ASSERT_TRUE(ovx_bridge::setup_prefix(prefix(), setup_options(), &log, &error)) << error;
    ovx_bridge::RecordFile record;
    ASSERT_TRUE(record.open(home_.path() + "/record", &error)) << error;
    record.heartbeat(OVX_WINE_RUNNING);
    ovx_wine_record* view = nullptr;
    {
        // A second, writable mapping of the record plays the part of the game's side. MAP_SHARED
        // makes its writes visible to the check, which opens the record by its path, and the
        // mapping stays valid after the descriptor is closed.
        const int fd = ::open((home_.path() + "/record").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        void* v = mmap(nullptr, sizeof(ovx_wine_record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        ASSERT_NE(v, MAP_FAILED);
        view = static_cast<ovx_wine_record*>(v);
    }
    const uint64_t now = ovx_bridge::realtime_ms();
    ovx_wine_write_game(view, sizeof *view, 1878, OVX_WINE_PROTO_NPCLIENT, "game.exe", now);
    ovx_bridge::CheckOptions c;
    c.record_path = home_.path() + "/record";
    // Picks the line on whether the helper ran; asking for " run" passes over a line such as
    // "TrackIR.exe is missing". The fallback has ok set, and its text matches none of the wording
    // expected below, so a missing line makes the test fail and shows why.
    auto helper_line = [&](bool proton) {
        ovx_bridge::Prefix p = prefix();
        p.proton = proton;
        for (const ovx_bridge::CheckLine& l : ovx_bridge::check_prefix(p, c))
            if (l.text.rfind("TrackIR.exe ", 0) == 0 && l.text.find(" run") != std::string::npos)
                return l;
        return ovx_bridge::CheckLine{true, "no line about TrackIR.exe running", ""};
    };
    // A game has connected but no helper beat was written. The same record is a problem under
    // Proton and merely a remark under plain Wine.
    ovx_bridge::CheckLine l = helper_line(true);
    EXPECT_FALSE(l.ok) << l.text;
    EXPECT_NE(l.text.find("Proton did not start it"), std::string::npos) << l.text;
    EXPECT_NE(l.fix.find("ovix wine run -- %command%"), std::string::npos) << l.fix;
    l = helper_line(false);
    EXPECT_TRUE(l.ok) << "under plain Wine a bridge may run without the helper: " << l.text;
    EXPECT_NE(l.text.find("did not run when the last game connected"), std::string::npos) << l.text;

    // The beat's time is in seconds while now is in milliseconds, hence the division. The pid
    // 0x1a4 is 256 + 160 + 4 = 420, the decimal number the line must show.
    ovx_wine_write_helper_beat(view, sizeof *view, 0x1a4, uint32_t(now / 1000));
    l = helper_line(true);
    EXPECT_TRUE(l.ok) << l.text;
    EXPECT_NE(l.text.find("TrackIR.exe is running (Windows pid 420)"), std::string::npos) << l.text;
    munmap(view, sizeof *view);
}

TEST_F(PrefixFixture, GameWithEncryptedDataIsNamedWithItsId) {
    EXPECT_STREQ(ovx_bridge::encrypted_title(3475), "Elite: Dangerous");
    EXPECT_EQ(ovx_bridge::encrypted_title(1878), nullptr);
}

// The command itself, as the user runs it: output on the terminal and the exit status.
TEST_F(PrefixFixture, CommandPrintsEachProblemWithItsFix) {
    // With an empty build directory the command below would become /bin/ovix, a different program
    // or none.
    ASSERT_FALSE(ovx_test::build_dir().empty());
    const std::string cmd = "OVIX_WINE_DIR='" + files_ + "' '" + ovx_test::build_dir() + "/bin/ovix' wine check --prefix '" +
                            prefix_ + "' --record '" + home_.path() + "/record' 2>&1";
    int status = -1;
    const std::string out = ovx_test::command_output(cmd, &status);
    EXPECT_NE(WEXITSTATUS(status), 0) << out;
    // No setup has run here, so the registry has no Path. The match spans the line break and the
    // indent before "fix:", which pins the layout on the terminal, and the fix must repeat the
    // prefix the user gave so that it can be pasted.
    EXPECT_NE(out.find("PROBLEM TrackIR games: registry value HKCU\\Software\\NaturalPoint\\NATURALPOINT\\NPClient "
                       "Location\\Path is missing\n        fix: ovix wine setup --prefix " +
                       prefix_ + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("PROBLEM NPClient64.dll is missing"), std::string::npos) << out;
}

} // namespace
