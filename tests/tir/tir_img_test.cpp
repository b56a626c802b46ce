// The frame decoder on hand-made transfers: what stripes it hands to blob extraction, where it
// sees frames end, what it logs and skips, and that corrupt packets stay inside their bounds.
// Blob extraction is replaced by a recorder here (the test program's definitions win).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <ostream>
#include <string>

#include <deque>
#include <vector>

#include "core/blobs/image.h"
#include "drivers/tir/tir_img.h"
#include "drivers/tir/tir_state.h"
#include "drivers/tir/tir_transport.h"
#include "tests/tir/transcript.h"
#include "testing/support/temp_home.h"

namespace {

struct recorded {
    std::vector<stripe_t> stripes;
    int frames = 0;
};
recorded rec;

std::deque<std::vector<uint8_t>> transfers;
bool receive_fails = false;
int receives = 0;

bool fake_receive(int /*ep*/, unsigned char* data, size_t size, size_t* transferred, long /*timeout*/) {
    ++receives;
    if (receive_fails)
        return false;
    *transferred = 0;
    if (transfers.empty())
        return true;
    const auto& t = transfers.front();
    const size_t n = std::min(size, t.size());
    std::copy_n(t.begin(), n, data);
    *transferred = n;
    transfers.pop_front();
    return true;
}

} // namespace

extern "C" {
__attribute__((visibility("default"))) bool ovx_int_add_stripe(stripe_t* stripe, image_t* /*img*/) {
    rec.stripes.push_back(*stripe);
    return true;
}
__attribute__((visibility("default"))) int ovx_int_stripes_to_blobs(int, bloblist_type* blt, int, int, image_t*) {
    ++rec.frames;
    blt->num_blobs = 0;
    return 0;
}
}

// Found by lookup for the global stripe_t.
static bool operator==(const stripe_t& a, const stripe_t& b) {
    return a.vline == b.vline && a.hstart == b.hstart && a.hstop == b.hstop && a.sum_x == b.sum_x && a.sum == b.sum &&
           a.points == b.points;
}

namespace {

stripe_t plain(uint32_t line, uint32_t first, uint32_t last) {
    const uint32_t n = last - first;
    return {line, first, last, n * (n + 1) / 2, n + 1, n + 1};
}

class TirImg : public ::testing::Test {
  protected:
    void SetUp() override {
        ovx::tir::reset_decoder();
        rec = recorded{};
        transfers.clear();
        receive_fails = false;
        receives = 0;
        ovx_int_receive_data = fake_receive;
        ovx_test::clear_transcript();
    }
    void TearDown() override { ovx_int_receive_data = nullptr; }

    void use(dev_found model, int w, int h, float hf) {
        info_ = tir_info{static_cast<unsigned>(w), static_cast<unsigned>(h), hf, model};
        img_ = image_t{w, h, nullptr, hf};
        ovx::tir::set_decoder_target(model, &img_);
    }
    // Decodes one buffer directly; answers the frame ends seen.
    int decode(const std::vector<uint8_t>& data) {
        size_t ptr = 0;
        int ends = 0;
        while (ptr < data.size())
            if (ovx::tir::process_packet(data.data(), &ptr, data.size()))
                ++ends;
        EXPECT_EQ(ptr, data.size());
        return ends;
    }
    int read() {
        blob_type blobs[3];
        bloblist_type bl{3, blobs};
        return ovx_int_read_blobs_tir(&bl, 1, 1000, &img_, &info_);
    }

    tir_info info_{};
    image_t img_{};
};

std::vector<uint8_t> tir5_packet(uint8_t format, const std::vector<uint8_t>& records, uint8_t xor_to = 0xAA) {
    std::vector<uint8_t> p{0x07, 0x10, format, 0};
    p[3] = static_cast<uint8_t>(xor_to ^ p[0] ^ p[1] ^ p[2]);
    p.insert(p.end(), records.begin(), records.end());
    const auto len = static_cast<uint32_t>(records.size());
    p.insert(p.end(), {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)});
    return p;
}

std::vector<uint8_t> sn4_packet(uint8_t buttons, uint8_t kind, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> p{buttons, kind, 0, 0, 0, 0, 0, 1};
    uint8_t x = 0;
    for (uint8_t b : p)
        x ^= b;
    p[2] = static_cast<uint8_t>(0xAA ^ x);
    if (kind == 0x04)
        p.insert(p.end(), 4, uint8_t{0});
    p.insert(p.end(), body.begin(), body.end());
    const auto len = static_cast<uint32_t>(p.size());
    p.insert(p.end(), {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)});
    return p;
}

