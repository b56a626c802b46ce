// Helpers for the blob extraction tests: bitmaps drawn as text, frames with room for any number
// of blobs, decoded-style stripes, and a view of what the module logged.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "common/utils/utils.h"
#include "core/blobs/image.h"
#include "core/capture/cal.h"

namespace blobs_test {

// A bitmap written as lines of text: '.' is dark, '#' is 200, a digit d is the grey value d.
struct ArtImage {
    std::vector<uint8_t> pixels;
    image_t img{};

    explicit ArtImage(std::initializer_list<const char*> lines)
        : ArtImage(std::vector<const char*>(lines)) {}
    explicit ArtImage(const std::vector<const char*>& lines) {
        const int w = static_cast<int>(std::string(lines.front()).size());
        for (const char* line : lines) {
            const std::string row(line);
            EXPECT_EQ(static_cast<int>(row.size()), w) << "ragged art";
            for (char c : row)
                pixels.push_back(c == '.' ? 0 : c == '#' ? 200 : static_cast<uint8_t>(c - '0'));
        }
        img = image_t{w, static_cast<int>(lines.size()), pixels.data(), 1.0f};
    }
};

// A frame's blob list with room for `room` blobs, pre-filled with a marker so that untouched
// entries are recognised.
struct Blobs {
    std::vector<blob_type> storage;
    bloblist_type list{};

    explicit Blobs(size_t room = 3) : storage(room, blob_type{-999.0f, -999.0f, 12345u}) {
        list.blobs = storage.data();
        list.num_blobs = 77;
    }
    const blob_type& operator[](size_t i) const { return storage.at(i); }
    unsigned count() const { return list.num_blobs; }
};

// A stripe of unit-weight pixels, as the TrackIR decoder hands them over.
inline stripe_t unit_stripe(uint32_t line, uint32_t x1, uint32_t x2) {
    const uint32_t n = x2 - x1;
    return stripe_t{line, x1, x2, n * (n + 1) / 2, n + 1, n + 1};
}

inline void add(uint32_t line, uint32_t x1, uint32_t x2, image_t& img) {
    stripe_t s = unit_stripe(line, x1, x2);
    ASSERT_TRUE(ovx_int_add_stripe(&s, &img));
}

// Whatever the process log received after construction: the log file when there is one,
// standard error otherwise.
class LogTail {
  public:
    LogTail() {
        ovx_int_log_message("-- log tail starts --\n");
        const char* name = ovx_int_get_logfile_name();
        if (name != nullptr) {
            file_ = name;
            std::ifstream in(file_, std::ios::binary | std::ios::ate);
            start_ = in ? static_cast<std::streamoff>(in.tellg()) : 0;
        } else {
            testing::internal::CaptureStderr();
            capturing_ = true;
        }
    }
    ~LogTail() {
        if (capturing_)
            testing::internal::GetCapturedStderr();
    }
    LogTail(const LogTail&) = delete;
    LogTail& operator=(const LogTail&) = delete;

    std::string text() {
        if (capturing_) {
            captured_ += testing::internal::GetCapturedStderr();
            testing::internal::CaptureStderr();
            return captured_;
        }
        std::ifstream in(file_, std::ios::binary);
        in.seekg(start_);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    int count(const std::string& needle) {
        const std::string t = text();
        int n = 0;
        for (size_t pos = t.find(needle); pos != std::string::npos; pos = t.find(needle, pos + 1))
            ++n;
        return n;
    }

  private:
    std::string file_;
    std::streamoff start_ = 0;
    bool capturing_ = false;
    std::string captured_;
};

// Prepares the module for a width before each test and returns it to unprepared afterwards, so
// that every test starts from a clean process-wide state.
class BlobModule : public testing::Test {
  protected:
    void prepare(int w, int h) { ovx_int_prepare_for_processing(w, h); }
    void TearDown() override {
        // Ends any frame a failing test left open, then forgets the line buffers.
        image_t none{1, 1, nullptr, 1.0f};
        Blobs sink(0);
        ovx_int_stripes_to_blobs(0, &sink.list, 0, 0, &none);
        ovx_int_cleanup_after_processing();
    }
};

} // namespace blobs_test
