// The replay transport as the driver meets it: libfakeusb loaded by name, its model choice, the
// line player, the simulated cameras' replies, and the stimuli reader's bounds.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/tir/replay/stimuli_reader.h"
#include "drivers/tir/usb/usb_ifc_types.h"
#include "testing/support/temp_home.h"
#include "tests/tir/usb_test_env.h"

namespace {

using bytes = std::vector<uint8_t>;

// Every test loads the library through dlopen and resolves its five entry points by name, so
// nothing here links against it. OVIX_STIMULI has to be set before find_, init or the first
// receive, because the library reads it to choose both the model and the file to play.
class FakeUsb : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::make_unique<ovx_test::TempHome>();
        const char* dir = std::getenv("OVIX_LIB_DIR");
        ASSERT_NE(dir, nullptr);
        // RTLD_NOW makes a missing dependency fail here, where dlerror can name it, rather than in
        // the middle of a test.
        handle_ = dlopen((std::string(dir) + "/libfakeusb.so.0").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        init_ = reinterpret_cast<ovx_init_usb_fun>(dlsym(handle_, "ovx_int_init_usb"));
        find_ = reinterpret_cast<ovx_find_tir_fun>(dlsym(handle_, "ovx_int_find_tir"));
        send_ = reinterpret_cast<ovx_send_data_fun>(dlsym(handle_, "ovx_int_send_data"));
        receive_ = reinterpret_cast<ovx_receive_data_fun>(dlsym(handle_, "ovx_int_receive_data"));
        finish_ = reinterpret_cast<ovx_finish_usb_fun>(dlsym(handle_, "ovx_int_finish_usb"));
        ASSERT_TRUE(init_ && find_ && send_ && receive_ && finish_);
    }
    void TearDown() override {
        // gtest runs TearDown even after a failed ASSERT in SetUp, so handle_ is still null if the
        // library was never loaded.
        if (handle_ != nullptr) {
            finish_(0);
            dlclose(handle_);
        }
        // The environment belongs to the process, so a value left here would choose the model for
        // the next test.
        unsetenv("OVIX_STIMULI");
        home_.reset();
    }
    // The name matters as much as the text: its last character selects the model, so "rec_tir4"
    // gives a simulated TIR4 while "rec.txt" falls back to TIR2 and the line player.
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = home_->path() + "/" + name;
        ovx_test::write_file(path, text);
        setenv("OVIX_STIMULI", path.c_str(), 1);
        return path;
    }
    // Swallows what init prints. gtest allows one stdout capture at a time, so a test must start
    // its own capture after this returns, not around it.
    bool init() {
        testing::internal::CaptureStdout();
        const bool ok = init_();
        testing::internal::GetCapturedStdout();
        return ok;
    }
    bytes receive(int ep, size_t size = 16384) {
        bytes buf(size);
        // A count that no read can produce: if the library reported success without setting it,
        // the result would have 99999 bytes and fail the comparison. An empty result therefore
        // means a successful read of zero bytes.
        size_t got = 99999;
        EXPECT_TRUE(receive_(ep, buf.data(), buf.size(), &got, 100));
        buf.resize(got);
        return buf;
    }
    void send(int ep, bytes data) { EXPECT_TRUE(send_(ep, data.data(), data.size())); }

    std::unique_ptr<ovx_test::TempHome> home_;
    void* handle_ = nullptr;
    ovx_init_usb_fun init_ = nullptr;
    ovx_find_tir_fun find_ = nullptr;
    ovx_send_data_fun send_ = nullptr;
    ovx_receive_data_fun receive_ = nullptr;
    ovx_finish_usb_fun finish_ = nullptr;
};

