// Finding a Steam game's Proton prefix by its app id in every layout Steam has on Linux: the
// native folders, the Flatpak's, and the extra library folders each lists in
// libraryfolders.vdf; and what `ovix wine check` then says about the Flatpak.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/prefix.h"
#include "bridge/steam_library.h"
#include "testing/support/temp_home.h"

namespace {

TEST(LibraryFoldersVdf, ReadsEveryFormatAndSurvivesBrokenText) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"current format",
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/u/.local/share/"
         "Steam\"\n\t\t\"label\"\t\t\"\"\n"
         "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1234\"\n\t\t}\n\t}\n\t\"1\"\n\t{"
         "\n\t\t\"path\"\t\t\"/mnt/games/Steam "
         "Library\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"223750\"\t\t\"99\"\n\t\t}\n\t}\n}\n",
         {"/home/u/.local/share/Steam", "/mnt/games/Steam Library"}},
        {"older format",
         "\"LibraryFolders\"\n{"
         "\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"ContentStatsID\"\t\t\"-1\"\n"
         "\t\"1\"\t\t\"/media/ssd/steam\"\n}\n",
         {"/media/ssd/steam"}},
        {"comments, escapes, bare words",
         "// written by Steam\nlibraryfolders { 0 { path \"/a \\\"q\\\" b\\\\c\" } }\n",
         {"/a \"q\" b\\c"}},
        {"a path that is not absolute",
         "\"libraryfolders\" { \"0\" { \"path\" \"relative/dir\" } }",
         {}},
        {"\"path\" outside a library block", "\"path\" \"/not/a/library\"", {}},
        {"an app's block holds no library",
         "\"libraryfolders\" { \"0\" { \"apps\" { \"path\" \"/x\" } } }",
         {}},
        {"unterminated string",
         "\"libraryfolders\" { \"0\" { \"path\" \"/ok\" } \"1\" { \"path\" \"/cut",
         {"/ok"}},
        {"too many closing braces", "} } \"libraryfolders\" { \"0\" { \"path\" \"/after\" } }", {}},
        {"empty", "", {}},
    };
    // Damaged input gives up only what comes after the damage: the unterminated string still
    // yields the finished /ok but not /cut, while a stray closing brace at the very start means
    // /after is not reported. The lists are compared whole and in file order, so an extra path
    // fails a case just as a missing one does.
    for (const Case& c : cases)
        EXPECT_EQ(ovx_bridge::vdf_library_paths(c.text), c.paths) << c.what;
    // Deep nesting and binary garbage end the parse without a crash.
    EXPECT_TRUE(ovx_bridge::vdf_library_paths(std::string(100000, '{')).empty());
    std::string junk;
    // 131 is odd, so the low byte of i * 131 + 7 takes each of the 256 values once in every 256
    // steps, and 4096 steps go round 16 times. Braces, quotes, backslashes and NULs therefore all
    // turn up in the text. There is no expected list; the call only has to return.
    for (int i = 0; i < 4096; ++i)
        junk += char(i * 131 + 7);
    ovx_bridge::vdf_library_paths(junk);
}

// Builds Steam folder trees below a temporary home, with every path given relative to it. Google
// Test makes a new fixture object for each test, so tests do not see each other's trees; within
// one test the trees add up unless the test removes them.
class SteamTree : public ::testing::Test {
  public: // the layout table's functions build with these
    // Steam and Wine use these two variables to name a prefix directly. A value inherited from the
    // developer's shell is dropped, so that the lookups depend on the tree the test builds.
    void SetUp() override {
        unsetenv("STEAM_COMPAT_DATA_PATH");
        unsetenv("WINEPREFIX");
    }
    // The path goes to the shell in single quotes, so it may hold spaces but no single quote. A
    // failed ASSERT leaves only this function: the failure is recorded, but the caller carries on.
    void mkdirs(const std::string& rel) const {
        ASSERT_EQ(std::system(("mkdir -p '" + at(rel) + "'").c_str()), 0);
    }
    std::string at(const std::string& rel) const { return home_.path() + "/" + rel; }
    // A steamapps folder with nothing in it stands for a Steam that is installed but does not have
    // the game.
    void steam(const std::string& root) const { mkdirs(root + "/steamapps"); }
    // A game's prefix in a library (which it makes a library, if it was none).
    void prefix_in(const std::string& library, const std::string& id) const {
        mkdirs(library + "/steamapps/compatdata/" + id + "/pfx/drive_c");
    }
    // Writes a list in the current format, with blocks keyed from "0" and absolute paths; it does
    // not create the folders it names, which lets a test list one that is gone. `list` is relative
    // to `root`. The default place is inside steamapps, which callers make first with steam() or
    // prefix_in().
    void libraries(const std::string& root, const std::vector<std::string>& libs,
                   const std::string& list = "steamapps/libraryfolders.vdf") const {
        std::string vdf = "\"libraryfolders\"\n{\n";
        int n = 0;
        for (const std::string& l : libs)
            vdf +=
                "\t\"" + std::to_string(n++) + "\"\n\t{\n\t\t\"path\"\t\t\"" + at(l) + "\"\n\t}\n";
        // Made whichever list is written, since a caller may choose config/libraryfolders.vdf and
        // nothing else creates that folder.
        mkdirs(root + "/config");
        ovx_test::write_file(at(root + "/" + list), vdf + "}\n");
    }
    ovx_test::TempHome home_;
};

