/* A test game that uses head tracking the way TrackIR titles do: it reads the DLL directory from
 * the registry, loads NPClient64.dll or NPClient.dll by its own bitness, resolves every export by
 * name, compares the signature strings with its own literals (strcmp, as games do), registers and
 * then polls NP_GetData. The 32-bit build checks the stack discipline of every call
 * (stack_probe.h). It prints one line per event so a test on the Linux side can follow it live:
 *   loaded <path> | exports <n> | signature bytes <800 hex digits> | signature ok
 *   version <major>.<minor> result <r>
 *   frame <n> status <s> yaw <v> pitch <v> roll <v> x <v> y <v> z <v> age_us <a> seen_ns <t>
 *   absent <result> | present | reads <calls> data <calls with data> | done <frames>
 * Values are the record's raw numbers (+-16383 full scale). age_us is how old the bridge's pose
 * was when NP_GetData first showed it (read from the record's publication time), seen_ns the
 * Windows clock (CLOCK_REALTIME under Wine) at that moment.
 * Options: --frames N (end after N new frames), --seconds S (give up), --id ID (profile id),
 * --recentre-at N (call NP_ReCenter after N frames), --poll-ms M (the game's frame time). */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "wine/client/bridge_link.h"
#include "wine/testgame/stack_probe.h"

typedef int(__stdcall* fn_sig)(ovx_np_signature*);
typedef int(__stdcall* fn_ushortp)(unsigned short*);
typedef int(__stdcall* fn_data)(ovx_np_data*);
typedef int(__stdcall* fn_hwnd)(HWND);
typedef int(__stdcall* fn_ushort)(unsigned short);
typedef int(__stdcall* fn_void)(void);

static const char* const export_names[17] = {
    "NP_GetSignature", "NP_QueryVersion", "NP_ReCenter", "NP_GetData", "NP_GetDataEX",
    "NP_RegisterWindowHandle", "NP_UnregisterWindowHandle", "NP_RegisterProgramProfileID", "NP_RequestData",
    "NP_StartDataTransmission", "NP_StopDataTransmission", "NP_StartCursor", "NP_StopCursor",
    "NP_RegisterNotify", "NP_UnregisterNotify", "NP_GetParameter", "NP_SetParameter"};

/* A game's own copy of the strings it expects, as shipped titles carry them: never the DLL's. */
static const char expected_dll_signature[] =
    "precise head tracking\n put your head into the game\n now go look around\n\n Copyright EyeControl Technologies";
static const char expected_app_signature[] =
    "hardware camera\n software processing data\n track user movement\n\n Copyright EyeControl Technologies";

static void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

