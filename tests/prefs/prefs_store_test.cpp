// The preferences store: reading, lookups, numbers, and writes that keep the rest of the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "core/prefs/prefs.h"
#include "testing/support/log_capture.h"
#include "tests/prefs/prefs_fixture.h"

namespace {

using ovx_test::key_text;
using ovx_test::LogCapture;
using ovx_test::owned_str;
using ovx_test::PrefsTest;

// Several tests compare the whole file with this text byte for byte after a change, so its
// oddities are part of what is tested: an entry before the first section, a comment between
// entries, a comment that belongs to the next section, and a line with blanks at both ends. Two
// tests also cut out pieces by length, 27 characters for the Threshold line and 21 for the
// Unknown-key line with its line end, so an edit here must keep those counts in step.
const char* const sample =
    "# ovix configuration\n"
    "PREFIX = \"/usr/bin\"\n"
    "\n"
    "[Global]\n"
    "Input = \"TrackIR\"\n"
    "; a comment inside a section\n"
    "Unknown-key = \"kept\"\n"
    "Model = \"Cap\"\n"
    "\n"
    "# the device\n"
    "[TrackIR]\n"
    "Capture-device = \"Tir\"\n"
    "   Threshold   =   \"140\"   \n"
    "\n"
    "[Cap]\n"
    "Model-type = \"Cap\"\n";

// The "<null>" answers cover a missing key, a missing section and a null argument. None of these
// is an error that stops the caller, and none can be mistaken for an empty value, which comes back
// as "".
TEST_F(PrefsTest, ReadsEntriesAndIgnoresCommentsAndBlanks) {
    load(sample);
    EXPECT_EQ(key_text("Global", "Input"), "TrackIR");
    EXPECT_EQ(key_text("TrackIR", "Threshold"), "140");
    EXPECT_EQ(key_text("Cap", "Model-type"), "Cap");
    EXPECT_EQ(key_text("Global", "Missing"), "<null>");
    EXPECT_EQ(key_text("Nowhere", "Input"), "<null>");
    EXPECT_EQ(key_text(nullptr, "Input"), "<null>");
    EXPECT_EQ(key_text("Global", nullptr), "<null>");
    // Entries before the first section belong to none.
    EXPECT_EQ(key_text("", "PREFIX"), "<null>");
}

TEST_F(PrefsTest, NamesAreMatchedExactly) {
    load(sample);
    EXPECT_EQ(key_text("global", "Input"), "<null>");
    EXPECT_EQ(key_text("Global", "input"), "<null>");
}

// Nothing between the quotes is trimmed, cut at a comment sign or unescaped. In C the literal puts
// two backslashes into the file and the lookup returns both, so a backslash escapes nothing. B
// shows that an empty value is stored as "" and differs from a missing key.
TEST_F(PrefsTest, ValuesKeepBlanksAndSpecialCharacters) {
    load("[S]\nA = \"  two  blanks \"\nB = \"\"\nC = \"a=b;#[x] 'q' \\\\ \"\n");
    EXPECT_EQ(key_text("S", "A"), "  two  blanks ");
    EXPECT_EQ(key_text("S", "B"), "");
    EXPECT_EQ(key_text("S", "C"), "a=b;#[x] 'q' \\\\ ");
}

// The carriage return ends both the section line and the entry. If it were kept, the section would
// not be found as "S", or the value would not compare equal to "1".
TEST_F(PrefsTest, CrlfLinesAreRead) {
    load("[S]\r\nA = \"1\"\r\n");
    EXPECT_EQ(key_text("S", "A"), "1");
}

// The three bytes must be skipped when the first header is recognised, yet still be there after a
// write. Without the first the lookup of Global would fail, and without the second the change
// would alter bytes it does not own.
TEST_F(PrefsTest, AByteOrderMarkBeforeTheFirstSectionIsNoPartOfIt) {
    load("\xEF\xBB\xBF[Global]\nInput = \"TrackIR\"\n");
    EXPECT_EQ(key_text("Global", "Input"), "TrackIR");
    EXPECT_TRUE(ovx_int_change_key("Global", "Input", "Webcam"));
    EXPECT_EQ(home_.read_config(), "\xEF\xBB\xBF[Global]\nInput = \"Webcam\"\n");
}

TEST_F(PrefsTest, ChangedValueIsReplacedInPlaceAndEverythingElseKept) {
    load(sample);
    ASSERT_TRUE(ovx_int_change_key("TrackIR", "Threshold", "200"));
    std::string expected = sample;
    // The 27 characters are the 3 leading blanks, the 9 of the name, 3 blanks, the equals sign, 3
    // blanks, the 5 of the quoted value and 3 trailing blanks. The changed line is written afresh
    // in the plain form, so its own spacing is lost while its line end and all other lines stay.
    expected.replace(expected.find("   Threshold   =   \"140\"   "), 27, "Threshold = \"200\"");
    EXPECT_EQ(home_.read_config(), expected);
    EXPECT_EQ(key_text("TrackIR", "Threshold"), "200");
}

// The new line lands directly after Model and before the blank line and the "# the device"
// comment. Placed just ahead of the next header instead, it would separate that comment from the
// section it describes.
TEST_F(PrefsTest, NewKeyGoesAfterTheLastEntryOfItsSection) {
    load(sample);
    ASSERT_TRUE(ovx_int_change_key("Global", "Camera-orientation", "2"));
    std::string expected = sample;
    const std::string after = "Model = \"Cap\"\n";
    expected.insert(expected.find(after) + after.size(), "Camera-orientation = \"2\"\n");
    EXPECT_EQ(home_.read_config(), expected);
}

// A blank line is put between the old text and the new header. With no old text there is none, as
// FirstSetterCreatesMissingDirectoryAndFile shows.
TEST_F(PrefsTest, NewSectionIsAppendedAtTheEnd) {
    load(sample);
    ASSERT_TRUE(ovx_int_change_key("Webcam", "Fps", "30/1"));
    EXPECT_EQ(home_.read_config(), std::string(sample) + "\n[Webcam]\nFps = \"30/1\"\n");
    EXPECT_EQ(key_text("Webcam", "Fps"), "30/1");
}

TEST_F(PrefsTest, WritesReachTheFileAtOnceAndSurviveAReload) {
    load(sample);
    ASSERT_TRUE(ovx_int_change_key("Global", "Model", "Clip"));
    // Dropping the store leaves the file as the only source of the value, so the unforced read
    // below has to load it from disk.
    ovx_int_free_prefs();
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, false));
    EXPECT_EQ(key_text("Global", "Model"), "Clip");
}

