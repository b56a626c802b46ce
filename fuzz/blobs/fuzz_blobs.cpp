// Blob extraction on arbitrary frames, in both ways a driver feeds it.
//
// First byte, bit 0 clear: a bitmap. Its width, height and threshold come from the next bytes,
// the pixels from the rest (darker than the threshold counts as dark). When the line buffers
// were prepared for this width, the blobs must be exactly the 8-connected regions of lit
// pixels, which a flood fill here computes independently: same count, same sizes, and centres
// that agree with the weighted means.
//
// Bit 0 set: a stream of arbitrary stripes, as a corrupt camera stream decodes, cut into frames,
// against an image of arbitrary size and ratio, with or without a preview bitmap. Nothing may
// read or write outside its buffers, and each frame's blobs must respect the requested count
// and size bounds.
//
// Bit 1 keeps the line buffers of the previous input instead of preparing them afresh for this
// width, as a device reopened with another mode would.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/blobs/image.h"
#include "fuzz/support/fuzz_support.h"

namespace {

class Reader {
  public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool empty() const { return i_ >= n_; }
    size_t left() const { return n_ - i_; }
    uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }

  private:
    const uint8_t* d_;
    size_t n_;
    size_t i_ = 0;
};

struct Component {
    long points = 0;
    double sum = 0, sum_x = 0, sum_y = 0;
};

std::vector<Component> flood_fill(const std::vector<uint8_t>& px, int w, int h) {
    std::vector<Component> out;
    std::vector<char> seen(px.size(), 0);
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (px[start] == 0 || seen[start])
            continue;
        Component c;
        stack.assign(1, start);
        seen[start] = 1;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int x = p % w, y = p / w;
            c.points += 1;
            c.sum += px[p];
            c.sum_x += static_cast<double>(px[p]) * x;
            c.sum_y += static_cast<double>(px[p]) * y;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const int q = ny * w + nx;
                    if (px[q] != 0 && !seen[q]) {
                        seen[q] = 1;
                        stack.push_back(q);
                    }
                }
        }
        out.push_back(c);
    }
    return out;
}

int prepared_width = -1;

void prepare(int w, bool keep) {
    if (keep && prepared_width >= 0)
        return;
    ovx_int_cleanup_after_processing();
    ovx_int_prepare_for_processing(w, 0);
    prepared_width = w;
}

void fuzz_bitmap(uint8_t mode, Reader& in) {
    const int w = 1 + in.u16() % 320;
    const int h = 1 + in.byte() % 96;
    const uint8_t threshold = in.byte();
    std::vector<uint8_t> px(static_cast<size_t>(w) * h, 0);
    for (auto& p : px) {
        if (in.empty())
            break;
        const uint8_t v = in.byte();
        p = v >= threshold ? v : 0;
    }
    prepare(w, (mode & 2) != 0);
    const bool exact = prepared_width == w;

    const std::vector<Component> reference = flood_fill(px, w, h);
    std::vector<uint8_t> bitmap = px;
    image_t img{w, h, bitmap.data(), 1.0f};
    std::vector<blob_type> blobs(reference.size() + 1);
    bloblist_type blt{0, blobs.data()};
    const int room = static_cast<int>(blobs.size());
    ovx_int_to_stripes(&img);
    FUZZ_REQUIRE(ovx_int_stripes_to_blobs(room, &blt, 1, INT_MAX, &img) == 0);
    FUZZ_REQUIRE(blt.num_blobs <= blobs.size());
    if (!exact)
        return;

    FUZZ_REQUIRE(blt.num_blobs == reference.size());
    std::vector<bool> used(reference.size(), false);
    for (unsigned i = 0; i < blt.num_blobs; ++i) {
        const blob_type& b = blobs[i];
        bool matched = false;
        for (size_t r = 0; r < reference.size() && !matched; ++r) {
            const Component& c = reference[r];
            if (used[r] || c.points != static_cast<long>(b.score))
                continue;
            const double cx = (w - 1) * 0.5 - c.sum_x / c.sum;
            const double cy = (h - 1) * 0.5 - c.sum_y / c.sum;
            // Single precision sums over at most 320 x 96 pixels of weight up to 255.
            const double tol = 1e-3 * (1 + std::max(w, h));
            if (std::fabs(cx - b.x) <= tol && std::fabs(cy - b.y) <= tol) {
                used[r] = true;
                matched = true;
            }
        }
        FUZZ_REQUIRE(matched);
    }
}

void fuzz_stripes(uint8_t mode, Reader& in) {
    const int w = static_cast<int16_t>(in.u16());
    const int h = static_cast<int16_t>(in.u16());
    static const float ratios[] = {1.0f, 2.0f, 0.5f, 0.0f, -1.0f, NAN, INFINITY, 1e-30f};
    const float ratio = ratios[in.byte() % 8];
    const bool with_bitmap = (mode & 4) != 0 && w > 0 && h > 0 && w <= 1024 && h <= 1024;
    std::vector<uint8_t> bitmap(with_bitmap ? static_cast<size_t>(w) * h : 0, 0);
    prepare(w > 0 && w <= 4096 ? w : 64, (mode & 2) != 0);
    image_t img{w, h, with_bitmap ? bitmap.data() : nullptr, ratio};

    blob_type blobs[8];
    auto end_frame = [&](Reader& r) {
        // A negative count asks for no blobs at all.
        const int num = static_cast<int8_t>(r.byte()) % 9;
        int min_pts = static_cast<int8_t>(r.byte());
        int max_pts = static_cast<int>(r.u16());
        bloblist_type blt{0, blobs};
        FUZZ_REQUIRE(ovx_int_stripes_to_blobs(num, &blt, min_pts, max_pts, &img) == 0);
        FUZZ_REQUIRE(blt.num_blobs <= static_cast<unsigned>(num < 0 ? 0 : num));
        for (unsigned i = 0; i < blt.num_blobs; ++i)
            FUZZ_REQUIRE(static_cast<long>(blobs[i].score) >= min_pts &&
                         static_cast<long>(blobs[i].score) <= max_pts);
    };
    while (in.left() >= 1) {
        const uint8_t op = in.byte();
        if (op == 0xff) {
            end_frame(in);
            continue;
        }
        stripe_t s;
        s.vline = (op & 1) ? in.u32() : in.byte();
        s.hstart = (op & 2) ? in.u32() : in.u16();
        s.hstop = (op & 4) ? in.u32() : s.hstart + in.byte();
        s.sum_x = (op & 8) ? in.u32() : in.u16();
        s.sum = (op & 16) ? in.u32() : in.byte();
        s.points = (op & 32) ? in.u32() : static_cast<uint32_t>(s.hstop - s.hstart + 1);
        FUZZ_REQUIRE(ovx_int_add_stripe(&s, &img));
    }
    end_frame(in);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ovix_fuzz::redirect_log(ovix_fuzz::make_scratch_dir("blobs"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const uint8_t mode = in.byte();
    if (mode & 1)
        fuzz_stripes(mode, in);
    else
        fuzz_bitmap(mode, in);
    ovix_fuzz::trim_log();
    return 0;
}
