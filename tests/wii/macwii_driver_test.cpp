// The relay-fed Wii driver's five functions against a relay played by the test through the
// shared file, and the driver library run by the capture layer for the "wiimote" category.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <vector>

#include "common/utils/check.h"
#include "core/prefs/prefs.h"
#include "core/wii/wii_com.h"
#include "drivers/runloop/runloop.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "testing/support/log_capture.h"
#include "tests/wii/record_view.h"

namespace {

struct CommandWrite {
    int32_t command;
    int32_t word_standing; // the LED word in the record when the command was written
};

// Written by whichever thread runs the driver; read by the test once the call returned.
std::mutex command_writes_mx;

std::vector<CommandWrite>& command_writes() {
    static std::vector<CommandWrite> writes;
    return writes;
}

} // namespace

// Every command write of the channel comes here first: this program's definition takes the
// place of the library's (the program exports it), notes the word standing in the record and
// passes the write on to the library.
extern "C" __attribute__((visibility("default"))) void ovx_int_setCommand(mmap_s* mmm, command_t cmd) {
    using write_fn = void (*)(mmap_s*, command_t);
    static const auto library_write = reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "ovx_int_setCommand"));
    OVX_CHECK("macwii_driver_test", library_write != nullptr);
    {
        const int32_t word = ovx_int_getWiiIndication(mmm);
        std::lock_guard<std::mutex> lock(command_writes_mx);
        command_writes().push_back({cmd, word});
    }
    library_write(mmm, cmd);
}

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using wii_test::RecordView;

std::string wii_config(const char* run, const char* pause) {
    std::string s = "[Global]\nInput = \"Wii\"\n\n[Wii]\nCapture-device = \"Wiimote\"\n";
    if (run != nullptr)
        s += std::string("Running-indication = \"") + run + "\"\n";
    if (pause != nullptr)
        s += std::string("Paused-indication = \"") + pause + "\"\n";
    return s;
}

class MacWiiDriver : public testing::Test {
  protected:
    void load(const std::string& config) {
        home_.write_config(config);
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    }
    void TearDown() override { ovx_int_free_prefs(); }
    std::string file() const { return home_.config_dir() + "/.ovix_wii"; }

    // Publishes a blob set as the relay does: slots, count, then the counter.
    static void publish(RecordView& v, std::initializer_list<blob_type> blobs, int32_t count) {
        int i = 0;
        for (const blob_type& b : blobs)
            v.put_blob(i++, b.x, b.y, b.score);
        v.put<int32_t>(36, count);
        v.put<int32_t>(32, v.frame_counter() + 1);
    }

    ovx_test::TempHome home_;
    blob_type blobs_[3] = {};
    frame_type frame_{{3, blobs_}, 0, 0, 0, nullptr};
    camera_control_block ccb_{};
};

TEST_F(MacWiiDriver, InitSendsTheLedWordAndWakeup) {
    load(wii_config("1001", "0100"));
    ovx_test::LogCapture log;
    ASSERT_EQ(ovx_int_tracker_init(&ccb_), 0);
    RecordView view(file());
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(view.indication(), 0x92);
    EXPECT_EQ(view.command(), WAKEUP);
    EXPECT_EQ(view.frame_filled(), 0);
    const std::string& text = log.text();
    EXPECT_THAT(text, HasSubstr("Initializing Wii!\n"));
    EXPECT_THAT(text, HasSubstr("Indication: 92\n"));
    EXPECT_THAT(text, HasSubstr("Server not running yet!\n"));
    EXPECT_THAT(text, HasSubstr("Init done!\n"));
    ovx_int_tracker_close();
}

TEST_F(MacWiiDriver, AllOffPatternsGiveAZeroWord) {
    load(wii_config("0000", "0000"));
    ovx_test::LogCapture log;
    ASSERT_EQ(ovx_int_tracker_init(&ccb_), 0);
    RecordView view(file());
    EXPECT_EQ(view.indication(), 0);
    EXPECT_THAT(log.text(), HasSubstr("Indication: 0\n"));
    ovx_int_tracker_close();
}