// A null value removes the whole line, including its line end, and so differs from "", which would
// keep the key. The second call also shows that clearing a key in an unknown section does not
// create that section.
TEST_F(PrefsTest, NullValueClearsTheEntry) {
    load(sample);
    ASSERT_TRUE(ovx_int_change_key("Global", "Unknown-key", nullptr));
    EXPECT_EQ(key_text("Global", "Unknown-key"), "<null>");
    std::string expected = sample;
    expected.erase(expected.find("Unknown-key = \"kept\"\n"), 21);
    EXPECT_EQ(home_.read_config(), expected);
    // Clearing what is not there succeeds and writes nothing new.
    EXPECT_TRUE(ovx_int_change_key("Nowhere", "Key", nullptr));
    EXPECT_EQ(home_.read_config(), expected);
}

TEST_F(PrefsTest, MissingFileFailsWithItsPathInTheLog) {
    // The capture has to exist before the read, since the message is logged during that call. No
    // configuration has been written at this point, so the default path leads to no file.
    LogCapture log;
    EXPECT_FALSE(ovx_int_read_prefs(nullptr, false));
    EXPECT_NE(log.text().find(home_.config_file()), std::string::npos) << log.text();
}

// The failed read must not block later changes: the setter starts from an empty store and makes
// both the directory and the file. The last read then finds what the setter wrote.
TEST_F(PrefsTest, FirstSetterCreatesMissingDirectoryAndFile) {
    std::filesystem::remove_all(home_.config_dir());
    EXPECT_FALSE(ovx_int_read_prefs(nullptr, false));
    ASSERT_TRUE(ovx_int_change_key("Global", "Input", "Webcam"));
    EXPECT_EQ(home_.read_config(), "[Global]\nInput = \"Webcam\"\n");
    EXPECT_TRUE(ovx_int_read_prefs(nullptr, false));
}

