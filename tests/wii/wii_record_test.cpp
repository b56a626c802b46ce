// The shared Wii record and its channel: byte layout seen from outside, blob sets, the preview
// flag, commands, and the relay's single instance.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <signal.h>
#include <string>

#include "core/wii/wii_com.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "testing/support/log_capture.h"
#include "tests/wii/record_view.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using wii_test::RecordView;

// Opens the channel in the driver's role on a temporary home of its own, so each test starts from
// a new file. home_ is a member and therefore exists before SetUp opens the channel. mmm_ is the
// record as the accessors see it, while file() names the same record for a RecordView that checks
// the raw bytes.
class WiiRecord : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(ovx_int_initWiiCom(false, &mmm_)); }
    std::string file() const { return home_.config_dir() + "/.ovix_wii"; }

    ovx_test::TempHome home_;
    mmap_s* mmm_ = nullptr;
};

TEST_F(WiiRecord, FieldsLieAtTheirByteOffsetsInTheFile) {
    RecordView view(file());
    ASSERT_TRUE(view.ok());
    // 196608 is 512 * 384, one byte for each pixel of the frame area, on top of the 80 bytes that
    // ovx_int_get_com_size reports.
    EXPECT_EQ(view.size(), 80u + 196608u);
    EXPECT_EQ(ovx_int_get_com_size(), 80);

    // Each field gets a value of its own, so two swapped fields cannot pass. 0x11223344 has four
    // different bytes, which also shows up a shifted or shortened field, and the floats are exact
    // in binary, so they can be compared with ==.
    ovx_int_setCommand(mmm_, SLEEP);
    ovx_int_setThreshold(mmm_, 0x11223344);
    ovx_int_setMinBlob(mmm_, 7);
    ovx_int_setMaxBlob(mmm_, 900);
    ovx_int_setEff(mmm_, 0.25f);
    ovx_int_setOptLevel(mmm_, 2);
    ovx_int_setWiiIndication(mmm_, 0x92);
    ovx_int_setFrameFlag(mmm_);
    blob_type b[3] = {{-1.5f, 2.5f, 3}, {4.0f, -5.0f, 6}, {7.0f, 8.0f, 9}};
    ovx_int_setBlobs(mmm_, b, 3);

    EXPECT_EQ(view.get<int32_t>(0), SLEEP);
    EXPECT_EQ(view.get<int32_t>(4), 0x11223344);
    EXPECT_EQ(view.get<int32_t>(8), 7);
    EXPECT_EQ(view.get<int32_t>(12), 900);
    EXPECT_EQ(view.get<float>(16), 0.25f);
    EXPECT_EQ(view.get<int32_t>(20), 2);
    EXPECT_EQ(view.get<int32_t>(24), 0x92);
    EXPECT_EQ(view.get<uint8_t>(28), 1);
    // The counter stands at 1 after the single ovx_int_setBlobs above. It lies at 32, not 29,
    // because the one-byte flag at 28 is followed by padding up to the next four-byte boundary.
    EXPECT_EQ(view.get<int32_t>(32), 1);
    EXPECT_EQ(view.get<int32_t>(36), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view.blob_x(i), b[i].x) << i;
        EXPECT_EQ(view.blob_y(i), b[i].y) << i;
        EXPECT_EQ(view.blob_score(i), b[i].score) << i;
    }
    // The count ends at byte 40 and three blobs of 12 bytes follow, so the pixels begin at 40 + 36
    // = 76. That is four bytes before the 80 of the size check, so code that needs the pixels must
    // go through ovx_int_getFramePtr and not add the record size.
    EXPECT_EQ(ovx_int_getFramePtr(mmm_) - static_cast<uint8_t*>(mmm_->data), 76);

    // And back: what the other side writes at those offsets is what the accessors read.
    view.put<int32_t>(0, WAKEUP);
    view.put<int32_t>(24, 0x5A);
    view.put<float>(16, 0.75f);
    EXPECT_EQ(ovx_int_getCommand(mmm_), WAKEUP);
    EXPECT_EQ(ovx_int_getWiiIndication(mmm_), 0x5A);
    EXPECT_EQ(ovx_int_getEff(mmm_), 0.75f);
    // The fields not written through the view still hold what the setters stored, so a write at
    // one offset does not spill into its neighbours.
    EXPECT_EQ(ovx_int_getThreshold(mmm_), 0x11223344);
    EXPECT_EQ(ovx_int_getMinBlob(mmm_), 7);
    EXPECT_EQ(ovx_int_getMaxBlob(mmm_), 900);
    EXPECT_EQ(ovx_int_getOptLevel(mmm_), 2);
}