TEST_F(MacWiiDriver, InitClearsAStandingPreviewFlag) {
    load(wii_config("1000", "0000"));
    mmap_s* m = nullptr;
    ASSERT_TRUE(ovx_int_initWiiCom(false, &m));
    ovx_int_setFrameFlag(m);
    ASSERT_EQ(ovx_int_tracker_init(&ccb_), 0);
    EXPECT_EQ(RecordView(file()).frame_filled(), 0);
    ovx_int_tracker_close();
}

TEST_F(MacWiiDriver, InitFailsWithoutWiiSettings) {
    load("[Global]\n");
    ovx_test::LogCapture log;
    EXPECT_EQ(ovx_int_tracker_init(&ccb_), 1);
    EXPECT_THAT(log.text(), HasSubstr("Can't initialize Wii preferences...\n"));
}

TEST_F(MacWiiDriver, InitFailsWhenTheChannelCannotOpen) {
    load(wii_config("1000", "0000"));
    const std::string home = home_.path();
    ::setenv("HOME", (home + "/nowhere").c_str(), 1);
    ovx_test::LogCapture log;
    const int rc = ovx_int_tracker_init(&ccb_);
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(rc, 1);
    EXPECT_THAT(log.text(), HasSubstr("Can't initialize communication with Wii...\n"));
}

TEST_F(MacWiiDriver, FramesCarryPublishedBlobsOnceAndUnchanged) {
    load(wii_config("1000", "0000"));
    ASSERT_EQ(ovx_int_tracker_init(&ccb_), 0);
    RecordView view(file());
    bool acquired = false;
    EXPECT_EQ(ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired), 0);
    EXPECT_FALSE(acquired) << "nothing published yet";
    EXPECT_EQ(frame_.width, 512u);
    EXPECT_EQ(frame_.height, 384u);

    publish(view, {{-488.0f, 316.0f, 3}, {12.5f, -7.25f, 40}, {0, 0, 0}}, 2);
    EXPECT_EQ(ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired), 0);
    ASSERT_TRUE(acquired);
    EXPECT_EQ(frame_.bloblist.num_blobs, 2u);
    EXPECT_EQ(blobs_[0].x, -488.0f);
    EXPECT_EQ(blobs_[0].y, 316.0f);
    EXPECT_EQ(blobs_[0].score, 3u);
    EXPECT_EQ(blobs_[1].x, 12.5f);
    EXPECT_EQ(blobs_[1].score, 40u);

    acquired = false;
    EXPECT_EQ(ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired), 0);
    EXPECT_FALSE(acquired) << "the same set is not delivered twice";
    ovx_int_tracker_close();
}

TEST_F(MacWiiDriver, ACorruptCountNeverExceedsThreeBlobs) {
    load(wii_config("1000", "0000"));
    ASSERT_EQ(ovx_int_tracker_init(&ccb_), 0);
    RecordView view(file());
    for (int32_t bad : {7, -2}) {
        publish(view, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, bad);
        bool acquired = false;
        ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired);
        ASSERT_TRUE(acquired);
        EXPECT_LE(frame_.bloblist.num_blobs, 3u) << bad;
    }
    ovx_int_tracker_close();
}

TEST_F(MacWiiDriver, PreviewIsCopiedWhenWantedAndHandedBackAlways) {
    load(wii_config("1000", "0000"));
    ASSERT_EQ(ovx_int_tracker_init(&ccb_), 0);
    RecordView view(file());
    std::memset(view.image(), 0, wii_test::k_image_size);
    view.image()[0] = 11;
    view.image()[wii_test::k_image_size - 1] = 22;
    view.put<uint8_t>(28, 1);

    bool acquired = false;
    ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired);
    EXPECT_EQ(view.frame_filled(), 0) << "an image nobody wants is dropped, so the relay draws the next";

    std::vector<uint8_t> bitmap(wii_test::k_image_size, 0xEE);
    frame_.bitmap = bitmap.data();
    ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired);
    EXPECT_EQ(bitmap[0], 0xEE) << "no image ready: the bitmap is left alone";

    view.put<uint8_t>(28, 1);
    ovx_int_tracker_get_frame(&ccb_, &frame_, &acquired);
    EXPECT_EQ(bitmap[0], 11);
    EXPECT_EQ(bitmap[1], 0);
    EXPECT_EQ(bitmap.back(), 22);
    EXPECT_EQ(view.frame_filled(), 0);
    frame_.bitmap = nullptr;
    ovx_int_tracker_close();
}