TEST_F(FakeUsb, ModelFollowsLastCharacterOfStimuliName) {
    // Only the name counts, as no file is written for these. Case matters ('s' is SMARTNAV3, 'S'
    // is SMARTNAV4), and an unknown last character such as the 't' of "rec.txt" gives TIR2, as
    // does an empty name.
    const std::pair<const char*, int> cases[] = {
        {"rec_tir4", TIR4}, {"recS", SMARTNAV4}, {"rec.txt", TIR2}, {"rec3", TIR3},
        {"rec5", TIR5},     {"recs", SMARTNAV3}, {"recV", TIR5V2},  {"", TIR2},
    };
    for (const auto& [name, model] : cases) {
        setenv("OVIX_STIMULI", name, 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(find_(), model) << name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Looking for the TrackIr\n");
    }
    unsetenv("OVIX_STIMULI");
    testing::internal::CaptureStdout();
    EXPECT_EQ(find_(), TIR2);
    testing::internal::GetCapturedStdout();
    // The last find_ returned TIR2, so finding TIR4 here shows that init makes the choice from the
    // name again by itself.
    auto* current = static_cast<int*>(dlsym(handle_, "current_model"));
    ASSERT_NE(current, nullptr);
    file("rec_tir4", "");
    EXPECT_TRUE(init());
    EXPECT_EQ(*current, TIR4);
}

TEST_F(FakeUsb, LinePlayerDeliversInLinesInALoop) {
    // The "out" line is skipped and the single "in" line comes back on each read, whichever of the
    // two endpoints asks.
    file("rec.txt", "out 14 00\nin 0E 1C 05 10 14 00 06 10 15 00 00 00 00 00\n");
    ASSERT_TRUE(init());
    const bytes expected{0x0E, 0x1C, 0x05, 0x10, 0x14, 0x00, 0x06, 0x10, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(receive(0x82), expected);
    EXPECT_EQ(receive(0x84), expected);
    // A buffer shorter than the line receives its first bytes; the call still succeeds.
    EXPECT_EQ(receive(0x82, 4), bytes(expected.begin(), expected.begin() + 4));
}

TEST_F(FakeUsb, LinePlayerPrintsWhatIsSent) {
    file("rec.txt", "");
    ASSERT_TRUE(init());
    testing::internal::CaptureStdout();
    send(2, {0x14, 0x00});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "EP02:14 00 \n");
}

TEST_F(FakeUsb, LinePlayerWithoutUsableLinesDeliversNothing) {
    // Three ways to have nothing to play: no lines, no "in" line, and an "in" line without
    // numbers. As the player loops over its file, it has to notice this and return an empty read
    // instead of searching on.
    for (const char* text : {"", "out 01 02\n# nothing for the camera\n", "in\n"}) {
        // Reloading keeps the player's state from carrying over to the next text. receive_ must be
        // looked up again because the old pointer belongs to the closed handle. init is not
        // called, so receive has to open the stimuli itself.
        ASSERT_TRUE(dlclose(handle_) == 0);
        handle_ = dlopen((std::string(std::getenv("OVIX_LIB_DIR")) + "/libfakeusb.so.0").c_str(), RTLD_NOW);
        receive_ = reinterpret_cast<ovx_receive_data_fun>(dlsym(handle_, "ovx_int_receive_data"));
        file("rec.txt", text);
        EXPECT_TRUE(receive(0x82).empty()) << text;
    }
    unsetenv("OVIX_STIMULI");
    EXPECT_TRUE(receive(0x82).empty());
}

TEST_F(FakeUsb, LongLinesAndManyNumbersAreCut) {
    std::string many = "in";
    // 16384 numbers of 1FF are followed by 3616 of 02. A last byte of 0xFF shows that the cut
    // falls right after number 16384, and the next read must not return the surplus.
    for (int i = 0; i < 20000; ++i)
        many += i < 16384 ? " 1FF" : " 02";
    // An overlong line without the "in" word has to be skipped whole, so that the read after the
    // first one finds 07.
    std::string long_line(100000, 'x');
    file("rec.txt", many + "\n" + long_line + "\nin 07\n");
    ASSERT_TRUE(init());
    const bytes first = receive(0x82);
    ASSERT_EQ(first.size(), 16384U);
    EXPECT_EQ(first.front(), 0xFF); // low 8 bits of 0x1FF
    EXPECT_EQ(first.back(), 0xFF);
    EXPECT_EQ(receive(0x82), bytes{0x07});
}

TEST_F(FakeUsb, Tir4ModelAnswersAndTakesFirmware) {
    file("rec_tir4", "in 06 1C 00 00 00 00\n");
    ASSERT_TRUE(init());
    send(1, {0x17});
    const bytes conf = receive(0x82);
    ASSERT_GE(conf.size(), 3U);
    EXPECT_EQ(conf[1], 0x40);
    send(1, {0x1D});
    // The first byte is the reply's length, here 7. The fourth is 0 until firmware has been
    // uploaded, and the checksum bytes after it are 0 too.
    EXPECT_EQ(receive(0x82), (bytes{0x07, 0x20, 0x00, 0x00, 0x00, 0x00, 0x01}));
    const std::vector<uint8_t> image{1, 2, 3, 200, 100, 7, 9};
    send(1, {0x1B});
    // The second byte counts the image bytes that follow, so the 7-byte image goes up as blocks of
    // 4 and 3.
    send(1, {0x1C, 4, 1, 2, 3, 200});
    send(1, {0x1C, 3, 100, 7, 9});
    send(1, {0x1D});
    const unsigned ck = ovx_test::camera_checksum(image);
    // The fourth byte is now 1 and the checksum follows, high byte first, taken over both blocks
    // together.
    EXPECT_EQ(receive(0x82), (bytes{0x07, 0x20, 0x00, 0x01, uint8_t(ck >> 8), uint8_t(ck), 0x01}));
    send(1, {0x20});
    send(1, {0x1D});
    EXPECT_EQ(receive(0x82).back(), 0x02);
    // Frames only while the video runs.
    EXPECT_TRUE(receive(0x82).empty());
    // 0x14 with 0x00 starts the video and with 0x01 stops it; the 6 bytes are those of the "in"
    // line.
    send(1, {0x14, 0x00});
    EXPECT_EQ(receive(0x82).size(), 6U);
    send(1, {0x14, 0x01});
    EXPECT_TRUE(receive(0x82).empty());
}

TEST_F(FakeUsb, SmartNav4RepliesOnItsConfigEndpointAndFramesOnItsDataEndpoint) {
    file("recS", "in 03 00 A9 00 00 00 00 00 00 00 00 08\n");
    ASSERT_TRUE(init());
    // The reply to 0x17 is left unread while the video starts, so both a reply and a frame are
    // waiting when 0x86 is read.
    send(2, {0x17});
    send(2, {0x14, 0x00});
    EXPECT_EQ(receive(0x86).size(), 12U); // the frame, not the queued reply
    // The reply has waited on 0x84; its first byte, 0x15, is its length of 21.
    EXPECT_EQ(receive(0x84), (bytes{0x15, 0x40, 0x02, 0x01, 0x02, 0xFF, 0xFF, 0x08, 0x04, 0x00, 0x64,
                                    0x02, 0x80, 0x01, 0xE0, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x02}));
    send(2, {0x1F, 0x20});
    EXPECT_EQ(receive(0x84), (bytes{0x06, 0x20, 0x02, 0x20, 0x00, 0x00}));
}

TEST_F(FakeUsb, MissingStimuliFileFailsDeviceModelInit) {
    // The name ends in 4, so TIR4 is chosen although the file does not exist; it is init that must
    // notice.
    setenv("OVIX_STIMULI", (home_->path() + "/missing_tir4").c_str(), 1);
    EXPECT_FALSE(init());
}

TEST(StimuliParse, WordsNumbersAndLimits) {
    struct parse_case {
        const char* line;
        const char* word;
        bytes expected;
    };
    // Numbers are hexadecimal, with or without 0x, and keep their low 8 bits: ABC becomes 0xBC.
    // Parsing stops at the first thing that is not a number, so "12q 13" yields 0x12 and never
    // reaches 13.
    const parse_case cases[] = {
        {"in 0E 1C", "in", {0x0E, 0x1C}},
        {"  input\t1 0x2f  ABC", "input", {0x01, 0x2F, 0xBC}},
        {"in 12 zz 13", "in", {0x12}},
        {"in 12q 13", "in", {0x12}},
        {"incoming_packet 01", "incoming", {0x01}},
        {"", "", {}},
        {"out 01", "out", {0x01}},
    };
    for (const auto& c : cases) {
        ovx::replay::parsed_line p;
        uint8_t out[4] = {};
        ovx::replay::parse_line(c.line, std::strlen(c.line), p, out, 4);
        EXPECT_STREQ(p.word.data(), c.word) << c.line;
        EXPECT_EQ(bytes(out, out + p.count), c.expected) << c.line;
    }
    ovx::replay::parsed_line p;
    uint8_t two[2];
    // The length is passed separately, and count stops at the capacity of 2 although four numbers
    // are given.
    ovx::replay::parse_line("in 1 2 3 4", 10, p, two, 2);
    EXPECT_EQ(p.count, 2U);
}

} // namespace
