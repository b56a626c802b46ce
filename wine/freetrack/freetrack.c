/* FreeTrackClient.dll / FreeTrackClient64.dll: the FreeTrack 2.0 client interface, served from
 * the ovix bridge record. */
#include <string.h>
#include <windows.h>

#include "wine/client/bridge_link.h"

#ifndef OVIX_VERSION /* passed in by the build */
#define OVIX_VERSION "unknown"
#endif

/* MSVC callers read only AL of a bool result: 1 in the whole register is safe for both. */
__declspec(dllexport) int __stdcall FTGetData(ovx_ft_data* data) {
    if (data == NULL)
        return 0;
    ovx_wine_record r;
    if (!ovx_link_read(&r))
        return 0;
    ovx_ft_fill(&r, data);
    return 1;
}

__declspec(dllexport) const char* __stdcall FTGetDllVersion(void) { return OVIX_VERSION; }

__declspec(dllexport) const char* __stdcall FTProvider(void) { return "ovix"; }

__declspec(dllexport) void __stdcall FTReportName(int id) { ovx_link_report_game((uint32_t)id, OVX_WINE_PROTO_FREETRACK); }