TEST_F(TirImg, Tir4PacketGivesStripesAndEndsAtZeroRecord) {
    use(TIR4, 400, 300, 2.0F);
    EXPECT_EQ(decode({0x0E, 0x1C, 0x05, 0x10, 0x14, 0x00, 0x06, 0x10, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00}), 1);
    EXPECT_EQ(rec.stripes, (std::vector<stripe_t>{plain(5, 16, 20), plain(6, 16, 21)}));
}

TEST_F(TirImg, Tir4HighBitsOfLineAndX) {
    use(TIR4, 400, 300, 2.0F);
    // 0xE0: line bit 8 (0x20), first x bit 8 (0x80), last x bit 8 (0x40); 0x78: line bit 8, first x
    // bit 9, last x bits 8 and 9.
    decode({0x0A, 0x1C, 0x02, 0x03, 0x05, 0xE0, 0x02, 0x03, 0x05, 0x78});
    ASSERT_EQ(rec.stripes.size(), 2U);
    EXPECT_EQ(rec.stripes[0].vline, 0x102U);
    EXPECT_EQ(rec.stripes[0].hstart, 0x103U);
    EXPECT_EQ(rec.stripes[0].hstop, 0x105U);
    EXPECT_EQ(rec.stripes[1].hstart, 0x203U);
    EXPECT_EQ(rec.stripes[1].hstop, 0x305U);
}

TEST_F(TirImg, Tir2LineDropStartsNextFrameWithThatRecord) {
    use(TIR2, 256, 256, 1.0F);
    const std::vector<uint8_t> data{0x08, 0x1C, 200, 10, 12, 3, 20, 22};
    size_t ptr = 0;
    EXPECT_TRUE(ovx::tir::process_packet(data.data(), &ptr, data.size()));
    EXPECT_TRUE(ovx_test::logged("Have frame!!!!!!\n"));
    EXPECT_EQ(rec.stripes, (std::vector<stripe_t>{plain(200, 10, 12)}));
    EXPECT_FALSE(ovx::tir::process_packet(data.data(), &ptr, data.size()));
    EXPECT_EQ(rec.stripes.back(), plain(3, 20, 22));
}

TEST_F(TirImg, PaddedSixtyTwoBytePacketSkipsTwoFillerBytes) {
    use(TIR4, 400, 300, 2.0F);
    std::vector<uint8_t> data{0x3E, 0x1C};
    for (int i = 0; i < 15; ++i)
        data.insert(data.end(), {uint8_t(10 + i), 4, 6, 0});
    data.insert(data.end(), {0xEE, 0xEE});               // filler, not a packet
    data.insert(data.end(), {0x06, 0x1C, 0, 0, 0, 0}); // frame end
    EXPECT_EQ(decode(data), 1);
    EXPECT_EQ(rec.stripes.size(), 15U);
    EXPECT_FALSE(ovx_test::logged("ERROR!!! ('EE EE')\n"));
}

TEST_F(TirImg, Tir5RecordsOfBothFormats) {
    use(TIR5, 640, 480, 1.0F);
    // 8-byte: first x 300, line 200, 4 pixels, sum_x 1000, sum 500.
    const uint64_t v = (uint64_t{300} << 54) | (uint64_t{200} << 45) | (uint64_t{4} << 35) | (uint64_t{1000} << 15) | 500;
    std::vector<uint8_t> r8;
    for (int s = 56; s >= 0; s -= 8)
        r8.push_back(uint8_t(v >> s));
    EXPECT_EQ(decode(tir5_packet(0x05, r8)), 1);
    EXPECT_EQ(decode(tir5_packet(0x00, {0x05, 0x10, 0x14, 0x00})), 1);
    EXPECT_EQ(rec.stripes, (std::vector<stripe_t>{{200, 300, 303, 1000, 500, 4}, plain(5, 16, 20)}));
}

struct bad_tir5_case {
    const char* name;
    std::vector<uint8_t> packet;
    const char* log;
};

