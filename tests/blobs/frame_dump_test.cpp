// Debug letter p: blob centres are logged and every frame with a bitmap is written to
// "f%04d.data" in the current directory. Runs in a process of its own with OVIX_DBG=p, since the
// debug state is decided once per process, at the first preparation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/support/temp_home.h"
#include "tests/blobs/blob_test_support.h"

namespace blobs_test {
namespace {

class FrameDump : public BlobModule {
  protected:
    void SetUp() override {
        // CTest sets it; this keeps a direct run of the program working. It has to be in place
        // before the first preparation of the process.
        setenv("OVIX_DBG", "p", 0);
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(home_.path());
    }
    void TearDown() override {
        BlobModule::TearDown();
        std::filesystem::current_path(old_dir_);
    }
    ovx_test::TempHome home_;
    std::filesystem::path old_dir_;
};

TEST_F(FrameDump, WritesEachFramesPreviewAndLogsTheCentres) {
    LogCapture log;
    ArtImage first({"....", ".#..", "...."});
    prepare(first.img.w, first.img.h);
    ovx_int_to_stripes(&first.img);
    Blobs blobs;
    ASSERT_EQ(ovx_int_stripes_to_blobs(3, &blobs.list, 1, 10, &first.img), 0);
    ASSERT_EQ(blobs.count(), 1u) << "dumping must not cost the frame its blobs";
    EXPECT_EQ(log.count("PT: 0.5 0\n"), 1) << log.text();
    EXPECT_EQ(log.count("f0000.data\n"), 1) << log.text();
    // The dump holds the bitmap as it was after drawing: the pixel became the (size 0) cross.
    EXPECT_EQ(ovx_test::read_file("f0000.data"), std::string("\0\0\0\0\0\xff\0\0\0\0\0\0", 12));

    // The counter runs on; an unwritable file is skipped silently and the next name is used.
    std::filesystem::create_directory("f0001.data");
    ArtImage second({"#...", "....", "...."});
    ovx_int_to_stripes(&second.img);
    ASSERT_EQ(ovx_int_stripes_to_blobs(3, &blobs.list, 1, 10, &second.img), 0);
    EXPECT_EQ(blobs.count(), 1u);
    EXPECT_EQ(log.count("f0001.data\n"), 1) << log.text();

    ovx_int_to_stripes(&second.img);
    ovx_int_stripes_to_blobs(3, &blobs.list, 1, 10, &second.img);
    EXPECT_TRUE(std::filesystem::exists("f0002.data"));
}

TEST_F(FrameDump, NoBitmapNoDump) {
    LogCapture log;
    image_t img{8, 8, nullptr, 1.0f};
    prepare(8, 8);
    add(2, 1, 2, img);
    Blobs blobs;
    ovx_int_stripes_to_blobs(3, &blobs.list, 1, 10, &img);
    EXPECT_EQ(blobs.count(), 1u);
    EXPECT_EQ(log.count(".data"), 0) << log.text();
    EXPECT_EQ(log.count("PT: "), 1) << log.text();
}

} // namespace
} // namespace blobs_test