TEST_F(PrefsTest, ExplicitFileAndForcedReread) {
    const std::string other = home_.path() + "/other.conf";
    ovx_test::write_file(other, "[S]\nK = \"1\"\n");
    ASSERT_TRUE(ovx_int_read_prefs(other.c_str(), false));
    EXPECT_EQ(key_text("S", "K"), "1");

    // The file now differs from what is in memory, which lets the next two reads be told apart:
    // the unforced one still gives "1" because this path is already loaded, the forced one gives
    // "2".
    ovx_test::write_file(other, "[S]\nK = \"2\"\n");
    ASSERT_TRUE(ovx_int_read_prefs(other.c_str(), false));
    EXPECT_EQ(key_text("S", "K"), "1") << "an unforced read of the loaded file keeps it";
    ASSERT_TRUE(ovx_int_read_prefs(other.c_str(), true));
    EXPECT_EQ(key_text("S", "K"), "2");

    // A failed read keeps what was loaded.
    EXPECT_FALSE(ovx_int_read_prefs((home_.path() + "/absent.conf").c_str(), false));
    EXPECT_EQ(key_text("S", "K"), "2");
}

// The reader accepts what it can, reports the doubtful lines and goes on. An unquoted value is
// read without a warning, the first of two equal keys wins, so Input stays "A", and a repeated
// header continues the earlier section. The line numbers in the comments are the ones checked
// below, so adding or removing a line of the text means renumbering them.
TEST_F(PrefsTest, WhatParsingGuessesIsReportedWithFileAndLineAndKept) {
    const std::string text = "[Global]\n"
                             "Input = \"A\"\n"
                             "no equals sign\n"          // line 3
                             "Threshold = 120\n"         // line 4: INI style, read
                             "Key2 = \"open\n"           // line 5
                             "[Broken\n"                 // line 6
                             "Key3 = \"a\" trailing\n"   // line 7
                             "= \"no key\"\n"            // line 8
                             "Input = \"again\"\n"       // line 9: repeated key
                             "[Dev] # the camera\n"      // a comment after ']' is fine
                             "[Global] junk\n"           // line 11: repeated, with junk
                             "Model = \"B\"\n";
    // Warnings are logged while the file is loaded, so the capture must come before load(). The
    // same warnings are kept in the store and fetched separately, and the test demands each one in
    // both places.
    LogCapture log;
    load(text);
    owned_str warnings(ovx_int_prefs_warnings());
    ASSERT_NE(warnings, nullptr);
    const std::string w = warnings.get();
    const std::string file = home_.config_file();
    for (int line : {3, 5, 6, 7, 8, 9, 11}) {
        const std::string where = file + ":" + std::to_string(line) + ":";
        EXPECT_NE(w.find(where), std::string::npos) << where << " in:\n" << w;
        EXPECT_NE(log.text().find(where), std::string::npos) << where;
    }
    for (int line : {2, 4, 10})
        EXPECT_EQ(w.find(file + ":" + std::to_string(line) + ":"), std::string::npos) << line;
    EXPECT_NE(w.find("first at line 2"), std::string::npos) << w;
    EXPECT_NE(w.find("text after ']'"), std::string::npos) << w;
    EXPECT_EQ(key_text("Global", "Input"), "A");
    EXPECT_EQ(key_text("Global", "Threshold"), "120");
    EXPECT_EQ(key_text("Global", "Model"), "B") << "keys after '[Global] junk' land in Global";

    // A change keeps every line it does not own, the bad ones included.
    ASSERT_TRUE(ovx_int_change_key("Global", "Threshold", "130"));
    std::string expected = text;
    // The 15 characters are the unquoted entry without its line end. The change replaces that line
    // in the quoted form; if the unquoted line were not recognised as the entry, a second
    // Threshold would be added and the old one would still come first.
    expected.replace(expected.find("Threshold = 120"), 15, "Threshold = \"130\"");
    EXPECT_EQ(home_.read_config(), expected) << "no second Threshold line";
}

TEST_F(PrefsTest, CleanFileHasNoWarnings) {
    load(sample);
    EXPECT_EQ(owned_str(ovx_int_prefs_warnings()), nullptr);
}

