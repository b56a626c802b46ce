// The capture layer without a running driver: library loading and its failures, the category
// to library mapping, control calls with no library, requests, states and frame helpers.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/capture/cal.h"
#include "core/capture/dyn_load.h"
#include "testing/support/log_capture.h"
#include "tests/capture/capture_test_support.h"

namespace {

using ovx_test::LogCapture;
using capture_test::StateRecorder;
using testing::ElementsAre;
using testing::HasSubstr;

// Points OVIX_LIB_DIR somewhere else for one test.
class ScopedLibDir {
  public:
    // The value is set for the whole process and replaces one already there, so an instance has to
    // live as long as the load it is meant for.
    explicit ScopedLibDir(const std::string& dir) { setenv("OVIX_LIB_DIR", dir.c_str(), 1); }
    // Goes back to the test driver directory rather than to the value found on construction, so
    // nesting two instances would not bring back the outer one's directory.
    ~ScopedLibDir() { setenv("OVIX_LIB_DIR", capture_test::testdriver_dir(), 1); }
};

// An empty directory: no driver library can be found in it.
class EmptyLibDir {
  public:
    EmptyLibDir() {
        // mkdtemp overwrites the six X's in place, which is why it gets the string's own writable
        // buffer.
        std::string tmpl = (std::filesystem::temp_directory_path() / "ovix-nolibs-XXXXXX").string();
        // If no directory can be made, a path that is not expected to exist serves as well:
        // looking for a library there fails too.
        path_ = mkdtemp(tmpl.data()) != nullptr ? tmpl : "/nonexistent-ovix-libs";
    }
    ~EmptyLibDir() {
        // The error_code overload keeps a failed removal from throwing out of a destructor. remove
        // deletes a directory only when it is empty.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Receives the addresses a load looks up. The table points at the members of this very object, so
// a copy would still have its table aimed at the original.
struct EntryPoints {
    void* run = reinterpret_cast<void*>(1);  // not null, so a failed load must clear them
    void* shutdown = reinterpret_cast<void*>(1);
    void* suspend = reinterpret_cast<void*>(1);
    void* wakeup = reinterpret_cast<void*>(1);
    // Each row pairs a symbol name with the address of the member that takes it, and the null row
    // ends the list.
    lib_fun_def_t table[5] = {
        {"ovx_int_rl_run", &run},         {"ovx_int_rl_shutdown", &shutdown},
        {"ovx_int_rl_suspend", &suspend}, {"ovx_int_rl_wakeup", &wakeup},
        {nullptr, nullptr},
    };
    bool all_null() const { return !run && !shutdown && !suspend && !wakeup; }
    bool none_null() const { return run && shutdown && suspend && wakeup; }
};

class CaptureLayer : public testing::Test {
  protected:
    // Reading the request also takes it, so this empties the process-wide slot. A request left by
    // one test would otherwise be seen by the next.
    void SetUp() override { ovx_int_get_state_request(); }
    void TearDown() override { ovx_int_get_state_request(); }
};

TEST_F(CaptureLayer, LoadsAllFourEntryPointsAndUnloadClearsThem) {
    EntryPoints ep;
    void* handle = ovx_int_load_library("libwc", ep.table);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(ep.none_null());
    // none_null() also holds for the starting values of 1, so comparing with dlsym is what shows
    // that run was really filled in.
    EXPECT_EQ(ep.run, dlsym(handle, "ovx_int_rl_run"));
    EXPECT_EQ(ovx_int_unload_library(handle, ep.table), 0);
    EXPECT_TRUE(ep.all_null());
}

TEST_F(CaptureLayer, LibraryMissingASymbolIsRefusedAndClosed) {
    ScopedLibDir dir(OVIX_BROKEN_DRIVER_DIR);
    LogCapture log;
    EntryPoints ep;
    EXPECT_EQ(ovx_int_load_library("libmacwii", ep.table), nullptr);
    EXPECT_TRUE(ep.all_null());
    EXPECT_THAT(log.text(), HasSubstr("Error loding functions: "));
    EXPECT_THAT(log.text(), HasSubstr("ovx_int_rl_wakeup"));
    // The two parts are joined without a separator, so the macro has to end in a slash for this to
    // name the library file.
    std::string path = std::string(OVIX_BROKEN_DRIVER_DIR) + "libmacwii.so.0";
    // RTLD_NOLOAD loads nothing and gives a handle only for a library that is still resident, so
    // null means the refused library was closed.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library was left open";
}

TEST_F(CaptureLayer, MissingLibraryFileIsReported) {
    EmptyLibDir empty;
    // Declared after the directory and therefore destroyed first: the variable points elsewhere
    // again before the directory is removed.
    ScopedLibDir dir(empty.path());
    LogCapture log;
    EntryPoints ep;
    EXPECT_EQ(ovx_int_load_library("libwc", ep.table), nullptr);
    EXPECT_TRUE(ep.all_null());
    EXPECT_THAT(log.text(), HasSubstr("Couldn't load library '" + empty.path() + "/libwc.so.0' - "));
}

TEST_F(CaptureLayer, RunOfABrokenLibraryFailsAndLeavesNoEntryPoint) {
    ScopedLibDir dir(OVIX_BROKEN_DRIVER_DIR);
    LogCapture log;
    camera_control_block ccb{};
    // This category maps to libmacwii, the library in that directory that lacks ovx_int_rl_wakeup.
    ccb.device.category = wiimote;
    EXPECT_EQ(ovx_int_cal_run(&ccb, capture_test::FrameLog::callback), -1);
    EXPECT_EQ(ovx_int_cal_get_state(), INITIALIZING);
    EXPECT_THAT(log.text(), HasSubstr("Error loding functions: "));
    // The failure shows that run kept no entry point. The call still stores a RUN request, which
    // TearDown takes out.
    EXPECT_EQ(ovx_int_cal_wakeup(), -1);
    EXPECT_THAT(log.text(), HasSubstr("No device runs: nothing to wake up.\n"));
}

struct CategoryCase {
    cal_device_category_type category;
    const char* library;
};

class CategoryLibrary : public CaptureLayer, public testing::WithParamInterface<CategoryCase> {};

TEST_P(CategoryLibrary, LoadsTheCategorysLibraryAndFailsWhenItIsAbsent) {
    EmptyLibDir empty;
    ScopedLibDir dir(empty.path());
    // Has to exist before the run, because INITIALIZING is announced during that call.
    StateRecorder recorder;
    LogCapture log;
    camera_control_block ccb{};
    ccb.device.category = GetParam().category;
    EXPECT_EQ(ovx_int_cal_run(&ccb, capture_test::FrameLog::callback), -1);
    std::string text = log.text();
    EXPECT_THAT(text, HasSubstr(std::string("Loading library '") + GetParam().library + "'\n"));
    EXPECT_THAT(text, HasSubstr(std::string("Couldn't load library '") + empty.path() + "/" +
                                GetParam().library + ".so.0' - "));
    // A failed load announces INITIALIZING only: no ERROR from the capture layer.
    EXPECT_THAT(recorder.states(), ElementsAre(INITIALIZING));
    EXPECT_EQ(ovx_int_cal_get_state(), INITIALIZING);
    EXPECT_EQ(ovx_int_cal_shutdown(), -1);
}

// Two categories may share a library, as the libmacwc rows do. tir_open has no row because a run
// with it stops the program instead of returning -1.
INSTANTIATE_TEST_SUITE_P(Categories, CategoryLibrary,
                         testing::Values(CategoryCase{tir4_camera, "libtir4"},
                                         CategoryCase{webcam, "libwc"},
                                         CategoryCase{wiimote, "libmacwii"},
                                         CategoryCase{webcam_ft, "libft"},
                                         CategoryCase{tir, "libtir"},
                                         CategoryCase{mac_webcam, "libmacwc"},
                                         CategoryCase{mac_webcam_ft, "libmacwc"},
                                         CategoryCase{udp_input, "libudp"}));

// One control call, the request it must leave behind although it returns -1, and the message it
// logs.
struct ControlCase {
    int (*call)();
    ovx_request_t stored;
    const char* message;
};

class ControlWithoutLibrary : public CaptureLayer, public testing::WithParamInterface<ControlCase> {};

TEST_P(ControlWithoutLibrary, FailsWithItsMessageButStoresTheRequest) {
    LogCapture log;
    EXPECT_EQ(GetParam().call(), -1);
    EXPECT_THAT(log.text(), HasSubstr(GetParam().message));
    // Checked through the call that takes the request, so a second read here would give CONTINUE.
    EXPECT_EQ(ovx_int_get_state_request(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ControlWithoutLibrary,
    testing::Values(ControlCase{ovx_int_cal_wakeup, RUN, "No device runs: nothing to wake up.\n"},
                    ControlCase{ovx_int_cal_suspend, PAUSE, "No device runs: nothing to suspend.\n"},
                    ControlCase{ovx_int_cal_shutdown, SHUTDOWN,
                                "No device runs: nothing to shut down.\n"}));

TEST_F(CaptureLayer, ARequestIsTakenOnce) {
    ovx_int_change_state(PAUSE);
    EXPECT_EQ(ovx_int_get_state_request(), PAUSE);
    EXPECT_EQ(ovx_int_get_state_request(), CONTINUE);
    ovx_int_change_state(RUN);
    ovx_int_change_state(SHUTDOWN);
    EXPECT_EQ(ovx_int_get_state_request(), SHUTDOWN) << "the latest request counts";
}

TEST_F(CaptureLayer, EverySetStateIsLoggedAndAnnounced) {
    // The state outlives the test, so it is kept here and put back at the end.
    ovx_state_type before = ovx_int_cal_get_state();
    {
        StateRecorder recorder;
        LogCapture log;
        ovx_int_cal_set_state(PAUSED);
        // Setting the same state again is deliberate: a repeat must be announced too, hence two
        // PAUSED entries below.
        ovx_int_cal_set_state(PAUSED);
        EXPECT_EQ(ovx_int_cal_get_state(), PAUSED);
        EXPECT_THAT(recorder.states(), ElementsAre(PAUSED, PAUSED));
        EXPECT_THAT(log.text(), HasSubstr("Changing state to PAUSED!\n"));
    }
    ovx_int_set_status_change_cbk(nullptr, nullptr);
    ovx_int_cal_set_state(before);  // with no callback registered this must simply work
    EXPECT_EQ(ovx_int_cal_get_state(), before);
}

TEST_F(CaptureLayer, FramePrintWritesTheBlobsToStandardOutput) {
    blob_type blobs[2] = {{1.5f, -2.0f, 7}, {0.0f, 3.25f, 12}};
    // Value-initialised, so the blob count is zero and the blob pointer null. Printing must still
    // write both blob markers.
    frame_type f{};
    testing::internal::CaptureStdout();
    ovx_int_frame_print(f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-- start frame --\nnum blobs: 0\n-- start blob --\n-- end blob --\n-- end frame --\n");

    f.bloblist = {2, blobs};
    // Fetching the output ended the first capture, so the second print needs its own.
    testing::internal::CaptureStdout();
    ovx_int_frame_print(f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-- start frame --\nnum blobs: 2\n-- start blob --\n"
              "x: 1.500000\ty: -2.000000\tscore: 7\n"
              "x: 0.000000\ty: 3.250000\tscore: 12\n"
              "-- end blob --\n-- end frame --\n");
}

TEST_F(CaptureLayer, FrameFreeReleasesTheBlobsOnly) {
    camera_control_block ccb{};
    uint8_t bitmap[4] = {};
    frame_type f{};
    // Allocated on the heap because ovx_int_frame_free releases it. The bitmap is a local array,
    // which must not be freed, and its pointer has to come through unchanged.
    f.bloblist.blobs = static_cast<blob_type*>(std::malloc(3 * sizeof(blob_type)));
    f.bitmap = bitmap;
    ovx_int_frame_free(&ccb, &f);
    EXPECT_EQ(f.bloblist.blobs, nullptr);
    EXPECT_EQ(f.bitmap, bitmap);
}

using CaptureLayerDeathTest = CaptureLayer;

TEST_F(CaptureLayerDeathTest, ProgrammingErrorsStopTheProgramNamingTheModule) {
    // In this style the child process starts the test binary afresh and runs just this test up to
    // the dying statement, instead of carrying on from a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    camera_control_block ccb{};
    // The second argument is a pattern sought in what the dying process writes to standard error,
    // here the module's name.
    EXPECT_DEATH(ovx_int_cal_run(nullptr, capture_test::FrameLog::callback), "cal");
    // A real enumerator, yet refused just like the out-of-range value below.
    ccb.device.category = tir_open;
    EXPECT_DEATH(ovx_int_cal_run(&ccb, capture_test::FrameLog::callback), "cal");
    ccb.device.category = static_cast<cal_device_category_type>(99); // no such category
    EXPECT_DEATH(ovx_int_cal_run(&ccb, capture_test::FrameLog::callback), "cal");
    frame_type f{};
    // The frame is zeroed, so there is no blob array to release. This stops the program rather
    // than passing as an empty free.
    EXPECT_DEATH(ovx_int_frame_free(&ccb, &f), "cal");
    EXPECT_DEATH(ovx_int_load_library(nullptr, nullptr), "dyn_load");
}

} // namespace