// At namespace scope, so the layout table's lambdas can use it without a capture; with a capture
// they would no longer convert to plain function pointers.
const std::string flatpak_home = ".var/app/com.valvesoftware.Steam";

// Each layout is built alone in the emptied home and looked up by app id only. The result must
// give the right folder, be known as Proton's, and say whether it belongs to the Flatpak.
TEST_F(SteamTree, AppIdFindsThePrefixInEveryLayout) {
    struct Layout {
        const char* what;
        void (*build)(const SteamTree&);
        const char* expected; // the compatdata directory, relative to HOME
        bool flatpak;
    } layouts[] = {
        {"~/.local/share/Steam",
         [](const SteamTree& t) { t.prefix_in(".local/share/Steam", "42"); },
         ".local/share/Steam/steamapps/compatdata/42", false},
        {"~/.steam/steam, a folder of its own (older installs)",
         [](const SteamTree& t) { t.prefix_in(".steam/steam", "42"); },
         ".steam/steam/steamapps/compatdata/42", false},
        {"~/.steam/steam linking to ~/.local/share/Steam",
         [](const SteamTree& t) {
             // The prefix is made under the real folder, but the expected path goes through the
             // link: the lookup reports the way it found the prefix and does not resolve it.
             // symlink() does not create parent folders, hence the mkdirs before it.
             t.prefix_in(".local/share/Steam", "42");
             t.mkdirs(".steam");
             ASSERT_EQ(symlink(t.at(".local/share/Steam").c_str(), t.at(".steam/steam").c_str()),
                       0);
         },
         ".steam/steam/steamapps/compatdata/42", false},
        {"an extra library folder",
         [](const SteamTree& t) {
             // The main library holds another game, 7, so finding a library with some prefix in it
             // is not enough: the search has to go on to the listed folder.
             t.prefix_in(".local/share/Steam", "7");
             t.prefix_in("disk2/SteamLibrary", "42");
             t.libraries(".local/share/Steam", {".local/share/Steam", "disk2/SteamLibrary"});
         },
         "disk2/SteamLibrary/steamapps/compatdata/42", false},
        {"an extra library folder listed only in config/",
         [](const SteamTree& t) {
             t.steam(".local/share/Steam");
             t.prefix_in("disk3/lib", "42");
             t.libraries(".local/share/Steam", {"disk3/lib"}, "config/libraryfolders.vdf");
         },
         "disk3/lib/steamapps/compatdata/42", false},
        {"the Flatpak",
         [](const SteamTree& t) { t.prefix_in(flatpak_home + "/.local/share/Steam", "42"); },
         ".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/42", true},
        {"the Flatpak, older data/Steam",
         [](const SteamTree& t) { t.prefix_in(flatpak_home + "/data/Steam", "42"); },
         ".var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata/42", true},
        {"the Flatpak's extra library folder, beside a native Steam without the game",
         [](const SteamTree& t) {
             // games/lib lies outside the Flatpak's own folder, so its path says nothing about
             // where it belongs. The flag has to come from the installation whose list names the
             // library, even with a native Steam present.
             t.steam(".local/share/Steam");
             t.steam(flatpak_home + "/.local/share/Steam");
             t.prefix_in("games/lib", "42");
             t.libraries(flatpak_home + "/.local/share/Steam",
                         {flatpak_home + "/.local/share/Steam", "games/lib"});
         },
         "games/lib/steamapps/compatdata/42", true},
    };
    for (const Layout& l : layouts) {
        // Clears the layout before this one, which could otherwise answer for the next. The
        // pattern stands outside the quotes so that the shell expands it to .local, .steam and
        // .var; it cannot match "." or "..". With -f, names that do not exist are no error. A
        // layout that uses another top-level folder needs it added here.
        ASSERT_EQ(std::system(("rm -rf '" + home_.path() + "'/.[a-z]* '" + home_.path() +
                               "'/disk2 '" + home_.path() + "'/disk3 '" + home_.path() + "'/games")
                                  .c_str()),
                  0);
        l.build(*this);
        std::string why;
        const ovx_bridge::Prefix p = ovx_bridge::find_prefix("", "42", &why);
        EXPECT_EQ(p.dir, at(l.expected) + "/pfx") << l.what << ": " << why;
        EXPECT_TRUE(p.proton) << l.what;
        EXPECT_EQ(p.flatpak, l.flatpak) << l.what;
    }
}