// The section names Dev and P say nothing about their kind, so the range has to follow from the
// key. Of the three values -5 is raised to 30, 7 lies inside its range and passes unchanged, and 1
// is lowered to 0.9. Only the number handed out is corrected: the call still returns true, the log
// names the file and line, and the stored text remains "-5".
TEST_F(PrefsTest, CheckedGettersClampToTheKnownRangeAndLeaveTheFile) {
    load("[Dev]\nThreshold = \"-5\"\nMin-blob = \"7\"\n[P]\nRoll-deadzone = \"1\"\n");
    LogCapture log;
    int threshold = 0;
    ASSERT_TRUE(ovx_int_get_checked_key_int("Dev", "Threshold", &threshold));
    EXPECT_EQ(threshold, 30);
    EXPECT_NE(log.text().find(home_.config_file() + ":2: Threshold = -5"), std::string::npos)
        << log.text();
    int min_blob = 0;
    ASSERT_TRUE(ovx_int_get_checked_key_int("Dev", "Min-blob", &min_blob));
    EXPECT_EQ(min_blob, 7);
    float dead_zone = 0.0f;
    ASSERT_TRUE(ovx_int_get_checked_key_flt("P", "Roll-deadzone", &dead_zone));
    EXPECT_FLOAT_EQ(dead_zone, 0.9f);
    EXPECT_EQ(key_text("Dev", "Threshold"), "-5");
}

// A already has the value given and keeps its line, while B and C are added after it in the order
// of the arrays. In the second call only E is unacceptable, because of its double quote, but D is
// not stored either: the whole batch is checked before anything takes effect.
TEST_F(PrefsTest, SeveralKeysTakeOneWrite) {
    load("[S]\nA = \"1\"\n");
    struct stat before {};
    ASSERT_EQ(stat(home_.config_file().c_str(), &before), 0);
    const char* keys[] = {"A", "B", "C"};
    const char* values[] = {"1", "2", "3"};
    ASSERT_TRUE(ovx_int_change_keys("S", keys, values, 3));
    EXPECT_EQ(home_.read_config(), "[S]\nA = \"1\"\nB = \"2\"\nC = \"3\"\n");
    const char* bad[] = {"D", "E"};
    const char* bad_values[] = {"4", "quote\""};
    EXPECT_FALSE(ovx_int_change_keys("S", bad, bad_values, 2)) << "all or nothing";
    EXPECT_EQ(key_text("S", "D"), "<null>");
}

// A configuration that is not a regular file, or far too large, is refused at once instead of
// blocking (FIFO) or reading forever (/dev/zero).
TEST_F(PrefsTest, OnlyRegularFilesOfASaneSizeAreRead) {
    const std::string dir = home_.path();
    const std::string fifo = dir + "/fifo.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir + "/big.conf";
    // The section line has 4 bytes, the comment 1048576 and its line end 1, which makes 1048581
    // bytes, 5 more than the 1024 KiB named in the expected message.
    ovx_test::write_file(big, "[S]\n" + std::string(1024 * 1024, '#') + "\n");
    struct Case {
        std::string path;
        const char* reason;
    };
    for (const Case& c : {Case{fifo, "not a regular file"}, Case{"/dev/zero", "not a regular file"},
                          Case{big, "larger than 1024 KiB"}}) {
        // Each case starts with an empty store, so nothing loaded before can stand in for the
        // refused file. The reason is then taken from the last error, which belongs to the read
        // just made.
        ovx_int_free_prefs();
        EXPECT_FALSE(ovx_int_read_prefs(c.path.c_str(), true)) << c.path;
        owned_str why(ovx_int_prefs_last_error());
        ASSERT_NE(why, nullptr) << c.path;
        EXPECT_NE(std::string(why.get()).find(c.reason), std::string::npos) << why.get();
    }
}

struct RefusedChange {
    const char* section;
    const char* key;
    const char* value;
};

// The parameter comes in through WithParamInterface because PrefsTest is already a test class.
// TestWithParam would add a second ::testing::Test base and make the class ambiguous.
class RefusedChangeTest : public PrefsTest, public ::testing::WithParamInterface<RefusedChange> {};

// A valid file is loaded first, so the refusal can only come from the arguments. The file must
// stay identical to the sample, which also rules out a section or an empty entry left behind.
TEST_P(RefusedChangeTest, IsLoggedAndLeavesTheFileAlone) {
    load(sample);
    const RefusedChange& c = GetParam();
    LogCapture log;
    EXPECT_FALSE(ovx_int_change_key(c.section, c.key, c.value));
    EXPECT_FALSE(log.text().empty());
    EXPECT_EQ(home_.read_config(), sample);
}

