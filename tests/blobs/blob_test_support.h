// Helpers for the blob extraction tests: bitmaps drawn as text, frames with room for any number
// of blobs, decoded-style stripes, and a view of what the module logged.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/utils/utils.h"
#include "core/blobs/image.h"
#include "core/capture/cal.h"
#include "testing/support/log_capture.h"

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

// What the module logged; count() tells a message logged once from one logged per line.
using ovx_test::LogCapture;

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
