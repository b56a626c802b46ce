// The TrackIR frame decoder on arbitrary camera traffic.
//
// Byte 0 picks the camera model (the packet formats differ) and whether a preview bitmap is
// drawn into. The rest is a sequence of transfers, each a 2-byte big-endian length and that
// many bytes (at most a receive buffer's worth). Each transfer is decoded from its own exactly
// sized heap copy, so any read past it is caught; every frame end runs blob extraction, whose
// blobs must respect its bounds and have their centres inside the image. The same transfers
// then go through the full read, served by a receive function of ours, which must give the
// same frames with the same blobs: the read only adds the receiving around the decoder.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/blobs/image.h"
#include "drivers/tir/tir_img.h"
#include "drivers/tir/tir_state.h"
#include "drivers/tir/tir_transport.h"
#include "fuzz/support/fuzz_support.h"

std::array<uint8_t, ovx_int_packet_size> ovx_int_packet{};
int ovx_int_data_in_ep = 0x82;

namespace {

unsigned button_events = 0;

struct model_info {
    dev_found model;
    int w;
    int h;
    float hf;
};
constexpr model_info models[] = {{TIR2, 256, 256, 1.0F}, {TIR3, 440, 314, 1.0F},   {TIR4, 400, 300, 2.0F},
                                 {TIR5, 640, 480, 1.0F}, {SMARTNAV3, 400, 300, 2.0F}, {SMARTNAV4, 640, 480, 2.0F}};

std::vector<std::vector<uint8_t>> transfers;
size_t next_transfer = 0;

bool serve(int, unsigned char* data, size_t size, size_t* transferred, long) {
    *transferred = 0;
    if (next_transfer < transfers.size()) {
        const auto& t = transfers[next_transfer++];
        *transferred = std::min(size, t.size());
        if (*transferred != 0)
            std::memcpy(data, t.data(), *transferred);
    }
    return true;
}

using frame_blobs = std::vector<blob_type>;

// Centres are pixels from the image centre, x growing to the left and y upwards; a centre lies
// between the image's outer pixel edges.
void check_blobs(const bloblist_type& bl, int min, int max, const image_t& img) {
    FUZZ_REQUIRE(bl.num_blobs <= 3);
    constexpr double slack = 1e-3; // single-precision sums
    const double half_w = 0.5 * img.w;
    const double half_h = 0.5 * img.h;
    for (unsigned i = 0; i < bl.num_blobs; ++i) {
        const blob_type& b = bl.blobs[i];
        FUZZ_REQUIRE(b.score >= static_cast<unsigned>(min) && b.score <= static_cast<unsigned>(max));
        FUZZ_REQUIRE(std::isfinite(b.x) && std::isfinite(b.y));
        // x = (w - 1) / 2 - column, column in [0, w]; y = (h - 1) / 2 - line, line in [0, h - 1].
        FUZZ_REQUIRE(b.x <= half_w - 0.5 + slack && b.x >= -half_w - 0.5 - slack);
        FUZZ_REQUIRE(b.y <= half_h - 0.5 + slack && b.y >= -half_h + 0.5 - slack);
    }
}

frame_blobs copy_of(const bloblist_type& bl) { return frame_blobs(bl.blobs, bl.blobs + bl.num_blobs); }

bool same_blobs(const frame_blobs& a, const frame_blobs& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].score != b[i].score)
            return false;
    return true;
}

} // namespace

extern "C" void ovx_int_send_sn4_data(uint8_t* data, size_t length) {
    FUZZ_REQUIRE(data != nullptr && length == 12);
    ++button_events;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        ovix_fuzz::redirect_log(ovix_fuzz::make_scratch_dir("tir_decoder"));
        ovx_int_prepare_for_processing(640, 480);
        return true;
    }();
    (void)ready;
    if (size < 1)
        return 0;
    const model_info& m = models[(data[0] & 0x7F) % std::size(models)];
    std::vector<uint8_t> bitmap(static_cast<size_t>(m.w) * static_cast<size_t>(m.h));
    image_t img{m.w, m.h, (data[0] & 0x80) ? bitmap.data() : nullptr, m.hf};

    transfers.clear();
    for (size_t pos = 1; pos + 2 <= size && transfers.size() < 64;) {
        const size_t len = std::min({(size_t{data[pos]} << 8) | data[pos + 1], size - pos - 2, ovx_int_packet.size()});
        transfers.emplace_back(data + pos + 2, data + pos + 2 + len);
        pos += 2 + len;
    }

    std::array<blob_type, 3> blobs{};
    bloblist_type bl{3, blobs.data()};
    constexpr int min = 1;
    constexpr int max = 5000;
    std::vector<frame_blobs> frames; // of the first pass, to compare the second with
    ovx::tir::reset_decoder();
    ovx::tir::set_decoder_target(m.model, &img);
    for (const auto& t : transfers) {
        const std::vector<uint8_t> copy(t); // exactly sized: reads past it are caught
        size_t ptr = 0;
        int rounds = 0;
        while (ptr < copy.size()) {
            const size_t before = ptr;
            if (ovx::tir::process_packet(copy.data(), &ptr, copy.size())) {
                FUZZ_REQUIRE(ovx_int_stripes_to_blobs(3, &bl, min, max, &img) == 0);
                check_blobs(bl, min, max, img);
                frames.push_back(copy_of(bl));
            }
            FUZZ_REQUIRE(ptr <= copy.size());
            // A call that consumes nothing has ended a frame before a record that opens the
            // next one; the following call takes that record, so the decoder never stalls.
            if (ptr > before)
                rounds = 0;
            else
                FUZZ_REQUIRE(++rounds < 2);
        }
    }
    ovx_int_stripes_to_blobs(3, &bl, min, max, &img);

    ovx::tir::reset_decoder();
    ovx_int_receive_data = serve;
    next_transfer = 0;
    tir_info info{static_cast<unsigned>(m.w), static_cast<unsigned>(m.h), m.hf, m.model};
    // Each read ends at a frame or after a transfer without one; more reads than that means
    // the read stalls.
    const size_t read_limit = frames.size() + transfers.size() + 2;
    size_t frame = 0;
    for (size_t reads = 0;; ++reads) {
        FUZZ_REQUIRE(reads < read_limit);
        const int rv = ovx_int_read_blobs_tir(&bl, min, max, &img, &info);
        FUZZ_REQUIRE(rv == 0 || rv == ovx::tir::read_no_frame);
        if (rv == ovx::tir::read_no_frame && next_transfer >= transfers.size())
            break;
        if (rv == 0) {
            check_blobs(bl, min, max, img);
            FUZZ_REQUIRE(frame < frames.size());
            FUZZ_REQUIRE(same_blobs(copy_of(bl), frames[frame]));
            ++frame;
        }
    }
    FUZZ_REQUIRE(frame == frames.size());
    ovx_int_stripes_to_blobs(3, &bl, min, max, &img);
    ovx_int_receive_data = nullptr;
    ovix_fuzz::trim_log();
    return 0;
}