// The cases fall into values that would break the one-line quoted form, missing or empty names,
// names that would be read back as something else, and control characters. "Glo\x1b" is split from
// "bal" because a hex escape takes every hex digit that follows, and b and a are such digits.
INSTANTIATE_TEST_SUITE_P(
    BadInput, RefusedChangeTest,
    ::testing::Values(RefusedChange{"Global", "Input", "say \"hi\""},
                      RefusedChange{"Global", "Input", "two\nlines"},
                      RefusedChange{"Global", "Input", "carriage\rreturn"},
                      RefusedChange{nullptr, "Input", "x"}, RefusedChange{"Global", nullptr, "x"},
                      RefusedChange{"", "Input", "x"}, RefusedChange{"Bad]Name", "Input", "x"},
                      RefusedChange{" Global", "Input", "x"},
                      RefusedChange{"Global", "", "x"}, RefusedChange{"Global", "A=B", "x"},
                      RefusedChange{"Global", "#Input", "x"},
                      RefusedChange{"Global", "Key\n", "x"},
                      // A control character would act on the terminal that later shows it.
                      RefusedChange{"Global", "Input", "\x1b[31mred"}, RefusedChange{"Global", "Input", "bell\x07"},
                      RefusedChange{"Global", "Input", "del\x7f"}, RefusedChange{"Glo\x1b""bal", "Input", "x"},
                      RefusedChange{"Global", "In\x1bput", "x"}));

struct IntCase {
    const char* text;
    bool ok;
    int value;
};

class IntParseTest : public PrefsTest, public ::testing::WithParamInterface<IntCase> {};

