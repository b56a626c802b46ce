// Firmware files: lookup, decompression, checksum and upload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/tir/tir_cameras.h"
#include "drivers/tir/tir_firmware.h"
#include "drivers/tir/tir_hw.h"
#include "tests/tir/firmware_files.h"
#include "tests/tir/tir_fixture.h"

namespace {

using namespace ovx::tir;
using ovx_test::logged;
using strings = std::vector<std::string>;

// Follows a firmware image from file lookup through decompression and checksum to the packets sent
// to the camera double. Lookup returns a C string that the caller must release with free, so the
// tests hold it in owned. File tests place images in the temporary home and compare what
// load_firmware yields with the bytes written. Upload tests skip the file and fill firmware_t by
// hand; they need prepare() first, to open the device and set the camera state, and finish()
// afterwards.
struct free_deleter {
    void operator()(char* p) const { std::free(p); }
};
using owned = std::unique_ptr<char, free_deleter>;

class TirFirmwareTest : public ovx_test::TirFixture {
  protected:
    // For tests that write a file install_firmware would not produce, such as a damaged one, at
    // the place where the lookup expects the user's copy.
    std::string user_copy(const std::string& file) const { return home_->config_dir() + "/tir_firmware/" + file; }
};

TEST(TirFirmwareChecksum, KnownValues) {
    const std::string abc = "abc";
    EXPECT_EQ(firmware_checksum(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()), 0x0766U);
    // Length 0 gives 0 and must not touch the pointer, which is null here.
    EXPECT_EQ(firmware_checksum(nullptr, 0), 0U);
    const auto image = ovx_test::random_image(4096, 7);
    EXPECT_EQ(firmware_checksum(image.data(), image.size()), ovx_test::camera_checksum(image));
}

struct FileCase {
    dev_found model;
    const char* file;
};

class TirFirmwareFileTest : public TirFirmwareTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(TirFirmwareFileTest, UserCopyIsFound) {
    ovx_test::install_firmware(home_->config_dir(), GetParam().file, 10);
    owned path(ovx_int_find_firmware(GetParam().model));
    ASSERT_NE(path, nullptr);
    EXPECT_NE(std::string(path.get()).find(std::string("/tir_firmware/") + GetParam().file), std::string::npos)
        << path.get();
}

TEST_P(TirFirmwareFileTest, MissingFileIsNone) {
    EXPECT_EQ(owned(ovx_int_find_firmware(GetParam().model)), nullptr);
    // A known model whose file is absent has to stay distinguishable from an unknown model, which
    // does log this line.
    EXPECT_FALSE(logged("Unknown device!\n"));
}

INSTANTIATE_TEST_SUITE_P(Models, TirFirmwareFileTest,
                         ::testing::Values(FileCase{TIR4, "tir4.fw.gz"}, FileCase{TIR5, "tir5.fw.gz"},
                                           FileCase{TIR5V2, "tir5v2.fw.gz"}, FileCase{SMARTNAV4, "sn4.fw.gz"}));

TEST_F(TirFirmwareTest, UserCopyIsPreferredToThePackagedOne) {
    // With this prefix the packaged file is sought at inst/bin/../share/ovix, which is
    // inst/share/ovix. The system resolves the ".." only if inst/bin exists.
    const std::string prefix = home_->path() + "/inst/bin";
    std::filesystem::create_directories(prefix); // the path goes through <prefix>/..
    home_->write_config("PREFIX = \"" + prefix + "\"\n[Global]\nInput = \"TrackIR\"\n[TrackIR]\n");
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    ovx_test::write_gzip(home_->path() + "/inst/share/ovix/tir4.fw.gz", ovx_test::random_image(10));
    owned packaged(ovx_int_find_firmware(TIR4));
    ASSERT_NE(packaged, nullptr);
    EXPECT_NE(std::string(packaged.get()).find("/share/ovix/tir4.fw.gz"), std::string::npos) << packaged.get();
    // The packaged file stays in place, so the second lookup has both copies to choose from.
    ovx_test::install_firmware(home_->config_dir(), "tir4.fw.gz", 10);
    owned user(ovx_int_find_firmware(TIR4));
    ASSERT_NE(user, nullptr);
    EXPECT_NE(std::string(user.get()).find("/.config/ovix/"), std::string::npos) << user.get();
}

TEST_F(TirFirmwareTest, ModelsWithoutFirmwareGetNoneSilently) {
    for (dev_found model : {TIR2, TIR3, SMARTNAV3})
        EXPECT_EQ(owned(ovx_int_find_firmware(model)), nullptr);
    EXPECT_FALSE(logged("Unknown device!\n"));
}

TEST_F(TirFirmwareTest, UnknownValuesAreLogged) {
    // The last value is TIR4 with the NOT_PERMITTED offset added; it must not be taken for a plain
    // TIR4.
    for (int value : {static_cast<int>(NOT_TIR), 99, TIR4 + NOT_PERMITTED}) {
        ovx_test::clear_transcript();
        EXPECT_EQ(owned(ovx_int_find_firmware(static_cast<dev_found>(value))), nullptr);
        EXPECT_TRUE(logged("Unknown device!\n")) << value;
    }
}

class TirFirmwareSizeTest : public TirFirmwareTest, public ::testing::WithParamInterface<size_t> {};

// The image grows in steps of 50000 bytes; sizes around the steps catch a lost or doubled step.
TEST_P(TirFirmwareSizeTest, ImageIsReadWhole) {
    const auto image = ovx_test::install_firmware(home_->config_dir(), "tir4.fw.gz", GetParam(), 3);
    firmware_t fw;
    ASSERT_TRUE(load_firmware(TIR4, &fw));
    // Has to stop the test on a mismatch, since the comparison below reads image.size() bytes from
    // fw.firmware and would run past a shorter buffer.
    ASSERT_EQ(fw.size, image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), fw.firmware.begin()));
    EXPECT_EQ(fw.cksum, ovx_test::camera_checksum(image));
    char line[64];
    std::snprintf(line, sizeof line, "Size: %zu  Cksum: %04X\n", image.size(), fw.cksum);
    EXPECT_TRUE(logged(line)) << line;
}

