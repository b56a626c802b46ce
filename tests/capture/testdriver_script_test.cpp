// The test driver's script file, as a driver in another process reads it at init.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/capture/cal.h"
#include "testing/support/temp_home.h"
#include "testing/testdriver/testdriver.h"
#include "testing/support/log_capture.h"
#include "tests/capture/capture_test_support.h"

namespace {

using capture_test::CaptureThread;
using capture_test::FrameLog;
using ovx_test::LogCapture;
using capture_test::wait_until;
using testing::HasSubstr;

class ScriptFile : public testing::Test {
  protected:
    void SetUp() override {
        ovx_testdrv_reset();
        FrameLog::clear();
        // Takes any request left by an earlier test, which could otherwise pause the run started
        // here.
        ovx_int_get_state_request();
        path_ = home_.path() + "/script.txt";
    }
    void TearDown() override {
        // The driver reads this variable at init, so leaving it set would make later tests in this
        // process play a script they did not ask for.
        unsetenv("OVIX_TESTDRV_SCRIPT");
        ovx_testdrv_reset();
    }
    // Returns the member, not a temporary, so the c_str() passed to setenv and the references kept
    // by tests stay valid for the whole test. A second call replaces the file's content.
    const std::string& write(const std::string& text) {
        ovx_test::write_file(path_, text);
        return path_;
    }

    ovx_test::TempHome home_;
    std::string path_;
};

TEST_F(ScriptFile, InitPlaysTheNamedScriptAndRepeatsIt) {
    // Has to be set before the CaptureThread starts, because the driver looks it up during init on
    // that thread. The first frame line holds two blobs, (-1.5, 2) with score 30 and (4, 5) with
    // score 6.
    setenv("OVIX_TESTDRV_SCRIPT",
           write("# two frames, a gap, again and again\n"
                 "interval 200\n"
                 "frame 320 200 -1.5 2 30 4 5 6\n"
                 "\n"
                 "noframe\n"
                 "frame 320 200\n"
                 "repeat\n")
               .c_str(),
           1);
    CaptureThread run;
    ASSERT_TRUE(wait_until([] { return FrameLog::count() >= 5; }));
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    ASSERT_TRUE(run.join());
    auto frames = FrameLog::frames();
    // One pass of the script yields two frames, so index 2 is the first frame of the second pass
    // and index 4 that of the third. Counters run on across passes.
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames[0].width, 320u);
    EXPECT_EQ(frames[0].num_blobs, 2u);
    EXPECT_FLOAT_EQ(frames[0].blobs[0].x, -1.5f);
    EXPECT_EQ(frames[0].blobs[1].score, 6u);
    EXPECT_EQ(frames[1].num_blobs, 0u);
    EXPECT_EQ(frames[2].num_blobs, 2u) << "the script starts over after its last step";
    EXPECT_EQ(frames[4].counter, 5u);
}

TEST_F(ScriptFile, AFrameCarriesTheFaceReportItsLineGives) {
    setenv("OVIX_TESTDRV_SCRIPT", write("frame 320 200 1 2 3 face 0.25\nframe 320 200 1 2 3\nframe 320 200 face 1\nerror\n").c_str(), 1);
    CaptureThread run;
    // No shutdown is needed, since the error step at the end of the script ends the run after its
    // three frames.
    ASSERT_TRUE(run.join());
    auto frames = FrameLog::frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[0].face_reported);
    EXPECT_FLOAT_EQ(frames[0].face_confidence, 0.25f);
    EXPECT_EQ(frames[0].num_blobs, 1u);
    EXPECT_FALSE(frames[1].face_reported) << "a frame without one says nothing of a face";
    EXPECT_TRUE(frames[2].face_reported);
    EXPECT_FLOAT_EQ(frames[2].face_confidence, 1.0f);
    EXPECT_EQ(frames[2].num_blobs, 0u);
}

TEST_F(ScriptFile, InitFailAndErrorEndTheRun) {
    // The initfail line follows a frame line, yet init fails and the frame is not delivered: the
    // command acts at init and is not a step in the queue.
    setenv("OVIX_TESTDRV_SCRIPT", write("frame 10 10\ninitfail\n").c_str(), 1);
    camera_control_block ccb{};
    ccb.device.category = webcam;
    EXPECT_EQ(ovx_int_cal_run(&ccb, FrameLog::callback), -1);
    EXPECT_EQ(ovx_int_cal_get_state(), ERROR);

    setenv("OVIX_TESTDRV_SCRIPT", write("frame 10 10\nerror\nframe 10 10\n").c_str(), 1);
    EXPECT_EQ(ovx_int_cal_run(&ccb, FrameLog::callback), 0);
    // The log is not cleared between the two runs, so this 1 also shows that the failed run
    // delivered nothing and that no frame of the first script was left over for the second.
    EXPECT_EQ(FrameLog::count(), 1u);
    EXPECT_EQ(ovx_int_cal_get_state(), STOPPED);
}

