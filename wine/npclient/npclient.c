/* NPClient.dll / NPClient64.dll: the TrackIR game-client interface, served from the ovix bridge
 * record. Games call the exports in many orders and any of them may come first, so none of
 * them depends on another having run. */
#include <string.h>
#include <windows.h>

#include "wine/client/bridge_link.h"

#define NP_API __declspec(dllexport) int __stdcall

typedef int(__stdcall* np_notify_fn)(unsigned short, unsigned short);

static volatile LONG centred_flag = 0;
static volatile LONG last_recentres = -1;

/* The bridge counts the recentres it carried out; a new one sets CENTERED until the game
 * clears it. */
static void note_recentres(const ovx_wine_record* r) {
    LONG seen = InterlockedExchange(&last_recentres, (LONG)r->recentres_done);
    if (seen != -1 && seen != (LONG)r->recentres_done)
        InterlockedExchange(&centred_flag, 1);
}

NP_API NP_GetSignature(ovx_np_signature* sig) {
    if (sig == NULL)
        return OVX_NP_INVALID_ARG;
    memset(sig, 0, sizeof *sig);
    memcpy(sig->dll_signature, OVX_NP_DLL_SIGNATURE, sizeof OVX_NP_DLL_SIGNATURE);
    memcpy(sig->app_signature, OVX_NP_APP_SIGNATURE, sizeof OVX_NP_APP_SIGNATURE);
    return OVX_NP_OK;
}

/* Answers as an installed TrackIR does, whether or not the bridge is live yet. Engines such as
 * Dagor call this once at start and unload the DLL for good when it fails, so a game started a
 * moment before its first pose (the tracker still coming up) would never track in that session.
 * Whether poses flow is NP_GetData's to say, frame by frame: DEVICE_NOT_PRESENT there is what
 * every client polls through. (Holding the game back in `ovix wine run` until the record is
 * live would cover only games started that way, not a bridge started beside a game.) */
NP_API NP_QueryVersion(unsigned short* version) {
    if (version == NULL)
        return OVX_NP_INVALID_ARG;
    *version = OVX_NP_VERSION;
    ovx_wine_record r;
    ovx_link_read(&r); /* opens the record early, so the first NP_GetData finds it mapped */
    return OVX_NP_OK;
}

NP_API NP_GetData(ovx_np_data* data) {
    if (data == NULL)
        return OVX_NP_INVALID_ARG;
    ovx_wine_record r;
    if (!ovx_link_read(&r)) {
        memset(data, 0, sizeof *data);
        return OVX_NP_DEVICE_NOT_PRESENT;
    }
    note_recentres(&r);
    ovx_np_fill(&r, data);
    return OVX_NP_OK;
}

/* Only titles given a key by NaturalPoint call this and expect encrypted data, which ovix does
 * not produce: they get the plain record, which some of them ignore. */
NP_API NP_GetDataEX(ovx_np_data* data, long key_high, long key_low) {
    (void)key_high;
    (void)key_low;
    return NP_GetData(data);
}

NP_API NP_RegisterWindowHandle(HWND window) {
    (void)window;
    return OVX_NP_OK;
}

NP_API NP_UnregisterWindowHandle(void) { return OVX_NP_OK; }

NP_API NP_RegisterProgramProfileID(unsigned short id) {
    ovx_link_report_game(id, OVX_WINE_PROTO_NPCLIENT);
    return OVX_NP_OK;
}

NP_API NP_RequestData(unsigned short mask) {
    (void)mask; /* all six axes are always sent */
    return OVX_NP_OK;
}

NP_API NP_StartDataTransmission(void) { return OVX_NP_OK; }
NP_API NP_StopDataTransmission(void) { return OVX_NP_OK; }
NP_API NP_StartCursor(void) { return OVX_NP_OK; }
NP_API NP_StopCursor(void) { return OVX_NP_OK; }

NP_API NP_ReCenter(void) {
    ovx_wine_record r;
    ovx_link_read(&r); /* opens the record when this is the first call */
    ovx_link_request_recentre();
    return OVX_NP_OK;
}

NP_API NP_RegisterNotify(np_notify_fn callback) {
    (void)callback; /* no public client resolves it; accepted and never called */
    return OVX_NP_OK;
}

NP_API NP_UnregisterNotify(void) { return OVX_NP_OK; }

NP_API NP_GetParameter(int parameter, DWORD* value) {
    if (value == NULL)
        return OVX_NP_INVALID_ARG;
    ovx_wine_record r;
    const int live = ovx_link_read(&r);
    if (live)
        note_recentres(&r);
    switch (parameter) {
    case OVX_NP_PARAM_TRACKING:
        *value = live && r.state == OVX_WINE_RUNNING;
        return OVX_NP_OK;
    case OVX_NP_PARAM_PAUSED:
        *value = live && r.state == OVX_WINE_PAUSED;
        return OVX_NP_OK;
    case OVX_NP_PARAM_CENTERED:
        *value = (DWORD)centred_flag;
        return OVX_NP_OK;
    default:
        return OVX_NP_INVALID_ARG;
    }
}

/* Only CENTERED may be cleared by the game; everything else is the tracker's. */
NP_API NP_SetParameter(int parameter, DWORD value) {
    if (parameter == OVX_NP_PARAM_CENTERED && value == 0) {
        InterlockedExchange(&centred_flag, 0);
        return OVX_NP_OK;
    }
    return parameter >= OVX_NP_PARAM_TRACKING && parameter <= OVX_NP_PARAM_CENTERED ? OVX_NP_READ_ONLY
                                                                                     : OVX_NP_INVALID_ARG;
}