TEST_F(TirImg, DamagedTir5PacketsAreSkippedWithoutFrame) {
    use(TIR5, 640, 480, 1.0F);
    auto wrong_len = tir5_packet(0x00, {0x05, 0x10, 0x14, 0x00});
    wrong_len.back() = 9;
    const std::vector<bad_tir5_case> cases{
        {"xor AB", tir5_packet(0x00, {0x05, 0x10, 0x14, 0x00}, 0xAB), "Bad packet header!\n"},
        {"length", wrong_len, "Bad packet size! 9 x 4\n"},
        {"three bytes", {0x01, 0x10, 0x00}, "Bad packet header!\n"},
    };
    for (const auto& c : cases) {
        ovx_test::clear_transcript();
        rec = recorded{};
        EXPECT_EQ(decode(c.packet), 0) << c.name;
        EXPECT_TRUE(rec.stripes.empty()) << c.name;
        EXPECT_TRUE(ovx_test::logged(c.log)) << c.name;
    }
}

TEST_F(TirImg, Sn4StripeRecordBits) {
    use(SMARTNAV4, 640, 480, 2.0F);
    // 0xC4: line bit 8, first and last x bit 10; 0x1B: first and last x bits 8 and 9; 0x20 puts
    // the line at 513, below the image.
    EXPECT_EQ(decode(sn4_packet(3, 0x00, {0x10, 0x20, 0x30, 0x00, 0x01, 0x02, 0x03, 0xC4, 0x01, 0x02, 0x03, 0x1B,
                                          0x01, 0x02, 0x03, 0x20})),
              1);
    EXPECT_EQ(rec.stripes, (std::vector<stripe_t>{plain(0x10, 0x20, 0x30), plain(0x101, 0x402, 0x403),
                                                  plain(0x01, 0x302, 0x303)}));
}

std::vector<uint8_t> tir5_record(uint32_t first, uint32_t line, uint32_t pixels, uint32_t sum_x, uint32_t sum) {
    const uint64_t v = (uint64_t{first} << 54) | (uint64_t{line} << 45) | (uint64_t{pixels} << 35) |
                       (uint64_t{sum_x} << 15) | sum;
    std::vector<uint8_t> r;
    for (int shift = 56; shift >= 0; shift -= 8)
        r.push_back(uint8_t(v >> shift));
    return r;
}

struct high_bits_case {
    const char* name;
    dev_found model;
    std::vector<uint8_t> packet;
    std::vector<stripe_t> stripes; // what reaches blob extraction
    const char* log;               // a line the frame must log, or null
};

void PrintTo(const high_bits_case& c, std::ostream* os) { *os << c.name; }

class TirImgHighBits : public TirImg, public ::testing::WithParamInterface<high_bits_case> {};