// The start value -12345 occurs in none of the cases, so finding it afterwards proves that a
// failed call leaves the output alone. Blanks around the number are allowed, but not inside it or
// before other text. 2147483647 is the largest int and is read, while 2147483648 is refused
// instead of being clamped or wrapped.
TEST_P(IntParseTest, AcceptsOnlyWholeIntegers) {
    const IntCase& c = GetParam();
    load(std::string("[S]\nK = \"") + c.text + "\"\n");
    int v = -12345;
    EXPECT_EQ(ovx_int_get_key_int("S", "K", &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -12345) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IntParseTest,
    ::testing::Values(IntCase{"42", true, 42}, IntCase{"-7", true, -7}, IntCase{"+5", true, 5},
                      IntCase{" 8 ", true, 8}, IntCase{"2147483647", true, 2147483647},
                      IntCase{"2147483648", false, 0}, IntCase{"12abc", false, 0},
                      IntCase{"1.5", false, 0}, IntCase{"", false, 0}, IntCase{"abc", false, 0},
                      IntCase{"1 2", false, 0}, IntCase{"--1", false, 0}));

struct FloatCase {
    const char* text;
    bool ok;
    float value;
};

class FloatParseTest : public PrefsTest, public ::testing::WithParamInterface<FloatCase> {};

// The comparison is exact, so "0.1" must give the very float that the compiler makes of 0.1f.
// "1e99" is a valid double but lies beyond the float range of about 3.4e38, and it is refused like
// "inf" instead of turning into infinity.
TEST_P(FloatParseTest, AcceptsOnlyWholeFiniteReals) {
    const FloatCase& c = GetParam();
    load(std::string("[S]\nK = \"") + c.text + "\"\n");
    float v = -1.0f;
    EXPECT_EQ(ovx_int_get_key_flt("S", "K", &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -1.0f) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FloatParseTest,
    ::testing::Values(FloatCase{"0.1", true, 0.1f}, FloatCase{"-2.5e2", true, -250.0f},
                      FloatCase{"3", true, 3.0f}, FloatCase{"+1.5 ", true, 1.5f},
                      FloatCase{"1,5", false, 0}, FloatCase{"1.5x", false, 0},
                      FloatCase{"nan", false, 0}, FloatCase{"inf", false, 0},
                      FloatCase{"1e99", false, 0}, FloatCase{"", false, 0}));

TEST_F(PrefsTest, NumbersReadBackExactly) {
    load("[S]\n");
    // The smallest int is written as a difference because 2147483648 does not fit an int, so its
    // negation would not have type int.
    const int ints[] = {0, -1, 2147483647, -2147483647 - 1};
    for (int i : ints) {
        ASSERT_TRUE(ovx_int_change_key_int("S", "I", i));
        EXPECT_EQ(key_text("S", "I"), std::to_string(i));
        int back = 0;
        ASSERT_TRUE(ovx_int_get_key_int("S", "I", &back));
        EXPECT_EQ(back, i);
    }
    // These values show whether enough digits are written: 1/3 has no short decimal form and needs
    // up to nine significant digits to come back as the same float. 3.4028235e38 is the largest
    // finite float, where rounding up would overflow on reading. 16777217 is 2^24 + 1, which a
    // float cannot hold, so the value tested is really 16777216.
    const float floats[] = {0.1f, 1.0f / 3.0f, -123456.789f, 1e-30f, 3.4028235e38f, 16777217.0f};
    for (float f : floats) {
        ASSERT_TRUE(ovx_int_change_key_flt("S", "F", f));
        float back = 0.0f;
        ASSERT_TRUE(ovx_int_get_key_flt("S", "F", &back));
        EXPECT_EQ(back, f) << key_text("S", "F");
    }
}

TEST_F(PrefsTest, NumbersIgnoreTheProcessLocale) {
    const char* had = setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = had ? had : "C";
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    load("[S]\nK = \"0.25\"\n");
    float v = 0.0f;
    // Results are collected first and judged after the locale is restored, so no early return can
    // leave the decimal comma active for later tests. Under such a locale strtod would stop at the
    // point in "0.25", and printf would write 1.5 as "1,5".
    const bool read = ovx_int_get_key_flt("S", "K", &v);
    const bool wrote = ovx_int_change_key_flt("S", "W", 1.5f);
    const std::string text = key_text("S", "W");
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_TRUE(read);
    EXPECT_EQ(v, 0.25f);
    EXPECT_TRUE(wrote);
    EXPECT_EQ(text, "1.5");
}

// Both the key and the value must match exactly. Profile1 and Profile2 have the same title and the
// earlier one is named, Other holds "Race" under a different key, and "race" finds nothing because
// case counts. A null key or value gives null.
TEST_F(PrefsTest, FindSectionNamesTheFirstMatchInFileOrder) {
    load("[Default]\nTitle = \"Default\"\n[Profile1]\nTitle = \"Race\"\n"
         "[Profile2]\nTitle = \"Race\"\n[Other]\nName = \"Race\"\n");
    owned_str s(ovx_int_find_section("Title", "Race"));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s.get(), "Profile1");
    owned_str d(ovx_int_find_section("Title", "Default"));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d.get(), "Default");
    EXPECT_EQ(owned_str(ovx_int_find_section("Title", "race")), nullptr);
    EXPECT_EQ(owned_str(ovx_int_find_section("Title", "Fly")), nullptr);
    EXPECT_EQ(owned_str(ovx_int_find_section(nullptr, "Race")), nullptr);
    EXPECT_EQ(owned_str(ovx_int_find_section("Title", nullptr)), nullptr);
}

