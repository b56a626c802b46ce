// The record reader the DLLs run inside Wine, fed whatever the bridge file might hold: any
// length, any bytes, at the start of an exactly sized heap block, so AddressSanitizer catches a
// single byte read beyond it.
//
// What must hold: a short buffer is refused before anything is read; an accepted record has
// ovix's magic and version, equal even sequence words, a known state and finite pose numbers;
// and what the protocols are then handed stays in their ranges (TrackIR +-16383, frames
// 1..32766), whatever the pose.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "outputs/wine/record/record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy in a block of exactly its size (malloc aligns it as a mapping is aligned).
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        return 0;
    std::memcpy(block, data, size);
    ovx_wine_record r;
    const ovx_read_result rc = ovx_wine_read_record(block, size, &r);
    if (size < sizeof(ovx_wine_record) && rc != OVX_READ_TOO_SHORT)
        std::abort();
    if (rc == OVX_READ_OK) {
        if (r.magic != OVX_WINE_MAGIC || r.version != OVX_WINE_VERSION || (r.seq_begin & 1u) != 0 ||
            r.seq_begin != r.seq_end || r.state > OVX_WINE_ERROR || r.game_name[OVX_WINE_NAME_SIZE - 1] != '\0')
            std::abort();
        for (float v : {r.yaw, r.pitch, r.roll, r.tx, r.ty, r.tz, r.raw_yaw, r.raw_tz})
            if (!std::isfinite(v))
                std::abort();
        ovx_np_data np;
        ovx_np_fill(&r, &np);
        if (np.frame < 1 || np.frame > OVX_NP_FRAME_MAX || np.status != 0)
            std::abort();
        for (float v : {np.yaw, np.pitch, np.roll, np.x, np.y, np.z})
            if (!(std::fabs(v) <= OVX_NP_FULL_SCALE))
                std::abort();
        ovx_ft_data ft;
        ovx_ft_fill(&r, &ft);
        if (!std::isfinite(ft.yaw) || !std::isfinite(ft.z))
            std::abort();
        (void)ovx_wine_is_live(&r, uint64_t(r.heartbeat_ms) + 1);
    }
    // A game's poll with a fresh copy from before: a record cut short is "not present" and
    // leaves that copy as it was; only a whole live record replaces it.
    ovx_wine_record last{};
    last.state = OVX_WINE_RUNNING;
    last.heartbeat_ms = 1000;
    last.pose_counter = 7;
    const int live = ovx_wine_read_live(block, size, &last, 1000);
    if (size < sizeof(ovx_wine_record) && (live != 0 || last.pose_counter != 7))
        std::abort();
    if (live && rc == OVX_READ_OK && last.pose_counter != r.pose_counter)
        std::abort();
    // The game side and TrackIR.exe write into the same kind of buffer: never beyond it either.
    ovx_wine_write_game(block, size, 1, OVX_WINE_PROTO_NPCLIENT, "fuzz.exe", 1);
    ovx_wine_request_recentre(block, size);
    ovx_wine_write_helper_beat(block, size, 420, 1);
    std::free(block);
    return 0;
}