// 0 shows that an empty image still loads. 49999 to 50001 surround the first step, 100000 ends
// exactly on the second, and 250123 is five full steps plus 123 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, TirFirmwareSizeTest,
                         ::testing::Values(0, 1, 49999, 50000, 50001, 100000, 120000, 250123));

TEST_F(TirFirmwareTest, MissingFileNamesTheFileLookedFor) {
    firmware_t fw;
    EXPECT_FALSE(load_firmware(SMARTNAV4, &fw));
    EXPECT_TRUE(logged("Loading firmware 'sn4.fw.gz'\n"));
    // With no path found, the message can only carry the bare file name.
    EXPECT_TRUE(logged("Couldn't open firmware (sn4.fw.gz)!\n"));
}

TEST_F(TirFirmwareTest, DamagedFileFails) {
    // Random bytes hardly compress, so the file is far longer than the 400 bytes the damage
    // reaches into. The gzip magic at its start survives, so the failure comes from decompression
    // and not from the check for plain files.
    auto image = ovx_test::random_image(20000, 5);
    const std::string path = user_copy("tir4.fw.gz");
    ovx_test::write_gzip(path, image);
    // Corrupt the compressed stream after the gzip header.
    std::string bytes = ovx_test::read_file(path);
    for (size_t i = 20; i < bytes.size() && i < 400; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    ovx_test::write_file(path, bytes);
    firmware_t fw;
    EXPECT_FALSE(load_firmware(TIR4, &fw));
    bool reported = false;
    // Compares only the start of the line, because the path in it changes with the temporary home.
    for (const auto& line : ovx_test::log_lines())
        reported = reported || line.rfind("Error reading firmware (", 0) == 0;
    EXPECT_TRUE(reported);
}

// zlib reads a file without a gzip header as it is; the image would go to the FPGA raw.
TEST_F(TirFirmwareTest, PlainFileIsRefused) {
    const auto image = ovx_test::random_image(3000, 6);
    const std::string path = user_copy("tir4.fw.gz");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ovx_test::write_file(path, std::string(image.begin(), image.end()));
    firmware_t fw;
    EXPECT_FALSE(load_firmware(TIR4, &fw));
    // The raw bytes must not be left in the result, where a caller could still upload them.
    EXPECT_EQ(fw.size, 0U);
    bool reported = false;
    for (const auto& line : ovx_test::log_lines())
        reported = reported || (line.rfind("Firmware (", 0) == 0 &&
                                line.find("tir_firmware/tir4.fw.gz) is not gzip-compressed; copy the vendor's "
                                          "tir4.fw.gz again!\n") != std::string::npos);
    EXPECT_TRUE(reported);
}

// 130 bytes split into 60, 60 and 10. Each chunk gets two bytes in front, 1C and its length, which
// gives packets of 62, 62 and 12 after the one-byte 1B that starts the FPGA. 3C is 60 and 0A is
// 10.
TEST_F(TirFirmwareTest, ImageOf130BytesIsUploadedIn60ByteChunks) {
    prepare(TIR4, &tir4);
    firmware_t fw;
    fw.firmware = ovx_test::random_image(130, 9);
    fw.size = 130;
    EXPECT_TRUE(upload_firmware(fw));
    ASSERT_EQ(fakeusb_out_count(), 4U);
    std::vector<size_t> lengths;
    for (size_t i = 0; i < 4; ++i)
        lengths.push_back(fakeusb_out_packet(i, nullptr, nullptr, 0));
    EXPECT_EQ(lengths, (std::vector<size_t>{1, 62, 62, 12}));
    const auto sent = ovx_test::commands();
    EXPECT_EQ(sent[0], "1B");
    EXPECT_EQ(sent[1].substr(0, 5), "1C 3C");
    EXPECT_EQ(sent[3].substr(0, 5), "1C 0A");
    // The double joins the chunks again, so a lost, repeated or reordered chunk would show here.
    EXPECT_EQ(camera_->uploaded(), fw.firmware);
    EXPECT_TRUE(logged("Firmware uploaded!\n"));
    finish();
}

TEST_F(TirFirmwareTest, UploadStopsWhenFpgaInitFails) {
    prepare(TIR4, &tir4);
    firmware_t fw;
    fw.firmware = ovx_test::random_image(100);
    fw.size = 100;
    // Transfer 0 is the FPGA start itself. It fails, so no packet is recorded and no chunk may
    // follow.
    fakeusb_fail_out(0, -1, 0);
    EXPECT_FALSE(upload_firmware(fw));
    EXPECT_TRUE(logged("Couldn't init fpga!\n"));
    EXPECT_EQ(fakeusb_out_count(), 0U);
    finish();
}

TEST_F(TirFirmwareTest, UploadStopsAtAFailedChunk) {
    prepare(TIR4, &tir4);
    firmware_t fw;
    fw.firmware = ovx_test::random_image(300);
    fw.size = 300;
    // Counting from 0, transfer 2 is the second chunk. The FPGA start and the first chunk are
    // recorded, and the rest of the five chunks that 300 bytes need must not be sent.
    fakeusb_fail_out(2, -1, 0);
    EXPECT_FALSE(upload_firmware(fw));
    EXPECT_TRUE(logged("Couldn't send data!\n"));
    EXPECT_EQ(fakeusb_out_count(), 2U);
    finish();
}

} // namespace