// With 1 and 3 taken, the first call fills the gap with 2. That section counts as taken at once
// although it has no entries yet, so the second call gives 4. The number does not decide the
// place: both headers are appended at the end of the file, and the later Title goes under
// Profile2, not at the end.
TEST_F(PrefsTest, AddUniqueSectionTakesTheSmallestFreeNumber) {
    load("[Profile1]\nTitle = \"a\"\n[Profile3]\nTitle = \"c\"\n");
    owned_str first(ovx_int_add_unique_section("Profile"));
    owned_str second(ovx_int_add_unique_section("Profile"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first.get(), "Profile2");
    EXPECT_STREQ(second.get(), "Profile4");
    ASSERT_TRUE(ovx_int_change_key(first.get(), "Title", "b"));
    EXPECT_EQ(home_.read_config(), "[Profile1]\nTitle = \"a\"\n[Profile3]\nTitle = \"c\"\n\n"
                                   "[Profile2]\nTitle = \"b\"\n\n[Profile4]\n");
    EXPECT_EQ(owned_str(ovx_int_add_unique_section(nullptr)), nullptr);
    EXPECT_EQ(owned_str(ovx_int_add_unique_section("Bad]")), nullptr);
}

// A profile comes with its title in one write; a title that would be refused leaves the file
// as it was, with no empty section behind.
TEST_F(PrefsTest, AddProfileRefusesABadTitleBeforeMakingTheSection) {
    const std::string text = "[Profile1]\nTitle = \"a\"\n";
    load(text);
    const char* bad[] = {"say \"hi\"", "two\nlines", "cr\r", "", "   ", " \t ", "esc\x1b[0m", "del\x7f"};
    for (const char* title : bad) {
        // The title check is stricter than the check on plain values, because it also refuses
        // titles that are empty or consist only of blanks and tabs. It returns null for a good
        // title, and a tab between words is allowed.
        EXPECT_NE(ovx_int_prefs_title_problem(title), nullptr) << title;
        LogCapture log;
        EXPECT_EQ(owned_str(ovx_int_add_profile(title)), nullptr) << title;
        EXPECT_NE(log.text().find("Refusing a profile title"), std::string::npos) << log.text();
        EXPECT_EQ(log.text().find('\x1b'), std::string::npos) << "the log echoes no control character";
        EXPECT_EQ(home_.read_config(), text) << title;
    }
    EXPECT_EQ(owned_str(ovx_int_add_profile(nullptr)), nullptr);
    EXPECT_EQ(ovx_int_prefs_title_problem("Racing, wet\tnight"), nullptr);
    owned_str made(ovx_int_add_profile("Racing"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made.get(), "Profile2");
    EXPECT_EQ(home_.read_config(), text + "\n[Profile2]\nTitle = \"Racing\"\n");
}

// The texts are fragments meant to complete a sentence, so their wording matters to whoever builds
// a message from them. Null has no problem to report, which fits change_key, where a null value
// clears the entry.
TEST(PrefsValueProblem, SaysWhyInWordsThatFollowItHolds) {
    EXPECT_EQ(ovx_int_prefs_value_problem("plain text, 1.5 and a\ttab"), nullptr);
    EXPECT_EQ(ovx_int_prefs_value_problem(nullptr), nullptr);
    EXPECT_STREQ(ovx_int_prefs_value_problem("a\"b"), "a double quote, which the configuration file cannot store");
    EXPECT_STREQ(ovx_int_prefs_value_problem("a\nb"), "a line end, which the configuration file cannot store");
    EXPECT_NE(std::string(ovx_int_prefs_value_problem("\x1b")).find("control character"), std::string::npos);
}

// Makes writing into the configuration directory fail, by the means that work for this user.
class WriteFailureTest : public PrefsTest {};

TEST_F(WriteFailureTest, ReadOnlyDirectoryKeepsTheOldFile) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories; see FailedWriteKeepsTheOldFileAndLeavesNoTemporary";
    load(sample);
    ASSERT_EQ(chmod(home_.config_dir().c_str(), 0500), 0);
    LogCapture log;
    const bool ok = ovx_int_change_key("Global", "Input", "Other");
    // The permissions are restored before anything is checked, so that a failing expectation
    // cannot leave the directory read-only.
    chmod(home_.config_dir().c_str(), 0700);
    EXPECT_FALSE(ok);
    EXPECT_NE(log.text().find(home_.config_dir()), std::string::npos) << log.text();
    EXPECT_EQ(home_.read_config(), sample);
    EXPECT_EQ(key_text("Global", "Input"), "TrackIR") << "the store keeps the old value";
}

// A file size limit below the new file's size makes the write itself fail, for root too. The
// limit stops the log file's growth as well, so the message is checked by the tests above.
TEST_F(WriteFailureTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    load(sample);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
    // the write returns an error instead, and that is the path under test.
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old_limit;
    // Sixteen bytes do not even hold the first line of the sample, which has 21. Only the soft
    // limit is lowered, since an unprivileged process could not raise the hard one again.
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool ok = ovx_int_change_key("Global", "Input", "Other");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(home_.read_config(), sample);
    EXPECT_EQ(key_text("Global", "Input"), "TrackIR");
    // After the failure only the configuration and its lock file may be in the directory, so a
    // partly written file under another name would show up here.
    for (const auto& entry : std::filesystem::directory_iterator(home_.config_dir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "ovix1.conf" || name == "ovix1.conf.lock") << name;
    }
    // Once the cause is gone, the same change goes through.
    EXPECT_TRUE(ovx_int_change_key("Global", "Input", "Other"));
    EXPECT_EQ(key_text("Global", "Input"), "Other");
}

// The loaded store still points into a directory that no longer exists. The change has to fail
// without deleting or overwriting the file that now has the directory's name.
TEST_F(WriteFailureTest, ConfigDirectoryReplacedByAFileFailsCleanly) {
    load(sample);
    std::filesystem::remove_all(home_.config_dir());
    ovx_test::write_file(home_.config_dir(), "not a directory");
    LogCapture log;
    EXPECT_FALSE(ovx_int_change_key("Global", "Input", "Other"));
    EXPECT_FALSE(log.text().empty());
    EXPECT_EQ(ovx_test::read_file(home_.config_dir()), "not a directory");
}

// Putting a new file in place of the link itself would leave the target with the old text and turn
// the link into a regular file. The checks on both ends exclude that.
TEST_F(PrefsTest, SymlinkedFileIsWrittenAtItsTarget) {
    const std::string target = home_.path() + "/dotfiles.conf";
    ovx_test::write_file(target, sample);
    std::filesystem::create_symlink(target, home_.config_file());
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    ASSERT_TRUE(ovx_int_change_key("Global", "Input", "Other"));
    EXPECT_TRUE(std::filesystem::is_symlink(home_.config_file()));
    EXPECT_NE(ovx_test::read_file(target).find("Input = \"Other\""), std::string::npos);
}

// Through a link only to a regular file of ours that nobody else may write: otherwise the
// link and its target stay exactly as they were.
TEST_F(PrefsTest, SymlinkToAFileOthersMayWriteIsRefused) {
    const std::string target = home_.path() + "/shared.conf";
    ovx_test::write_file(target, sample);
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    std::filesystem::create_symlink(target, home_.config_file());
    // Reading through the link is allowed; only the write is refused. The last checks confirm that
    // the refusal changed neither the content nor the mode of the target.
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    EXPECT_FALSE(ovx_int_change_key("Global", "Input", "Other"));
    owned_str why(ovx_int_prefs_last_error());
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why.get()).find("others may write"), std::string::npos) << why.get();
    EXPECT_TRUE(std::filesystem::is_symlink(home_.config_file()));
    EXPECT_EQ(ovx_test::read_file(target), sample);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// root owns every system file, so for root a link may lead only to a file under HOME: this