TEST_F(SteamTree, AMissingGameNamesTheLibrariesSearched) {
    steam(".local/share/Steam");
    steam("disk2/lib");
    // gone/lib is listed but never created, and 42 is in none of the folders, so the search has to
    // fail and explain itself.
    libraries(".local/share/Steam", {".local/share/Steam", "disk2/lib", "gone/lib"});
    std::string why;
    EXPECT_TRUE(ovx_bridge::find_prefix("", "42", &why).dir.empty());
    EXPECT_NE(why.find(at(".local/share/Steam")), std::string::npos) << why;
    EXPECT_NE(why.find(at("disk2/lib")), std::string::npos) << why;
    EXPECT_EQ(why.find("gone/lib"), std::string::npos)
        << "a listed folder that is gone is not a library: " << why;
    EXPECT_NE(why.find("start the game once from Steam"), std::string::npos) << why;
}

// The Flatpak's launch options run in its sandbox, where ovix is not: check gives the way that
// works from outside, with the helper through Proton's own hook and the prefix's real path.
TEST_F(SteamTree, CheckGivesTheFlatpakRoute) {
    steam(flatpak_home + "/.local/share/Steam");
    prefix_in(flatpak_home + "/.local/share/Steam", "42");
    std::string why;
    const ovx_bridge::Prefix p = ovx_bridge::find_prefix("", "42", &why);
    // prefix_in() makes only drive_c; a booted prefix also has a user.reg, so one with just Wine's
    // header line is added.
    ovx_test::write_file(p.dir + "/user.reg", "WINE REGISTRY Version 2\n\n");
    ovx_bridge::CheckOptions c;
    // Nothing writes this record, so the check finds no bridge and gives the "bridge not running"
    // line looked for below.
    c.record_path = at("record");
    // The option by which the user named the prefix; it has to come back in the setup command of
    // the advice, as `ovix wine setup --app-id 42`.
    c.prefix_option = "--app-id 42";
    std::string route, bridge_fix;
    for (const ovx_bridge::CheckLine& l : ovx_bridge::check_prefix(p, c)) {
        if (l.text.find("Flatpak") != std::string::npos &&
            l.text.find("sandbox") != std::string::npos)
            route = l.text;
        // rfind with position 0 can match only at the start, so this is a "begins with" test. The
        // same form is used on the fix below, where an empty fix fails too.
        if (l.text.rfind("bridge not running", 0) == 0)
            bridge_fix = l.fix;
    }
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(bridge_fix.rfind("ovix wine bridge", 0), 0u)
        << "no `ovix wine run` for the Flatpak: " << bridge_fix;
    for (const std::string& want :
         {std::string("ovix wine setup --app-id 42"), std::string("ovix wine bridge"),
          "PROTON_REMOTE_DEBUG_CMD='" + p.dir +
              "/drive_c/Program Files/ovix/TrackIR.exe' %command%"})
        EXPECT_NE(route.find(want), std::string::npos) << want << "\n" << route;
}

// Game Mode on a Steam Deck (and any gamescope session) has no terminal beside the game, and
// Steam's PATH may not hold ovix: check gives the launch option with ovix's full path.
TEST_F(SteamTree, CheckGivesTheGameModeRouteOnASteamDeck) {
    steam(".local/share/Steam");
    prefix_in(".local/share/Steam", "42");
    std::string why;
    const ovx_bridge::Prefix p = ovx_bridge::find_prefix("", "42", &why);
    ovx_test::write_file(p.dir + "/user.reg", "WINE REGISTRY Version 2\n\n");
    ovx_bridge::CheckOptions c;
    c.record_path = at("record");
    // Runs the whole check anew on each call, so it sees the environment as it is at that moment.
    // No matching line gives an empty string.
    auto route = [&] {
        for (const ovx_bridge::CheckLine& l : ovx_bridge::check_prefix(p, c))
            if (l.text.find("Game Mode") != std::string::npos)
                return l.text;
        return std::string();
    };
    unsetenv("SteamDeck");
    unsetenv("GAMESCOPE_WAYLAND_DISPLAY");
    const bool steamos = ovx_bridge::game_mode_session(); // this machine may be one
    // With both variables gone the machine itself can still count as a Game Mode session. The
    // advice is then right, so its absence is tested only elsewhere.
    if (!steamos) {
        EXPECT_EQ(route(), "") << "no Game Mode advice off a Steam Deck";
    }
    setenv("SteamDeck", "1", 1);
    const std::string text = route();
    // Taken back before the assertions, because a failing ASSERT would leave the test with the
    // variable still set for later ones.
    unsetenv("SteamDeck");
    char self[4096];
    // readlink() adds no terminating NUL, so the string below is built from the returned length.
    // The check runs inside this process, so the full path it prints is that of the test program,
    // not of an ovix binary.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    EXPECT_NE(text.find("`" + std::string(self, std::size_t(n)) + " wine run -- %command%`"),
              std::string::npos)
        << text;
}

} // namespace
