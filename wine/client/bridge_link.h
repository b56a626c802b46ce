/* The DLLs' and the helper's way to the bridge record: finds the record's Linux path (the
 * OVIX_WINE_RECORD environment variable, else the registry value ovix setup writes), checks it
 * and its directory, opens it through Wine's own path translation and reads it by copy. Every call is cheap when all is well and
 * never blocks; when the bridge is missing the caller simply hears "not live" and the link
 * tries again a little later. Windows only. */
#ifndef OVIX_WINE_BRIDGE_LINK_H
#define OVIX_WINE_BRIDGE_LINK_H

#include <stdint.h>

#include "outputs/wine/record/record_reader.h"

/* Registry key and value holding the record's Linux path (REG_SZ). */
#define OVX_LINK_REG_KEY "Software\\ovix\\Wine bridge"
#define OVX_LINK_REG_VALUE "Record"

/* Copies the current record into `out`; answers 1 when the bridge is live (fresh heartbeat,
 * tracking or paused), 0 otherwise (out then holds the last good copy or zeros). */
int ovx_link_read(ovx_wine_record* out);
/* The game's id and protocol, written now if the record is open and again after each reopen;
 * the game's name is the calling process's executable. */
void ovx_link_report_game(uint32_t id, uint32_t protocol);
/* The same for a game in another process (TrackIR.exe reports the FT_SharedMem reader). */
void ovx_link_report_other_game(uint32_t id, uint32_t protocol, const char* name);
/* TrackIR.exe: says it runs (a no-op while the record is not open). */
void ovx_link_helper_beat(void);
void ovx_link_request_recentre(void);
/* Milliseconds since 1970 from the Windows clock (Wine's CLOCK_REALTIME). */
uint64_t ovx_link_now_ms(void);
uint64_t ovx_link_now_ns(void);
void ovx_link_close(void);

#endif