// Every bit above the low byte of line and x, in the lower half and right edge of each image
// (TIR5 640 x 480; SmartNav 4 640 x 480 at 2 x units per pixel, so x up to 1279).
TEST_P(TirImgHighBits, DecodeToTheirPlace) {
    const auto& c = GetParam();
    if (c.model == TIR5)
        use(TIR5, 640, 480, 1.0F);
    else
        use(SMARTNAV4, 640, 480, 2.0F);
    EXPECT_EQ(decode(c.packet), 1);
    EXPECT_EQ(rec.stripes, c.stripes);
    if (c.log != nullptr) {
        EXPECT_TRUE(ovx_test::logged(c.log)) << c.log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, TirImgHighBits,
    ::testing::Values(
        high_bits_case{"Tir5LineBit8", TIR5, tir5_packet(0x05, tir5_record(10, 300, 3, 77, 40)),
                       {{300, 10, 12, 77, 40, 3}}, nullptr},
        high_bits_case{"Tir5LastLineLastColumn", TIR5, tir5_packet(0x05, tir5_record(639, 479, 1, 0, 5)),
                       {{479, 639, 639, 0, 5, 1}}, nullptr},
        // A mean offset (sum_x / sum) beyond the stripe's 3 pixels is no real spot.
        high_bits_case{"Tir5WeightedOffsetPastTheStripe", TIR5, tir5_packet(0x05, tir5_record(10, 20, 3, 21, 10)), {},
                       "Dropped 1 corrupt stripes!\n"},
        high_bits_case{"Tir5WideStripeWithLargestSums", TIR5,
                       tir5_packet(0x05, tir5_record(0x201, 0x1AB, 0x3F, 0xFFFFF, 0x7FFF)),
                       {{0x1AB, 0x201, 0x201 + 0x3E, 0xFFFFF, 0x7FFF, 0x3F}}, nullptr},
        high_bits_case{"Tir5PixelCountBit9", TIR5, tir5_packet(0x05, tir5_record(0, 256, 600, 9, 9)),
                       {{256, 0, 599, 9, 9, 600}}, nullptr},
        high_bits_case{"Tir5LineBelowTheImage", TIR5, tir5_packet(0x05, tir5_record(10, 500, 2, 1, 1)), {},
                       "Dropped 1 corrupt stripes!\n"},
        // The TIR5's 4-byte records: line bit 8 (0x20), first x bits 8 and 9 (0x80, 0x10), last
        // x bits 8 and 9 (0x40, 0x08).
        high_bits_case{"Tir5ShortRecordHighBits", TIR5,
                       tir5_packet(0x00, {0x2C, 0x10, 0x14, 0x20, 0x2C, 0x7F, 0x7F, 0x38, 0x2D, 0x01, 0x05, 0xE0}),
                       {plain(300, 0x10, 0x14), plain(300, 639, 639), plain(301, 0x101, 0x105)}, nullptr},
        // SmartNav 4 x above 1006: first x 1008 (bits 8 and 9: 0x02, 0x10), last x 1279 (bit 10:
        // 0x40), line 300 (bit 8: 0x04).
        high_bits_case{"Sn4XAbove1006", SMARTNAV4, sn4_packet(3, 0x00, {0x2C, 0xF0, 0xFF, 0x56}),
                       {plain(300, 1008, 1279)}, nullptr},
        // Line bit 9 (0x20) puts the line at 517: below the image, so dropped, not folded onto 5.
        high_bits_case{"Sn4LineBit9IsBelowTheImage", SMARTNAV4, sn4_packet(3, 0x00, {0x05, 0x10, 0x14, 0x20}), {},
                       "Dropped 1 corrupt stripes!\n"},
        high_bits_case{"Sn4LastLine", SMARTNAV4, sn4_packet(3, 0x00, {0xDF, 0x00, 0x01, 0x04}),
                       {plain(479, 0, 1)}, nullptr},
        // Grey-level records: flag 0x01 is x bit 8, 0x02 x bit 9, 0x04 line bit 8.
        high_bits_case{"Sn4GreyXBit8", SMARTNAV4, sn4_packet(3, 0x04, {0x10, 50, 0x01, 10, 20, 0x00}),
                       {{50, 0x110, 0x111, 50, 30, 2}}, nullptr},
        high_bits_case{"Sn4GreyXBit9", SMARTNAV4, sn4_packet(3, 0x04, {0x10, 50, 0x02, 10, 0x00}),
                       {{50, 0x210, 0x210, 10, 10, 1}}, nullptr},
        high_bits_case{"Sn4GreyLineBit8", SMARTNAV4, sn4_packet(3, 0x04, {0x10, 0x2C, 0x04, 7, 0x00}),
                       {{300, 0x10, 0x10, 7, 7, 1}}, nullptr},
        high_bits_case{"Sn4GreyAllFlags", SMARTNAV4, sn4_packet(3, 0x04, {0xFE, 0xDF, 0x07, 3, 4, 0x00}),
                       {{479, 0x3FE, 0x3FF, 11, 7, 2}}, nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(TirImg, Sn4GreyRecordWeighsByValueAndOffset) {
    use(SMARTNAV4, 640, 480, 2.0F);
    EXPECT_EQ(decode(sn4_packet(3, 0x04, {100, 50, 0x00, 10, 20, 0x00})), 1);
    EXPECT_EQ(rec.stripes, (std::vector<stripe_t>{{50, 100, 101, 50, 30, 2}}));
}

TEST_F(TirImg, Sn4GreyRecordWithoutClosingZeroIsNotAdded) {
    use(SMARTNAV4, 640, 480, 2.0F);
    EXPECT_EQ(decode(sn4_packet(3, 0x04, {100, 50, 0x00, 10, 20, 0x00, 100, 51, 0x00, 7, 7, 7})), 1);
    EXPECT_EQ(rec.stripes.size(), 1U);
}

TEST_F(TirImg, Sn4ButtonChangeWritesOneEvent) {
    ovx_test::TempHome home;
    const std::string pipe = home.config_dir() + "/ovx_sn4.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    use(SMARTNAV4, 640, 480, 2.0F);
    testing::internal::CaptureStdout();
    decode(sn4_packet(0, 0x00, {}));
    decode(sn4_packet(1, 0x00, {}));
    decode(sn4_packet(1, 0x00, {}));
    testing::internal::GetCapturedStdout();
    std::array<uint8_t, 64> got{};
    ASSERT_EQ(::read(reader, got.data(), got.size()), 24); // 3 -> 0 and 0 -> 1, nothing for 1 -> 1
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[12], 1);
    EXPECT_EQ(got[13] | got[14] | got[15], 0);
    close(reader);
    close(ovx::tir::camera().sn4_pipe);
    ovx::tir::camera().sn4_pipe = -1;
}

TEST_F(TirImg, UnknownKindDropsRestOfTransfer) {
    use(TIR4, 400, 300, 2.0F);
    EXPECT_EQ(decode({0x06, 0x33, 0x0E, 0x1C, 0x05, 0x10, 0x14, 0x00}), 0);
    EXPECT_TRUE(ovx_test::logged("ERROR!!! ('06 33')\n"));
    EXPECT_TRUE(rec.stripes.empty());
}

TEST_F(TirImg, RepliesAreSkipped) {
    use(TIR4, 400, 300, 2.0F);
    EXPECT_EQ(decode({0x07, 0x20, 0, 1, 2, 3, 4, 0x06, 0x1C, 0, 0, 0, 0}), 1);
    EXPECT_TRUE(rec.stripes.empty());
}

// Corrupt sizes: a packet that claims to extend past its transfer, packets that claim less
// than their header, and stripes outside the image never reach blob extraction and never stall.
TEST_F(TirImg, CorruptSizesAndFieldsStayInBounds) {
    use(TIR4, 400, 300, 2.0F);
    EXPECT_EQ(decode({0xFF, 0x1C, 0x05, 0x10, 0x14, 0x00}), 0);
    EXPECT_TRUE(rec.stripes.empty());
    EXPECT_EQ(decode({0x00, 0x1C, 0x00, 0x20, 0x01, 0x40, 0x00, 0x10, 0x01}), 0);
    // Line 299 fits, line 300 and x 800 do not; an inverted range neither.
    decode({0x12, 0x1C, 0x2B, 0x00, 0x01, 0x20, 0x2B, 0x20, 0x20, 0xF8, 0x2B, 0x05, 0x03, 0x20, 0x2C, 0x00, 0x01,
            0x20});
    EXPECT_EQ(rec.stripes, (std::vector<stripe_t>{plain(299, 0, 1)}));
}

TEST_F(TirImg, ReadContinuesAcrossCallsAndTransfers) {
    use(TIR4, 400, 300, 2.0F);
    // Two frames in one transfer, the second completed by the next call without a receive.
    transfers.push_back({0x0A, 0x1C, 0x05, 0x10, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x1C, 0, 0, 0, 0});
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(receives, 1);
    EXPECT_EQ(rec.frames, 2);
}

TEST_F(TirImg, TimeOutReturnsWithoutFrameAndKeepsPartialFrame) {
    use(TIR4, 400, 300, 2.0F);
    transfers.push_back({0x06, 0x1C, 0x05, 0x10, 0x14, 0x00});
    EXPECT_EQ(read(), ovx::tir::read_no_frame); // one stripe, then silence
    EXPECT_EQ(rec.frames, 0);
    transfers.push_back({0x06, 0x1C, 0x06, 0x10, 0x15, 0x00, 0x06, 0x1C, 0, 0, 0, 0});
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(rec.frames, 1);
    EXPECT_EQ(rec.stripes, (std::vector<stripe_t>{plain(5, 16, 20), plain(6, 16, 21)}));
}

TEST_F(TirImg, EndlessNonFrameDataDoesNotHoldTheRead) {
    use(TIR4, 400, 300, 2.0F);
    for (int i = 0; i < ovx::tir::max_transfers_per_read + 5; ++i)
        transfers.push_back({0x07, 0x20, 0, 1, 2, 3, 4});
    EXPECT_EQ(read(), ovx::tir::read_no_frame);
    EXPECT_EQ(receives, ovx::tir::max_transfers_per_read);
}

TEST_F(TirImg, ReceiveErrorEndsReadWithMinusOne) {
    use(TIR4, 400, 300, 2.0F);
    receive_fails = true;
    EXPECT_EQ(read(), -1);
    EXPECT_TRUE(ovx_test::logged("Problem reading data from USB!\n"));
}

} // namespace