/* The record's own publication time, seen through the same path the DLL uses; only for the age. */
static const volatile ovx_wine_record* open_record_for_age(void) {
    char path[1024];
    DWORD n = GetEnvironmentVariableA("OVIX_WINE_RECORD", path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return NULL;
    typedef WCHAR*(CDECL * dos_name_fn)(const char*);
    dos_name_fn to_dos = (dos_name_fn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name");
    WCHAR* dos = to_dos != NULL ? to_dos(path) : NULL;
    if (dos == NULL)
        return NULL;
    HANDLE f = CreateFileW(dos, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, 0, NULL);
    HeapFree(GetProcessHeap(), 0, dos);
    if (f == INVALID_HANDLE_VALUE)
        return NULL;
    HANDLE m = CreateFileMappingA(f, NULL, PAGE_READONLY, 0, 0, NULL);
    if (m == NULL)
        return NULL;
    return (const volatile ovx_wine_record*)MapViewOfFile(m, FILE_MAP_READ, 0, 0, sizeof(ovx_wine_record));
}

int main(int argc, char** argv) {
    unsigned frames_wanted = 10, recentre_at = 0, poll_ms = 2;
    double seconds = 20;
    unsigned short id = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--frames") == 0)
            frames_wanted = (unsigned)strtoul(argv[i + 1], NULL, 10);
        else if (strcmp(argv[i], "--seconds") == 0)
            seconds = atof(argv[i + 1]);
        else if (strcmp(argv[i], "--id") == 0)
            id = (unsigned short)strtoul(argv[i + 1], NULL, 10);
        else if (strcmp(argv[i], "--recentre-at") == 0)
            recentre_at = (unsigned)strtoul(argv[i + 1], NULL, 10);
        else if (strcmp(argv[i], "--poll-ms") == 0)
            poll_ms = (unsigned)strtoul(argv[i + 1], NULL, 10);
    }

    HKEY key;
    char dir[MAX_PATH] = "";
    DWORD size = sizeof dir - 1, type = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\NaturalPoint\\NATURALPOINT\\NPClient Location", 0, KEY_READ,
                      &key) != ERROR_SUCCESS ||
        RegQueryValueExA(key, "Path", NULL, &type, (BYTE*)dir, &size) != ERROR_SUCCESS || type != REG_SZ) {
        say("no registry path\n");
        return 2;
    }
    RegCloseKey(key);
    dir[size] = '\0';
    char path[MAX_PATH + 32];
    snprintf(path, sizeof path, "%s%s", dir, sizeof(void*) == 8 ? "NPClient64.dll" : "NPClient.dll");
    HMODULE dll = LoadLibraryA(path);
    if (dll == NULL) {
        say("cannot load %s (error %lu)\n", path, GetLastError());
        return 3;
    }
    say("loaded %s\n", path);
    int found = 0;
    for (int i = 0; i < 17; ++i) {
        if (GetProcAddress(dll, export_names[i]) != NULL)
            ++found;
        else
            say("missing export %s\n", export_names[i]);
    }
    say("exports %d\n", found);
    if (found != 17)
        return 4;

    fn_sig get_signature = (fn_sig)(void*)GetProcAddress(dll, "NP_GetSignature");
    fn_ushortp query_version = (fn_ushortp)(void*)GetProcAddress(dll, "NP_QueryVersion");
    fn_data get_data = (fn_data)(void*)GetProcAddress(dll, "NP_GetData");
    fn_hwnd register_window = (fn_hwnd)(void*)GetProcAddress(dll, "NP_RegisterWindowHandle");
    fn_ushort register_id = (fn_ushort)(void*)GetProcAddress(dll, "NP_RegisterProgramProfileID");
    fn_ushort request_data = (fn_ushort)(void*)GetProcAddress(dll, "NP_RequestData");
    fn_void stop_cursor = (fn_void)(void*)GetProcAddress(dll, "NP_StopCursor");
    fn_void start = (fn_void)(void*)GetProcAddress(dll, "NP_StartDataTransmission");
    fn_void stop = (fn_void)(void*)GetProcAddress(dll, "NP_StopDataTransmission");
    fn_void unregister_window = (fn_void)(void*)GetProcAddress(dll, "NP_UnregisterWindowHandle");
    fn_void recentre = (fn_void)(void*)GetProcAddress(dll, "NP_ReCenter");

    ovx_np_signature sig;
    memset(&sig, 0xa5, sizeof sig); /* whatever the DLL leaves unwritten shows */
    OVX_CALL(get_signature, 1, &sig);
    char hex[2 * sizeof sig + 1];
    for (size_t i = 0; i < sizeof sig; ++i)
        snprintf(hex + 2 * i, 3, "%02x", ((const unsigned char*)&sig)[i]);
    say("signature bytes %s\n", hex);
    if (strcmp(sig.dll_signature, expected_dll_signature) != 0 || strcmp(sig.app_signature, expected_app_signature) != 0) {
        say("signature mismatch\n");
        return 5;
    }
    say("signature ok\n");
    unsigned short version = 0;
    int rc = OVX_CALL(query_version, 1, &version);
    say("version %d.%02d result %d\n", version >> 8, version & 0xff, rc);
    OVX_CALL(register_window, 1, NULL);
    OVX_CALL(request_data, 1, 1 | 2 | 4 | 16 | 32 | 64);
    OVX_CALL(register_id, 1, id);
    OVX_CALL(stop_cursor, 0);
    OVX_CALL(start, 0);

    const volatile ovx_wine_record* record = open_record_for_age();
    const ULONGLONG give_up = GetTickCount64() + (ULONGLONG)(seconds * 1000.0);
    unsigned frames = 0, reads = 0, reads_with_data = 0;
    unsigned short last_frame = 0;
    int present = -1;
    while (frames < frames_wanted && GetTickCount64() < give_up) {
        ovx_np_data d;
        rc = OVX_CALL(get_data, 1, &d);
        ++reads;
        if (rc != OVX_NP_OK) {
            if (present != 0)
                say("absent %d\n", rc);
            present = 0;
        } else {
            if (present != 1)
                say("present\n");
            present = 1;
            ++reads_with_data;
            if (d.frame != last_frame) {
                long long age_us = -1;
                if (record != NULL)
                    age_us = (long long)(ovx_link_now_ns() - record->pose_time_ns) / 1000;
                last_frame = d.frame;
                ++frames;
                say("frame %u status %u yaw %.3f pitch %.3f roll %.3f x %.3f y %.3f z %.3f age_us %lld seen_ns %llu\n",
                    d.frame, d.status, d.yaw, d.pitch, d.roll, d.x, d.y, d.z, age_us,
                    (unsigned long long)ovx_link_now_ns());
                if (recentre_at != 0 && frames == recentre_at)
                    OVX_CALL(recentre, 0);
            }
        }
        Sleep(poll_ms);
    }
    OVX_CALL(stop, 0);
    OVX_CALL(unregister_window, 0);
    say("reads %u data %u\n", reads, reads_with_data);
    say("done %u\n", frames);
    return frames >= frames_wanted ? 0 : 6;
}