TEST_F(ScriptFile, AnUnreadableScriptFailsInit) {
    LogCapture log;
    setenv("OVIX_TESTDRV_SCRIPT", (home_.path() + "/missing.txt").c_str(), 1);
    camera_control_block ccb{};
    ccb.device.category = webcam;
    EXPECT_EQ(ovx_int_cal_run(&ccb, FrameLog::callback), -1);
    EXPECT_THAT(log.text(), HasSubstr("testdriver: can't read script '" + home_.path() + "/missing.txt'"));
    // -1 means that the file could not be read at all. A file that was read gives the number of
    // rejected lines instead.
    EXPECT_EQ(ovx_testdrv_load_script((home_.path() + "/missing.txt").c_str()), -1);
}

TEST_F(ScriptFile, AnExhaustedScriptIdlesUntilShutdown) {
    setenv("OVIX_TESTDRV_SCRIPT", write("frame 8 8 0 0 1\n").c_str(), 1);
    CaptureThread run;
    // The single frame is used up early, so four calls mean that the loop kept asking an empty
    // script without ending the run or getting the frame again.
    ASSERT_TRUE(wait_until([] { return ovx_testdrv_get_counters().get_frame_calls >= 4; }));
    EXPECT_EQ(FrameLog::count(), 1u);
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    EXPECT_TRUE(run.join());
}

struct BadLine {
    const char* line;
    const char* reason;
};

class MalformedLine : public ScriptFile, public testing::WithParamInterface<BadLine> {};

TEST_P(MalformedLine, IsReportedAndSkipped) {
    LogCapture log;
    const std::string& path = write(std::string("frame 4 4\n") + GetParam().line + "\nnoframe\n");
    EXPECT_EQ(ovx_testdrv_load_script(path.c_str()), 1);
    EXPECT_THAT(log.text(), HasSubstr("testdriver: " + path + ":2: " + GetParam().reason));
}

// Lines with two faults pin down which message wins: in "1 2 face 0.5" the blob is cut short
// before the face, so the blob is reported. No name generator is given, so tests are named by
// position and a new entry in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedLine,
    testing::Values(BadLine{"fram 4 4", "unknown command"},
                    BadLine{"frame", "frame needs a width and a height"},
                    BadLine{"frame 0 4", "frame needs a width and a height"},
                    BadLine{"frame 65536 4", "frame needs a width and a height"},
                    BadLine{"frame -3 4", "frame needs a width and a height"},
                    BadLine{"frame 4 4 1 2", "a blob is <x> <y> <score>"},
                    BadLine{"frame 4 4 1 nan 3", "a blob is <x> <y> <score>"},
                    BadLine{"frame 4 4 1 2 -3", "a blob is <x> <y> <score>"},
                    BadLine{"frame 4 4 1 2 3 4 5 6 7 8 9 1 1 1", "a frame has at most 3 blobs"},
                    BadLine{"frame 4 4 face", "face needs a confidence from 0 to 1"},
                    BadLine{"frame 4 4 face 1.5", "face needs a confidence from 0 to 1"},
                    BadLine{"frame 4 4 face -0.1", "face needs a confidence from 0 to 1"},
                    BadLine{"frame 4 4 face 0.5 1 2 3", "face <confidence> ends a frame line"},
                    BadLine{"frame 4 4 1 2 face 0.5", "a blob is <x> <y> <score>"},
                    BadLine{"noframe now", "unexpected words"},
                    BadLine{"interval", "interval needs microseconds"},
                    BadLine{"interval 10000001", "interval needs microseconds"},
                    BadLine{"interval 5ms", "interval needs microseconds"}));

TEST_F(ScriptFile, OverlongLinesAreRejectedWithoutLosingTheNextLine) {
    LogCapture log;
    // 9 + 300 + 5 = 314 characters. A reader that took the line in pieces could treat the tail "1
    // 2 3" as a line of its own; the result of 1 shows that it is reported once.
    std::string longline = "frame 4 4" + std::string(300, ' ') + "1 2 3";
    const std::string& path = write(longline + "\nframe 5 5\n");
    EXPECT_EQ(ovx_testdrv_load_script(path.c_str()), 1);
    EXPECT_THAT(log.text(), HasSubstr(path + ":1: line too long"));
    // The line after it still counts: it is the only frame of the script.
    ovx_testdrv_push_error();  // ends the run after the scripted frame
    // The script variable is unset here, so init plays what is already queued: the 5 by 5 frame
    // from the loaded file and then the error added after it.
    CaptureThread run;
    ASSERT_TRUE(run.join());
    ASSERT_EQ(FrameLog::count(), 1u);
    EXPECT_EQ(FrameLog::frames()[0].width, 5u);
}

} // namespace