// is how `ovix curves` as root once rewrote a system file.
TEST_F(PrefsTest, RootFollowsALinkOnlyIntoHome) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char outside_dir[] = "/tmp/ovix-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outside_dir), nullptr);
    const std::string target = std::string(outside_dir) + "/system.conf";
    ovx_test::write_file(target, sample);
    std::filesystem::create_symlink(target, home_.config_file());
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    EXPECT_FALSE(ovx_int_change_key("Global", "Input", "Other"));
    EXPECT_EQ(ovx_test::read_file(target), sample);
    std::filesystem::remove_all(outside_dir);
}

// Replacing the file by a newly written one would give it another inode number, so an equal number
// shows that the stored value was recognised and no replacement took place.
TEST_F(PrefsTest, SettingTheStoredValueWritesNothing) {
    load(sample);
    struct stat before {};
    ASSERT_EQ(stat(home_.config_file().c_str(), &before), 0);
    ASSERT_TRUE(ovx_int_change_key("Global", "Input", "TrackIR"));
    struct stat after {};
    ASSERT_EQ(stat(home_.config_file().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "the file was replaced";
}

// SetUp has emptied the store and no read is made here, so the lookup itself has to load the
// default file.
TEST_F(PrefsTest, OperationsWithoutReadLoadTheDefaultFile) {
    home_.write_config(sample);
    EXPECT_EQ(key_text("Global", "Input"), "TrackIR");
}

// The entry exists and is a valid number, so the null pointer is the only reason to stop.
// EXPECT_DEATH runs the call in a child process and looks for "prefs" in its error output, while
// the test process goes on.
TEST_F(PrefsTest, NullOutArgumentIsAProgrammingError) {
    load(sample);
    EXPECT_DEATH(ovx_int_get_key_int("TrackIR", "Threshold", nullptr), "prefs");
}

} // namespace
