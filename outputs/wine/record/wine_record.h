/* The bridge record: what the ovix bridge on the Linux side shares with the DLLs and the helper
 * inside Wine, through one small file in /dev/shm (or /tmp). Plain C with fixed-size types so
 * the same header compiles natively and with mingw-w64 (32 and 64 bit) to the same layout.
 *
 * The bridge owns the pose part and writes it under a sequence lock: seq_begin is made odd,
 * the pose is written, then seq_end and seq_begin are set to the next even value. A reader
 * copies the whole record and keeps the copy only when both words are equal and even; a copy
 * torn by a concurrent write never passes. The game part is written by the DLLs (the last game
 * that connected and its recentre requests) under its own sequence word, and read by the bridge.
 * Nothing here holds a pointer, so a corrupt file can only be rejected, never followed. */
#ifndef OVIX_BRIDGE_WINE_RECORD_H
#define OVIX_BRIDGE_WINE_RECORD_H

#include <stddef.h>
#include <stdint.h>

#define OVX_WINE_MAGIC 0x5857564fu /* "OVWX" in the file's first bytes */
#define OVX_WINE_VERSION 2u
#define OVX_WINE_NAME_SIZE 64

/* Tracking states as libovix reports them (ovx_state_type). */
#define OVX_WINE_INITIALIZING 0u
#define OVX_WINE_RUNNING 1u
#define OVX_WINE_PAUSED 2u
#define OVX_WINE_STOPPED 3u
#define OVX_WINE_ERROR 4u

/* Which front of ours a game came through. */
#define OVX_WINE_PROTO_NONE 0u
#define OVX_WINE_PROTO_NPCLIENT 1u
#define OVX_WINE_PROTO_FREETRACK 2u
#define OVX_WINE_PROTO_FT_MAPPING 3u

typedef struct {
    uint32_t magic;
    uint32_t version;
    uint32_t size; /* sizeof(ovx_wine_record) as the bridge wrote it */
    uint32_t seq_begin;

    /* The post-processed pose: degrees, and the head model's unit (millimetres), in ovix's own
     * axes (see ovix.h): yaw left, pitch up, roll left, x right, y up, z back. */
    float yaw, pitch, roll, tx, ty, tz;
    float raw_yaw, raw_pitch, raw_roll, raw_tx, raw_ty, raw_tz;
    float points_x[3], points_y[3]; /* pixels from the image centre */
    uint32_t resolution_x, resolution_y;
    uint32_t pose_counter;  /* libovix's counter of the pose; changes only with a new pose */
    uint32_t state;         /* OVX_WINE_* state */
    uint64_t pose_time_ns;  /* CLOCK_REALTIME when the bridge published this pose */
    uint64_t heartbeat_ms;  /* CLOCK_REALTIME, refreshed while the bridge runs, pose or not */
    uint32_t bridge_pid;
    uint32_t recentres_done; /* recentre requests the bridge has carried out */
    uint32_t seq_end;
    uint32_t pad0;

    /* Written by the game side. */
    uint32_t game_seq;
    uint32_t game_id;
    uint32_t game_protocol;
    uint32_t recentre_requests; /* incremented by NP_ReCenter */
    uint64_t game_time_ms;      /* CLOCK_REALTIME (the game's clock) when it connected */
    char game_name[OVX_WINE_NAME_SIZE];

    /* Written by TrackIR.exe while it runs, so the Linux side can tell whether it started (Proton
     * starts it through a hook that has broken in some versions). Plain words, no sequence:
     * each is one 32-bit store. */
    uint32_t helper_beat_s; /* CLOCK_REALTIME seconds of its last beat; 0: never ran */
    uint32_t helper_pid;    /* its Windows process id */
} ovx_wine_record;

#define OVX_WINE_RECORD_SIZE 232u

#ifdef __cplusplus
#define OVX_WINE_ASSERT(c, m) static_assert(c, m)
#else
#define OVX_WINE_ASSERT(c, m) _Static_assert(c, m)
#endif
OVX_WINE_ASSERT(sizeof(ovx_wine_record) == OVX_WINE_RECORD_SIZE, "bridge record is 232 bytes");
OVX_WINE_ASSERT(offsetof(ovx_wine_record, yaw) == 16, "pose starts at 16");
OVX_WINE_ASSERT(offsetof(ovx_wine_record, resolution_x) == 88, "resolution at 88");
OVX_WINE_ASSERT(offsetof(ovx_wine_record, pose_time_ns) == 104, "64-bit fields 8-aligned on i686 too");
OVX_WINE_ASSERT(offsetof(ovx_wine_record, seq_end) == 128, "seq_end at 128");
OVX_WINE_ASSERT(offsetof(ovx_wine_record, game_seq) == 136, "game part at 136");
OVX_WINE_ASSERT(offsetof(ovx_wine_record, game_time_ms) == 152, "game time at 152");
OVX_WINE_ASSERT(offsetof(ovx_wine_record, game_name) == 160, "game name at 160");
OVX_WINE_ASSERT(offsetof(ovx_wine_record, helper_beat_s) == 224, "helper part at 224");
OVX_WINE_ASSERT(offsetof(ovx_wine_record, helper_pid) == 228, "helper pid at 228");

#endif
