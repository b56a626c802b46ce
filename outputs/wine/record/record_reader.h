/* Reading the bridge record and turning it into what each protocol hands a game. Plain C without
 * any Windows call, so the DLLs, the helper, the native tests and the fuzzer share it. */
#ifndef OVIX_WINE_RECORD_READER_H
#define OVIX_WINE_RECORD_READER_H

#include <stddef.h>
#include <stdint.h>

#include "outputs/wine/record/wine_record.h"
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

/* Positioned access to wherever the record is: a file read and written by copy (pread and
 * pwrite on Linux, ReadFile and WriteFile in the DLLs), so that a file someone shrinks only
 * reads short, or a block of memory. Each answers 1 when every byte was transferred and 0
 * otherwise (a short file, an I/O error). Offsets and lengths are multiples of 4. */
typedef struct {
    void* ctx;
    int (*read_at)(void* ctx, uint32_t offset, void* buf, uint32_t len);
    int (*write_at)(void* ctx, uint32_t offset, const void* buf, uint32_t len);
} ovx_record_io;

/* Copies the record (written concurrently by the bridge) into `out` and checks it: the
 * sequence word is read before and after the copy, so a copy torn by a write never passes. */
ovx_read_result ovx_wine_read_io(const ovx_record_io* io, ovx_wine_record* out);

/* The same on `len` bytes at `src`, each word read atomically. Reads no byte at or beyond
 * src + len. */
ovx_read_result ovx_wine_read_record(const void* src, size_t len, ovx_wine_record* out);

/* The bridge is there when its heartbeat is at most this old and it says it tracks. */
#define OVX_WINE_STALE_MS 500u
int ovx_wine_is_live(const ovx_wine_record* r, uint64_t now_ms);

/* A game's read of the live record: on a whole, live copy `last` becomes it and the answer is 1.
 * Copies torn by the bridge writing at that moment are retried a few times; should every try
 * be torn, the answer is `last` (the previous good copy) for as long as it is fresh, not "not
 * present": a game must not see its view jump to the centre because a read met a write. A
 * record cut short, foreign or stale answers 0. */
int ovx_wine_read_live_io(const ovx_record_io* io, ovx_wine_record* last, uint64_t now_ms);
int ovx_wine_read_live(const void* src, size_t len, ovx_wine_record* last, uint64_t now_ms);

/* The TrackIR frame number of a pose counter: 1..32766, advancing with the counter. */
uint16_t ovx_np_frame(uint32_t pose_counter);
/* Fills the TrackIR record from a checked bridge record. */
void ovx_np_fill(const ovx_wine_record* r, ovx_np_data* d);
/* Fills the FreeTrack record from a checked bridge record. */
void ovx_ft_fill(const ovx_wine_record* r, ovx_ft_data* d);

/* Game side: the game part of the record, written under its own sequence word (odd while a
 * game writes it). Several games may share a record: the callers keep their writes apart
 * (the DLLs with a lock on the game part's bytes). 0 when the record could not be written. */
int ovx_wine_write_game_io(const ovx_record_io* io, uint32_t id, uint32_t protocol, const char* name, uint64_t now_ms);
int ovx_wine_request_recentre_io(const ovx_record_io* io);
void ovx_wine_write_game(void* dst, size_t len, uint32_t id, uint32_t protocol, const char* name, uint64_t now_ms);
void ovx_wine_request_recentre(void* dst, size_t len);
/* TrackIR.exe's sign of life: its Windows pid and the time (CLOCK_REALTIME seconds), both in
 * one write of the helper part. Several helpers (one per prefix) may share a record: the DLL
 * side keeps their writes apart with a lock on the helper part's bytes, as for the game part.
 * 0 when the record could not be written. */
int ovx_wine_write_helper_beat_io(const ovx_record_io* io, uint32_t pid, uint32_t now_s);
void ovx_wine_write_helper_beat(void* dst, size_t len, uint32_t pid, uint32_t now_s);

/* Where the game part starts and how long it is (game_seq to the end of game_name): the range
 * the DLLs lock while writing it. */
#define OVX_WINE_GAME_OFFSET ((uint32_t)offsetof(ovx_wine_record, game_seq))
#define OVX_WINE_GAME_SIZE \
    ((uint32_t)(offsetof(ovx_wine_record, game_name) + OVX_WINE_NAME_SIZE - offsetof(ovx_wine_record, game_seq)))
/* The helper part after it (helper_beat_s and helper_pid), locked on its own by TrackIR.exe. */
#define OVX_WINE_HELPER_OFFSET ((uint32_t)offsetof(ovx_wine_record, helper_beat_s))
#define OVX_WINE_HELPER_SIZE ((uint32_t)(sizeof(ovx_wine_record) - offsetof(ovx_wine_record, helper_beat_s)))

#ifdef __cplusplus
}
#endif

#endif
