#include "wine/client/record_reader.h"

#include <math.h>
#include <string.h>

/* The record is shared with another process that writes it while we read: every access to the
 * mapping is a 32-bit atomic load or store, so neither side ever sees half a word, and the
 * sequence words decide whether the copy as a whole is one version. Loads acquire and stores
 * release (plain moves on x86), which keeps the data between the two sequence reads without
 * fences. */
static uint32_t load32(const void* base, size_t offset) {
    return __atomic_load_n((const uint32_t*)((const char*)base + offset), __ATOMIC_ACQUIRE);
}

static void store32(void* base, size_t offset, uint32_t v) {
    __atomic_store_n((uint32_t*)((char*)base + offset), v, __ATOMIC_RELEASE);
}

static int finite_all(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!isfinite(v[i]))
            return 0;
    return 1;
}

ovx_read_result ovx_wine_read_record(const void* src, size_t len, ovx_wine_record* out) {
    if (src == NULL || len < sizeof(ovx_wine_record) || ((uintptr_t)src & 3u) != 0)
        return OVX_READ_TOO_SHORT;
    if (load32(src, offsetof(ovx_wine_record, magic)) != OVX_WINE_MAGIC)
        return OVX_READ_NOT_OURS;
    if (load32(src, offsetof(ovx_wine_record, version)) != OVX_WINE_VERSION)
        return OVX_READ_VERSION;

    uint32_t words[sizeof(ovx_wine_record) / 4];
    const uint32_t begin = load32(src, offsetof(ovx_wine_record, seq_begin));
    for (size_t i = 0; i < sizeof words / 4; ++i)
        words[i] = load32(src, i * 4);
    const uint32_t again = load32(src, offsetof(ovx_wine_record, seq_begin));
    memcpy(out, words, sizeof *out);
    if ((begin & 1u) != 0 || begin != again || out->seq_end != begin)
        return OVX_READ_BUSY;

    if (out->size < sizeof(ovx_wine_record) || out->state > OVX_WINE_ERROR || out->resolution_x > 65535u ||
        out->resolution_y > 65535u)
        return OVX_READ_CORRUPT;
    if (!finite_all(&out->yaw, 18))
        return OVX_READ_CORRUPT;
    out->game_name[OVX_WINE_NAME_SIZE - 1] = '\0';
    return OVX_READ_OK;
}

int ovx_wine_is_live(const ovx_wine_record* r, uint64_t now_ms) {
    if (r->state != OVX_WINE_RUNNING && r->state != OVX_WINE_PAUSED)
        return 0;
    const uint64_t age = now_ms >= r->heartbeat_ms ? now_ms - r->heartbeat_ms : r->heartbeat_ms - now_ms;
    return age <= OVX_WINE_STALE_MS;
}

int ovx_wine_read_live(const void* src, size_t len, ovx_wine_record* last, uint64_t now_ms) {
    ovx_wine_record copy;
    ovx_read_result rc = OVX_READ_BUSY;
    for (int attempt = 0; attempt < 8 && rc == OVX_READ_BUSY; ++attempt)
        rc = ovx_wine_read_record(src, len, &copy);
    if (rc == OVX_READ_BUSY)
        return ovx_wine_is_live(last, now_ms);
    if (rc != OVX_READ_OK || !ovx_wine_is_live(&copy, now_ms))
        return 0;
    *last = copy;
    return 1;
}

uint16_t ovx_np_frame(uint32_t pose_counter) { return (uint16_t)(pose_counter % OVX_NP_FRAME_MAX + 1u); }

static float np_scaled(float value, float full) {
    float v = value * (OVX_NP_FULL_SCALE / full);
    if (v > OVX_NP_FULL_SCALE)
        return OVX_NP_FULL_SCALE;
    if (v < -OVX_NP_FULL_SCALE)
        return -OVX_NP_FULL_SCALE;
    return v;
}

/* TrackIR's axes, from the tracked user's point of view: +X left, +Y up, +Z back; yaw grows
 * turning left, pitch grows looking down, roll grows tilting left. ovix has yaw left, pitch up,
 * roll left, x right, y up, z back: pitch and x change sign. */
void ovx_np_fill(const ovx_wine_record* r, ovx_np_data* d) {
    memset(d, 0, sizeof *d);
    d->status = 0;
    d->frame = ovx_np_frame(r->pose_counter);
    d->yaw = np_scaled(r->yaw, OVX_NP_FULL_DEGREES);
    d->pitch = np_scaled(-r->pitch, OVX_NP_FULL_DEGREES);
    d->roll = np_scaled(r->roll, OVX_NP_FULL_DEGREES);
    d->x = np_scaled(-r->tx, OVX_NP_FULL_MM);
    d->y = np_scaled(r->ty, OVX_NP_FULL_MM);
    d->z = np_scaled(r->tz, OVX_NP_FULL_MM);
}

