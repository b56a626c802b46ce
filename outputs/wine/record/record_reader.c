#include "outputs/wine/record/record_reader.h"

#include <math.h>
#include <string.h>

/* A record in memory (a mapping shared with another process, or a test's buffer): every access
 * is a 32-bit atomic load or store, so neither side ever sees half a word, and the sequence
 * words decide whether the copy as a whole is one version. Loads acquire and stores release
 * (plain moves on x86), which keeps the data between the two sequence reads without fences. */
typedef struct {
    char* base;
    size_t len;
} memory_block;

static int memory_fits(const memory_block* m, uint32_t offset, uint32_t len) {
    return m->base != NULL && ((uintptr_t)m->base & 3u) == 0 && (offset & 3u) == 0 && (len & 3u) == 0 &&
           (size_t)offset + len <= m->len;
}

static int memory_read_at(void* ctx, uint32_t offset, void* buf, uint32_t len) {
    const memory_block* m = (const memory_block*)ctx;
    if (!memory_fits(m, offset, len))
        return 0;
    for (uint32_t i = 0; i < len; i += 4) {
        const uint32_t w = __atomic_load_n((const uint32_t*)(m->base + offset + i), __ATOMIC_ACQUIRE);
        memcpy((char*)buf + i, &w, 4);
    }
    return 1;
}

static int memory_write_at(void* ctx, uint32_t offset, const void* buf, uint32_t len) {
    const memory_block* m = (const memory_block*)ctx;
    if (!memory_fits(m, offset, len))
        return 0;
    for (uint32_t i = 0; i < len; i += 4) {
        uint32_t w;
        memcpy(&w, (const char*)buf + i, 4);
        __atomic_store_n((uint32_t*)(m->base + offset + i), w, __ATOMIC_RELEASE);
    }
    return 1;
}

static ovx_record_io memory_io(memory_block* m) {
    ovx_record_io io = {m, memory_read_at, memory_write_at};
    return io;
}

static int read_word(const ovx_record_io* io, uint32_t offset, uint32_t* out) {
    return io->read_at(io->ctx, offset, out, 4);
}

static int write_word(const ovx_record_io* io, uint32_t offset, uint32_t v) {
    return io->write_at(io->ctx, offset, &v, 4);
}

static int finite_all(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!isfinite(v[i]))
            return 0;
    return 1;
}

ovx_read_result ovx_wine_read_io(const ovx_record_io* io, ovx_wine_record* out) {
    uint32_t begin = 0, again = 0;
    if (!read_word(io, offsetof(ovx_wine_record, seq_begin), &begin) || !io->read_at(io->ctx, 0, out, sizeof *out) ||
        !read_word(io, offsetof(ovx_wine_record, seq_begin), &again))
        return OVX_READ_TOO_SHORT;
    if (out->magic != OVX_WINE_MAGIC)
        return OVX_READ_NOT_OURS;
    if (out->version != OVX_WINE_VERSION)
        return OVX_READ_VERSION;
    if ((begin & 1u) != 0 || begin != again || out->seq_begin != begin || out->seq_end != begin)
        return OVX_READ_BUSY;

    if (out->size < sizeof(ovx_wine_record) || out->state > OVX_WINE_ERROR || out->resolution_x > 65535u ||
        out->resolution_y > 65535u)
        return OVX_READ_CORRUPT;
    if (!finite_all(&out->yaw, 18))
        return OVX_READ_CORRUPT;
    out->game_name[OVX_WINE_NAME_SIZE - 1] = '\0';
    return OVX_READ_OK;
}

ovx_read_result ovx_wine_read_record(const void* src, size_t len, ovx_wine_record* out) {
    memory_block m = {(char*)(uintptr_t)src, len};
    const ovx_record_io io = memory_io(&m);
    return ovx_wine_read_io(&io, out);
}

int ovx_wine_is_live(const ovx_wine_record* r, uint64_t now_ms) {
    if (r->state != OVX_WINE_RUNNING && r->state != OVX_WINE_PAUSED)
        return 0;
    const uint64_t age = now_ms >= r->heartbeat_ms ? now_ms - r->heartbeat_ms : r->heartbeat_ms - now_ms;
    return age <= OVX_WINE_STALE_MS;
}