// The relay reads the LED word when it sees the command change, so the word must stand in the
// record before the command is written. Each command write is caught as it is made (above),
// with the word the record holds at that moment; the word is cleared before each step, so a
// command written before its word would be caught holding 0.
TEST_F(MacWiiDriver, PauseResumeAndCloseSendTheirCommandsAfterTheWord) {
    load(wii_config("0110", "1000"));
    ASSERT_EQ(ovx_int_tracker_init(&ccb_), 0);
    RecordView view(file());
    struct Step {
        int (*call)();
        int32_t command;
        bool sends_word; // the close sends no word: STOP needs none, the last one stays
    };
    const Step steps[] = {{ovx_int_tracker_pause, SLEEP, true},
                          {ovx_int_tracker_resume, WAKEUP, true},
                          {ovx_int_tracker_close, STOP, false}};
    for (const Step& s : steps) {
        if (s.sends_word)
            view.put<int32_t>(24, 0);
        {
            std::lock_guard<std::mutex> lock(command_writes_mx);
            command_writes().clear();
        }
        EXPECT_EQ(s.call(), 0);
        std::lock_guard<std::mutex> lock(command_writes_mx);
        ASSERT_EQ(command_writes().size(), 1u) << "one command write per call, seen by the test";
        EXPECT_EQ(command_writes()[0].command, s.command);
        EXPECT_EQ(command_writes()[0].word_standing, 0x61) << "command " << s.command << " before its word";
        EXPECT_EQ(view.command(), s.command);
        EXPECT_EQ(view.indication(), 0x61);
    }
}

// The library itself, loaded by the capture layer and run by its run loop on a thread.
TEST_F(MacWiiDriver, TheCaptureLayerRunsTheLibraryForTheWiimoteCategory) {
    load(wii_config("1000", "0100"));
    static std::mutex mx;
    static std::vector<blob_type> seen;
    static std::atomic<unsigned> frames{0};
    seen.clear();
    frames = 0;
    auto callback = [](camera_control_block*, frame_type* f) -> int {
        std::lock_guard<std::mutex> lock(mx);
        for (unsigned i = 0; i < f->bloblist.num_blobs; ++i)
            seen.push_back(f->bloblist.blobs[i]);
        frames.fetch_add(1);
        return 0;
    };
    camera_control_block ccb{};
    ccb.device.category = wiimote;
    std::thread run([&] { ovx_int_cal_run(&ccb, callback); });
    // The test plays the relay with a mapping of its own.
    const auto deadline = std::chrono::steady_clock::now() + ovx_test::deadline(5s);
    while (ovx_int_cal_get_state() != RUNNING && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(ovx_int_cal_get_state(), RUNNING);
    mmap_s relay{};
    ASSERT_TRUE(ovx_int_mmap_file(file().c_str(), 80 + 196608, &relay));
    EXPECT_EQ(ovx_int_getCommand(&relay), WAKEUP);
    EXPECT_EQ(ovx_int_getWiiIndication(&relay), 0x12);
    for (int n = 1; n <= 3; ++n) {
        blob_type b[3] = {{static_cast<float>(n), -1.0f, 5}, {}, {}};
        const unsigned before = frames.load();
        ovx_int_setBlobs(&relay, b, 1);
        while (frames.load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    ovx_int_cal_suspend();
    while (ovx_int_getCommand(&relay) != SLEEP && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ovx_int_getCommand(&relay), SLEEP);
    ovx_int_cal_shutdown();
    run.join();
    EXPECT_EQ(ovx_int_getCommand(&relay), STOP);
    std::lock_guard<std::mutex> lock(mx);
    ASSERT_EQ(seen.size(), 3u);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(seen[n].x, static_cast<float>(n + 1));
    // The relay's mapping, not the channel's: dropped without removing the file.
    ovx_int_closeSemaphore(relay.sem);
    munmap(relay.data, relay.size);
    free(relay.fname);
}

} // namespace