#define OVX_RADIANS(deg) ((deg) * (float)(3.14159265358979323846 / 180.0))

/* FreeTrack: yaw positive to the left, pitch up, roll left, all in radians: ovix's own signs.
 * Translations are millimetres, passed in ovix's axes (x right, y up, z back). */
void ovx_ft_fill(const ovx_wine_record* r, ovx_ft_data* d) {
    memset(d, 0, sizeof *d);
    d->data_id = r->pose_counter;
    d->cam_width = (int32_t)r->resolution_x;
    d->cam_height = (int32_t)r->resolution_y;
    d->yaw = OVX_RADIANS(r->yaw);
    d->pitch = OVX_RADIANS(r->pitch);
    d->roll = OVX_RADIANS(r->roll);
    d->x = r->tx;
    d->y = r->ty;
    d->z = r->tz;
    d->raw_yaw = OVX_RADIANS(r->raw_yaw);
    d->raw_pitch = OVX_RADIANS(r->raw_pitch);
    d->raw_roll = OVX_RADIANS(r->raw_roll);
    d->raw_x = r->raw_tx;
    d->raw_y = r->raw_ty;
    d->raw_z = r->raw_tz;
    /* Points move from centre-relative to the top-left corner, then sort by y. */
    float px[3], py[3];
    const float half_w = (float)r->resolution_x * 0.5f, half_h = (float)r->resolution_y * 0.5f;
    for (int i = 0; i < 3; ++i) {
        px[i] = r->points_x[i] + half_w;
        py[i] = r->points_y[i] + half_h;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (py[j] < py[i]) {
                float t = py[i];
                py[i] = py[j];
                py[j] = t;
                t = px[i];
                px[i] = px[j];
                px[j] = t;
            }
    d->x1 = px[0];
    d->y1 = py[0];
    d->x2 = px[1];
    d->y2 = py[1];
    d->x3 = px[2];
    d->y3 = py[2];
}

void ovx_wine_write_game(void* dst, size_t len, uint32_t id, uint32_t protocol, const char* name, uint64_t now_ms) {
    if (dst == NULL || len < sizeof(ovx_wine_record) || ((uintptr_t)dst & 3u) != 0)
        return;
    uint32_t* seq = (uint32_t*)((char*)dst + offsetof(ovx_wine_record, game_seq));
    const uint32_t s = __atomic_fetch_add(seq, 1u, __ATOMIC_ACQ_REL);
    if ((s & 1u) != 0) { /* another game is writing: its report wins */
        __atomic_fetch_sub(seq, 1u, __ATOMIC_ACQ_REL);
        return;
    }
    store32(dst, offsetof(ovx_wine_record, game_id), id);
    store32(dst, offsetof(ovx_wine_record, game_protocol), protocol);
    store32(dst, offsetof(ovx_wine_record, game_time_ms), (uint32_t)now_ms);
    store32(dst, offsetof(ovx_wine_record, game_time_ms) + 4, (uint32_t)(now_ms >> 32));
    char text[OVX_WINE_NAME_SIZE];
    memset(text, 0, sizeof text);
    if (name != NULL)
        strncpy(text, name, sizeof text - 1);
    for (size_t i = 0; i < sizeof text; i += 4) {
        uint32_t w;
        memcpy(&w, text + i, 4);
        store32(dst, offsetof(ovx_wine_record, game_name) + i, w);
    }
    __atomic_store_n(seq, s + 2u, __ATOMIC_RELEASE);
}

void ovx_wine_write_helper_beat(void* dst, size_t len, uint32_t pid, uint32_t now_s) {
    if (dst == NULL || len < sizeof(ovx_wine_record) || ((uintptr_t)dst & 3u) != 0)
        return;
    store32(dst, offsetof(ovx_wine_record, helper_pid), pid);
    store32(dst, offsetof(ovx_wine_record, helper_beat_s), now_s);
}

void ovx_wine_request_recentre(void* dst, size_t len) {
    if (dst == NULL || len < sizeof(ovx_wine_record) || ((uintptr_t)dst & 3u) != 0)
        return;
    __atomic_fetch_add((uint32_t*)((char*)dst + offsetof(ovx_wine_record, recentre_requests)), 1u, __ATOMIC_ACQ_REL);
}