int ovx_wine_read_live_io(const ovx_record_io* io, ovx_wine_record* last, uint64_t now_ms) {
    ovx_wine_record copy;
    ovx_read_result rc = OVX_READ_BUSY;
    for (int attempt = 0; attempt < 8 && rc == OVX_READ_BUSY; ++attempt)
        rc = ovx_wine_read_io(io, &copy);
    if (rc == OVX_READ_BUSY)
        return ovx_wine_is_live(last, now_ms);
    if (rc != OVX_READ_OK || !ovx_wine_is_live(&copy, now_ms))
        return 0;
    *last = copy;
    return 1;
}

int ovx_wine_read_live(const void* src, size_t len, ovx_wine_record* last, uint64_t now_ms) {
    memory_block m = {(char*)(uintptr_t)src, len};
    const ovx_record_io io = memory_io(&m);
    return ovx_wine_read_live_io(&io, last, now_ms);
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

int ovx_wine_write_game_io(const ovx_record_io* io, uint32_t id, uint32_t protocol, const char* name, uint64_t now_ms) {
    uint32_t s = 0;
    if (!read_word(io, offsetof(ovx_wine_record, game_seq), &s))
        return 0;
    s = (s + 1u) | 1u; /* odd: a reader leaves the game part alone until it is even again */
    struct {
        uint32_t id, protocol, recentre_requests, time_lo, time_hi;
        char name[OVX_WINE_NAME_SIZE];
    } part;
    _Static_assert(sizeof part == OVX_WINE_GAME_SIZE - 4, "the game part after game_seq");
    if (!io->read_at(io->ctx, offsetof(ovx_wine_record, game_id), &part, sizeof part))
        return 0;
    part.id = id;
    part.protocol = protocol;
    part.time_lo = (uint32_t)now_ms;
    part.time_hi = (uint32_t)(now_ms >> 32);
    memset(part.name, 0, sizeof part.name);
    if (name != NULL)
        strncpy(part.name, name, sizeof part.name - 1);
    /* The recentre counter sits between; it goes back as it was read. */
    const int ok = write_word(io, offsetof(ovx_wine_record, game_seq), s) &&
                   io->write_at(io->ctx, offsetof(ovx_wine_record, game_id), &part, 8) &&
                   io->write_at(io->ctx, offsetof(ovx_wine_record, game_time_ms), &part.time_lo, 8 + sizeof part.name);
    return write_word(io, offsetof(ovx_wine_record, game_seq), s + 1u) && ok;
}

int ovx_wine_request_recentre_io(const ovx_record_io* io) {
    uint32_t n = 0;
    return read_word(io, offsetof(ovx_wine_record, recentre_requests), &n) &&
           write_word(io, offsetof(ovx_wine_record, recentre_requests), n + 1u);
}

void ovx_wine_write_game(void* dst, size_t len, uint32_t id, uint32_t protocol, const char* name, uint64_t now_ms) {
    memory_block m = {(char*)dst, len};
    const ovx_record_io io = memory_io(&m);
    if (len >= sizeof(ovx_wine_record))
        ovx_wine_write_game_io(&io, id, protocol, name, now_ms);
}

int ovx_wine_write_helper_beat_io(const ovx_record_io* io, uint32_t pid, uint32_t now_s) {
    /* Both words in one transfer, beat first as the layout has them. */
    const uint32_t part[2] = {now_s, pid};
    _Static_assert(offsetof(ovx_wine_record, helper_pid) == offsetof(ovx_wine_record, helper_beat_s) + 4,
                   "the helper part is the beat, then the pid");
    return io->write_at(io->ctx, OVX_WINE_HELPER_OFFSET, part, sizeof part);
}

void ovx_wine_write_helper_beat(void* dst, size_t len, uint32_t pid, uint32_t now_s) {
    memory_block m = {(char*)dst, len};
    const ovx_record_io io = memory_io(&m);
    if (len >= sizeof(ovx_wine_record))
        ovx_wine_write_helper_beat_io(&io, pid, now_s);
}

void ovx_wine_request_recentre(void* dst, size_t len) {
    memory_block m = {(char*)dst, len};
    const ovx_record_io io = memory_io(&m);
    if (len >= sizeof(ovx_wine_record))
        ovx_wine_request_recentre_io(&io);
}
