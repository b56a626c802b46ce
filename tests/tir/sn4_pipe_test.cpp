// SmartNav4 button events reach the button pipe; a reader that is missing or goes away costs
// the events, never the tracking process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "drivers/tir/tir_hw.h"
#include "tests/tir/firmware_files.h"
#include "tests/tir/tir_fixture.h"

namespace {

using ovx_test::logged;

class Sn4PipeTest : public ovx_test::TirFixture {
  protected:
    void TearDown() override {
        if (reader_ >= 0)
            close(reader_);
        // The camera state outlives the fixture, so a descriptor left in it would make the next
        // test's first event go to this test's pipe.
        if (ovx::tir::camera().sn4_pipe > 0)
            close(ovx::tir::camera().sn4_pipe);
        ovx::tir::camera().sn4_pipe = -1;
        TirFixture::TearDown();
    }
    std::string pipe_path() const { return home_->config_dir() + "/ovx_sn4.pipe"; }
    void start_reader() {
        ASSERT_EQ(mkfifo(pipe_path().c_str(), 0600), 0);
        // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer, and the writer
        // only comes later in this same thread.
        reader_ = open(pipe_path().c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader_, 0);
    }
    // Returns what the call printed; an empty string means that the pipe was already open.
    std::string send_event(std::array<uint8_t, 12> event) {
        testing::internal::CaptureStdout();
        ovx_int_send_sn4_data(event.data(), event.size());
        return testing::internal::GetCapturedStdout();
    }
    int reader_ = -1;
};

const std::array<uint8_t, 12> event_a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0};
const std::array<uint8_t, 12> event_b{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

TEST_F(Sn4PipeTest, EventReachesTheReader) {
    start_reader();
    const std::string out = send_event(event_a);
    // The event that finds the pipe closed opens it and is still delivered, not lost.
    EXPECT_EQ(out, "Pipe not open, trying to open...\n");
    std::array<uint8_t, 32> got{};
    // The buffer has room for 32 bytes, so reading 12 shows that exactly one event was written.
    ASSERT_EQ(read(reader_, got.data(), got.size()), 12);
    EXPECT_TRUE(std::equal(event_a.begin(), event_a.end(), got.begin()));
    // Once open, events go straight through.
    EXPECT_EQ(send_event(event_b), "");
    ASSERT_EQ(read(reader_, got.data(), got.size()), 12);
    EXPECT_EQ(got[0], 0xFF);
}

TEST_F(Sn4PipeTest, WithoutAReaderTheEventIsDropped) {
    // No FIFO exists here at all, so the attempt to open it fails and the event is given up.
    EXPECT_EQ(send_event(event_a), "Pipe not open, trying to open...\nThere was problem opening the pipe!\n");
    EXPECT_LE(ovx::tir::camera().sn4_pipe, 0);
}

TEST_F(Sn4PipeTest, ReaderThatGoesAwayDoesNotEndTheProcess) {
    start_reader();
    send_event(event_a);
    close(reader_);
    // Keeps TearDown from closing the same descriptor a second time.
    reader_ = -1;
    send_event(event_b); // would raise SIGPIPE
    EXPECT_LE(ovx::tir::camera().sn4_pipe, 0) << "a dead pipe is given up so a new reader can be served";
    // A new reader gets the next event.
    reader_ = open(pipe_path().c_str(), O_RDONLY | O_NONBLOCK);
    // The FIFO itself is still on disk, so the new reader needs no mkfifo, and the next event has
    // to open the writing end afresh.
    ASSERT_GE(reader_, 0);
    send_event(event_a);
    std::array<uint8_t, 32> got{};
    EXPECT_EQ(read(reader_, got.data(), got.size()), 12);
}

TEST_F(Sn4PipeTest, SmartNav4OpensThePipeAndClosesItWithTheCamera) {
    start_reader();
    auto& cam = plug(SMARTNAV4);
    const auto image = ovx_test::install_firmware(home_->config_dir(), "sn4.fw.gz", 100);
    cam.fw_loaded = true;
    // With the checksum of the installed image, the simulated camera counts as already loaded with
    // that firmware.
    cam.fw_cksum = ovx_test::camera_checksum(image);
    ASSERT_TRUE(ovx_int_open_tir(false, true));
    EXPECT_TRUE(logged("SN4 fifo opened successfully!\n"));
    // No "trying to open" message: opening the camera has already opened the pipe, which is why
    // the reader had to exist before that.
    EXPECT_EQ(send_event(event_a), "");
    std::array<uint8_t, 32> got{};
    EXPECT_EQ(read(reader_, got.data(), got.size()), 12);
    ovx_int_close_tir();
    EXPECT_TRUE(logged("SN4 pipe closed!\n"));
    EXPECT_EQ(ovx::tir::camera().sn4_pipe, -1);
}

} // namespace
