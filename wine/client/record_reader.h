/* Reading the bridge record and turning it into what each protocol hands a game. Plain C without
 * any Windows call, so the DLLs, the helper, the native tests and the fuzzer share it. */
#ifndef OVIX_WINE_RECORD_READER_H
#define OVIX_WINE_RECORD_READER_H

#include <stddef.h>
#include <stdint.h>

#include "bridge/wine_record.h"
#include "wine/client/protocols.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    OVX_READ_OK = 0,
    OVX_READ_TOO_SHORT = 1, /* fewer bytes than a record: a truncated or foreign file */
    OVX_READ_NOT_OURS = 2,  /* wrong magic */
    OVX_READ_VERSION = 3,   /* a bridge of another version */
    OVX_READ_BUSY = 4,      /* caught mid-write: try again */
    OVX_READ_CORRUPT = 5,   /* fields out of range */
} ovx_read_result;

/* Copies the record from `len` bytes at `src` (the live mapping, written concurrently by the
 * bridge) into `out` and checks it. Reads no byte at or beyond src + len. */
ovx_read_result ovx_wine_read_record(const void* src, size_t len, ovx_wine_record* out);

/* The bridge is there when its heartbeat is at most this old and it says it tracks. */
#define OVX_WINE_STALE_MS 500u
int ovx_wine_is_live(const ovx_wine_record* r, uint64_t now_ms);

/* A game's read of the live mapping: on a whole, live copy `last` becomes it and the answer is 1.
 * Copies torn by the bridge writing at that moment are retried a few times; should every try
 * be torn, the answer is `last` (the previous good copy) for as long as it is fresh, not "not
 * present": a game must not see its view jump to the centre because a read met a write. */
int ovx_wine_read_live(const void* src, size_t len, ovx_wine_record* last, uint64_t now_ms);

/* The TrackIR frame number of a pose counter: 1..32766, advancing with the counter. */
uint16_t ovx_np_frame(uint32_t pose_counter);
/* Fills the TrackIR record from a checked bridge record. */
void ovx_np_fill(const ovx_wine_record* r, ovx_np_data* d);
/* Fills the FreeTrack record from a checked bridge record. */
void ovx_ft_fill(const ovx_wine_record* r, ovx_ft_data* d);

/* Game side: the game part of the record, written under its own sequence word. */
void ovx_wine_write_game(void* dst, size_t len, uint32_t id, uint32_t protocol, const char* name, uint64_t now_ms);
void ovx_wine_request_recentre(void* dst, size_t len);
/* TrackIR.exe's sign of life: its Windows pid and the time (CLOCK_REALTIME seconds). */
void ovx_wine_write_helper_beat(void* dst, size_t len, uint32_t pid, uint32_t now_s);

#ifdef __cplusplus
}
#endif

#endif