TEST_F(WiiRecord, AFreshFileHasNoBlobsUntilTheFirstPublication) {
    EXPECT_FALSE(ovx_int_haveNewBlobs(mmm_));
    EXPECT_FALSE(ovx_int_getFrameFlag(mmm_));
    blob_type b[3] = {{1, 2, 3}, {}, {}};
    ovx_int_setBlobs(mmm_, b, 1);
    EXPECT_TRUE(ovx_int_haveNewBlobs(mmm_));
    // The check itself uses up the news: no ovx_int_getBlobs came in between, yet the second call
    // says false. A caller that gets true must read the set then, since it will not be told again.
    EXPECT_FALSE(ovx_int_haveNewBlobs(mmm_)) << "a set is reported once";
}

// The record holds one set and no queue. A second publication before the check replaces the first,
// and the reader sees one piece of news with the count and blobs of the later set.
TEST_F(WiiRecord, OnlyTheNewestOfTwoSetsIsTakenAndOnce) {
    blob_type first[3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    blob_type second[3] = {{10, 11, 12}, {20, 21, 22}, {}};
    ovx_int_setBlobs(mmm_, first, 3);
    ovx_int_setBlobs(mmm_, second, 2);
    ASSERT_TRUE(ovx_int_haveNewBlobs(mmm_));
    blob_type got[3] = {};
    EXPECT_EQ(ovx_int_getBlobs(mmm_, got), 2);
    EXPECT_EQ(got[0].x, 10.0f);
    EXPECT_EQ(got[1].score, 22u);
    EXPECT_FALSE(ovx_int_haveNewBlobs(mmm_));
}

// The check sees counter 1 and the read then takes the set with counter 2. If the read did not
// note the 2, the last check would report as new a set the caller already holds.
TEST_F(WiiRecord, TheReadRecordsTheCounterOfTheSetItTakes) {
    blob_type b[3] = {{5, 5, 5}, {}, {}};
    ovx_int_setBlobs(mmm_, b, 1);
    ASSERT_TRUE(ovx_int_haveNewBlobs(mmm_));
    // Published between the check and the read: the read takes it and it is not reported again.
    b[0].x = 6;
    ovx_int_setBlobs(mmm_, b, 1);
    blob_type got[3] = {};
    ovx_int_getBlobs(mmm_, got);
    EXPECT_EQ(got[0].x, 6.0f);
    EXPECT_FALSE(ovx_int_haveNewBlobs(mmm_));
}

// The count says how many blobs are meant, not how many are copied. Both calls therefore need
// arrays of three even for a count of 1, as a shorter one would be overrun.
TEST_F(WiiRecord, AllThreeSlotsMoveWhateverTheCount) {
    blob_type b[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    ovx_int_setBlobs(mmm_, b, 1);
    blob_type got[3] = {};
    EXPECT_EQ(ovx_int_getBlobs(mmm_, got), 1);
    EXPECT_EQ(got[1].x, 4.0f);
    EXPECT_EQ(got[2].score, 9u);
}

TEST_F(WiiRecord, FrameFlagSetsAndClears) {
    ovx_int_setFrameFlag(mmm_);
    EXPECT_TRUE(ovx_int_getFrameFlag(mmm_));
    ovx_int_resetFrameFlag(mmm_);
    EXPECT_FALSE(ovx_int_getFrameFlag(mmm_));
}

TEST_F(WiiRecord, ChannelCommandsAreWrittenAndLogged) {
    // Capture starts after SetUp, so the text holds the messages of the three commands and not
    // those of the opening.
    ovx_test::LogCapture log;
    ovx_int_pauseWii();
    EXPECT_EQ(ovx_int_getCommand(mmm_), SLEEP);
    ovx_int_resumeWii();
    EXPECT_EQ(ovx_int_getCommand(mmm_), WAKEUP);
    ovx_int_closeWiiCom();
    // The record is still read through mmm_ after the close, so closing must leave the mapping in
    // place.
    EXPECT_EQ(ovx_int_getCommand(mmm_), STOP);
    const std::string& text = log.text();
    EXPECT_THAT(text, HasSubstr("Wii com SLEEP!\n"));
    EXPECT_THAT(text, HasSubstr("Wii com WAKEUP!\n"));
    EXPECT_THAT(text, HasSubstr("Wii com Closed!\n"));
}

TEST_F(WiiRecord, ReopeningKeepsWhatTheFileHolds) {
    ovx_int_setWiiIndication(mmm_, 0x31);
    blob_type b[3] = {{1, 2, 3}, {}, {}};
    ovx_int_setBlobs(mmm_, b, 1);
    {
        // The channel moves to another file and back, so the file is mapped afresh.
        ovx_test::TempHome other;
        mmap_s* elsewhere = nullptr;
        ASSERT_TRUE(ovx_int_initWiiCom(false, &elsewhere));
        EXPECT_EQ(ovx_int_getWiiIndication(elsewhere), 0) << "a new file starts as zeros";
    }
    // The inner home is gone at this point and the path leads to the first file again. The opening
    // must neither clear nor truncate it: the indication and the counter of 1 are still there.
    mmap_s* again = nullptr;
    ASSERT_TRUE(ovx_int_initWiiCom(false, &again));
    EXPECT_EQ(ovx_int_getWiiIndication(again), 0x31);
    EXPECT_EQ(RecordView(file()).frame_counter(), 1);
    // Opening takes the counter found in the file as already seen. The set was never checked or
    // read, so a start from 0 would report the old 1 as new.
    EXPECT_FALSE(ovx_int_haveNewBlobs(again)) << "the set of an earlier session is not news";
}

// The last counter seen is kept outside the file, so it has to be set anew at each opening. Were
// the 2 of the old file kept, the fresh file's second set, also numbered 2, would look already
// seen and be lost.
TEST_F(WiiRecord, AFileStartedAgainIsNotMistakenForTheOldOne) {
    blob_type b[3] = {{1, 2, 3}, {}, {}};
    ovx_int_setBlobs(mmm_, b, 1);
    ovx_int_setBlobs(mmm_, b, 1);
    blob_type got[3];
    ovx_int_getBlobs(mmm_, got); // seen: 2
    ovx_test::TempHome other;    // a fresh file, counter 0
    mmap_s* fresh = nullptr;
    ASSERT_TRUE(ovx_int_initWiiCom(false, &fresh));
    EXPECT_FALSE(ovx_int_haveNewBlobs(fresh));
    ovx_int_setBlobs(fresh, b, 1);
    ovx_int_setBlobs(fresh, b, 1);
    EXPECT_TRUE(ovx_int_haveNewBlobs(fresh)) << "its second set has the counter last seen in the old file";
}

// cmd is a plain int so that the table can also hold numbers that name no command.
struct PrintCase {
    int cmd;
    const char* expected;
};

class PrintCmd : public testing::TestWithParam<PrintCase> {};

TEST_P(PrintCmd, NamesTheCommandAfterThePrefix) {
    testing::internal::CaptureStdout();
    ovx_int_printCmd("relay", static_cast<command_t>(GetParam().cmd));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().expected);
}

// For 3 and -1 the expected text is empty: an unknown command prints nothing at all, not even the
// prefix or a line end.
INSTANTIATE_TEST_SUITE_P(Commands, PrintCmd,
                         testing::Values(PrintCase{STOP, "relay cmd: STOP\n"},
                                         PrintCase{SLEEP, "relay cmd: SLEEP\n"},
                                         PrintCase{WAKEUP, "relay cmd: WAKEUP\n"},
                                         PrintCase{3, ""}, PrintCase{-1, ""}));

// Locks belong to processes: the second relay and the driver's check run in a child process.
// (The children do not capture the log: it may be on stderr, which the death test captures.)
class WiiChannel : public testing::Test {
  protected:
    // Only the home is prepared here. Each test opens the channel itself, because the role it
    // opens in is what is being tested.
    ovx_test::TempHome home_;
};

TEST_F(WiiChannel, ASecondRelayIsRefusedAndToldWhy) {
    mmap_s* relay = nullptr;
    ASSERT_TRUE(ovx_int_initWiiCom(true, &relay));
    EXPECT_STREQ(ovx_int_wiiComFailure(), "");
    // The child reports through its exit code: 7 means that the opening was refused, the pointer
    // stayed null and the reason was given, and 1 that one of these failed. Expectations inside
    // the child would not reach this process.
    EXPECT_EXIT(
        {
            mmap_s* second = nullptr;
            const bool opened = ovx_int_initWiiCom(true, &second);
            const bool told = std::string(ovx_int_wiiComFailure()).rfind("Another Mote relay is already running", 0) == 0;
            std::_Exit(!opened && second == nullptr && told ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

// The command word is the driver's wish: the relay's close leaves it, the driver's says STOP.
TEST_F(WiiChannel, OnlyTheDriversCloseSaysStop) {
    mmap_s* relay = nullptr;
    ASSERT_TRUE(ovx_int_initWiiCom(true, &relay));
    RecordView view(home_.config_dir() + "/.ovix_wii");
    ASSERT_TRUE(view.ok());
    // WAKEUP is put in first so that a close that leaves the word alone can be told from one that
    // writes STOP. ovx_int_closeWiiCom takes no argument, so which of the two it does depends on
    // the role given at the last opening.
    view.put<int32_t>(0, WAKEUP);
    ovx_int_closeWiiCom();
    EXPECT_EQ(view.command(), WAKEUP);
    mmap_s* driver = nullptr;
    ASSERT_TRUE(ovx_int_initWiiCom(false, &driver));
    ovx_int_closeWiiCom();
    EXPECT_EQ(view.command(), STOP);
}

TEST_F(WiiChannel, TheDriverOpensWhetherOrNotARelayRuns) {
    {
        // The capture ends with this block, before the death test below starts its child.
        ovx_test::LogCapture log;
        mmap_s* driver = nullptr;
        ASSERT_TRUE(ovx_int_initWiiCom(false, &driver));
        EXPECT_THAT(log.text(), HasSubstr("Server not running yet!\n"));
    }
    mmap_s* relay = nullptr;
    ASSERT_TRUE(ovx_int_initWiiCom(true, &relay));
    EXPECT_EXIT(
        {
            mmap_s* driver = nullptr;
            std::_Exit(ovx_int_initWiiCom(false, &driver) && driver != nullptr ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(WiiChannel, WithoutHomeNeitherSideOpens) {
    ovx_test::LogCapture log;
    const char* home = std::getenv("HOME");
    // The value is copied because the pointer from getenv need not stay valid once the variable is
    // removed or changed.
    const std::string saved = home != nullptr ? home : "";
    ::unsetenv("HOME");
    mmap_s* m = nullptr;
    // Both results are stored and checked only after HOME is back, so nothing else in the test
    // runs without it.
    const bool driver = ovx_int_initWiiCom(false, &m);
    const bool relay = ovx_int_initWiiCom(true, &m);
    ::setenv("HOME", saved.c_str(), 1);
    EXPECT_FALSE(driver);
    EXPECT_FALSE(relay);
    EXPECT_EQ(m, nullptr);
    EXPECT_THAT(ovx_int_wiiComFailure(), HasSubstr("HOME variable is not set"));
    const std::string& text = log.text();
    EXPECT_THAT(text, HasSubstr("Can't determine contact file path!\n"));
    // Both a missing path and a lock held by another relay make the relay's opening fail. The log
    // must keep the two apart, or the user would look for a relay that does not exist.
    EXPECT_THAT(text, Not(HasSubstr("Server is already running!\n"))) << "no relay runs";
}

// HOME is set here, so a path can be built, but opening the file creates no directories and fails.
// The message differs from that of an unset HOME and names the path that was tried.
TEST_F(WiiChannel, AMissingConfigDirectoryFailsTheMapping) {
    ovx_test::LogCapture log;
    const char* home = std::getenv("HOME");
    const std::string saved = home != nullptr ? home : "";
    ::setenv("HOME", (saved + "/nowhere").c_str(), 1);
    mmap_s* m = nullptr;
    const bool driver = ovx_int_initWiiCom(false, &m);
    ::setenv("HOME", saved.c_str(), 1);
    EXPECT_FALSE(driver);
    EXPECT_THAT(log.text(), HasSubstr("Can't mmap comm file!\n"));
    EXPECT_THAT(ovx_int_wiiComFailure(), HasSubstr("/nowhere/.config/ovix/.ovix_wii cannot be opened"));
}

// The relay and the driver are two processes: the file lock is all that keeps a reader from
// taking a set half written by the other process. The child publishes sets for about a second,
// each set self-consistent (every slot and the count follow from one number), while this process
// reads as fast as it can; without the lock torn sets come by the thousand.
TEST_F(WiiChannel, SetsPublishedByAnotherProcessAreNeverTorn) {
    using namespace std::chrono;
    // The reader opens before the fork, so the file exists at its full size before the child maps
    // it.
    mmap_s* reader = nullptr;
    ASSERT_TRUE(ovx_int_initWiiCom(false, &reader));
    const std::string path = home_.config_dir() + "/.ovix_wii";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        mmap_s own{}; // a mapping and lock of its own, as the relay program has
        if (!ovx_int_mmap_file(path.c_str(), 80 + 512 * 384, &own))
            _exit(2);
        const auto end = steady_clock::now() + seconds(1);
        // The bound of 2^23 keeps k, k + 1 and k + 2 exact as floats, which hold every whole
        // number up to 2^24. Beyond that, rounding would look like a torn set.
        for (int32_t k = 1; k < (1 << 23) && steady_clock::now() < end; ++k) {
            const auto f = static_cast<float>(k);
            // For k = 4 the slots are {4, -4, 4}, {5, -4, 5} and {6, -4, 6} with a count of 1 + 4
            // % 3 = 2, so slot 0 alone tells what the rest must be.
            blob_type b[3] = {{f, -f, static_cast<unsigned>(k)}, {f + 1, -f, static_cast<unsigned>(k) + 1},
                              {f + 2, -f, static_cast<unsigned>(k) + 2}};
            ovx_int_setBlobs(&own, b, 1 + k % 3);
        }
        // _exit leaves at once, without returning into the test runner or flushing output buffers
        // copied from the parent.
        _exit(0);
    }
    long reads = 0;
    long torn = 0;
    long distinct = 0;
    float last = 0;
    int status = 0;
    bool ended = false;
    const auto give_up = steady_clock::now() + ovx_test::deadline(seconds(20));
    while (!ended && steady_clock::now() < give_up) {
        blob_type b[3] = {};
        const int n = ovx_int_getBlobs(reader, b);
        ++reads;
        const float k = b[0].x;
        // A new file is all zeros and the child counts from 1, so 0 means that nothing has been
        // published yet and there is no set to judge.
        if (k != 0) {
            const auto ki = static_cast<unsigned>(k);
            const bool whole = n == 1 + static_cast<int>(ki % 3) && b[1].x == k + 1 && b[2].x == k + 2 &&
                               b[0].y == -k && b[1].y == -k && b[2].y == -k && b[0].score == ki &&
                               b[1].score == ki + 1 && b[2].score == ki + 2;
            torn += whole ? 0 : 1;
            // Counts changes of set, as the same set may be read many times before the next one
            // arrives.
            distinct += k != last ? 1 : 0;
            last = k;
        }
        // With WNOHANG the call returns 0 while the child runs and its pid once it has ended. That
        // also reaps it, so the waitpid below is needed only after a kill.
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the publishing process did not end";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the publishing process failed";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    // Zero torn reads would also come from a reader that saw just one set, so the result counts
    // only if many different sets went by.
    EXPECT_GT(distinct, 100) << "the two processes hardly overlapped; nothing was tested";
}

} // namespace
