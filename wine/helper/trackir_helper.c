/* TrackIR.exe: runs inside the game's prefix beside the game. It serves the games that read the
 * FreeTrack mapping FT_SharedMem directly instead of loading a DLL, and the ones that look for
 * a running TrackIR.exe before they use head tracking. Named objects live in the prefix's
 * wineserver, so only a Windows process of that prefix can create them.
 *
 * It copies each new pose from the bridge record into the mapping and answers the mapping's
 * game-id hand-shake (GameID in, GameID2 echoed). It beats in the record, so `ovix wine check`
 * and `ovix wine run` can tell whether it was started at all. Runs until it is ended (by Proton when the
 * game exits, or by `ovix wine run`); --seconds N ends it after N seconds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <tlhelp32.h>

#include "wine/client/bridge_link.h"

/* The processes of a prefix that are Wine's (or Proton's launcher), never a game. */
static int is_system_process(const char* exe) {
    static const char* const names[] = {"services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe", "explorer.exe",
                                        "rpcss.exe", "conhost.exe", "start.exe", "wineboot.exe", "tabtip.exe",
                                        "rundll32.exe", "winemenubuilder.exe", "steam.exe", "cmd.exe", "TrackIR.exe"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (_stricmp(exe, names[i]) == 0)
            return 1;
    return 0;
}

/* The game reading FT_SharedMem is another process, whose name the mapping does not carry: the
 * newest process of the prefix that is neither Wine's nor ours is taken for it. */
static void newest_game_process(char* out, size_t size) {
    out[0] = '\0';
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32 e;
    e.dwSize = sizeof e;
    DWORD newest = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32First(snap, &e); more; more = Process32Next(snap, &e)) {
        if (e.th32ProcessID == self || e.th32ProcessID < newest || is_system_process(e.szExeFile))
            continue;
        newest = e.th32ProcessID;
        size_t len = strlen(e.szExeFile);
        if (len > size - 1)
            len = size - 1;
        memcpy(out, e.szExeFile, len);
        out[len] = '\0';
    }
    CloseHandle(snap);
}

int main(int argc, char** argv) {
    ULONGLONG stop_at = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            stop_at = GetTickCount64() + 1000ull * (ULONGLONG)strtoul(argv[++i], NULL, 10);
        else {
            fprintf(stderr, "usage: TrackIR.exe [--seconds N]\n");
            return 2;
        }
    }
    HANDLE mutex = CreateMutexA(NULL, FALSE, "FT_Mutext");
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, sizeof(ovx_ft_heap), "FT_SharedMem");
    if (mapping == NULL || mutex == NULL) {
        fprintf(stderr, "TrackIR.exe: cannot create FT_SharedMem/FT_Mutext (error %lu)\n", GetLastError());
        return 1;
    }
    ovx_ft_heap* heap = (ovx_ft_heap*)MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ovx_ft_heap));
    if (heap == NULL) {
        fprintf(stderr, "TrackIR.exe: cannot map FT_SharedMem (error %lu)\n", GetLastError());
        return 1;
    }
    printf("TrackIR.exe: serving FT_SharedMem\n");
    fflush(stdout);

    uint32_t last_counter = 0;
    int have_pose = 0;
    int32_t last_game = 0;
    ULONGLONG next_beat = 0;
    while (stop_at == 0 || GetTickCount64() < stop_at) {
        ovx_wine_record r;
        const int live = ovx_link_read(&r);
        if (GetTickCount64() >= next_beat) {
            ovx_link_helper_beat();
            next_beat = GetTickCount64() + 250;
        }
        WaitForSingleObject(mutex, 20);
        const int32_t game = heap->game_id;
        if (game != last_game) {
            last_game = game;
            memset(heap->table, 0, sizeof heap->table); /* no per-game keys: plain data only */
            heap->game_id2 = game;
            if (game != 0) {
                char name[OVX_WINE_NAME_SIZE];
                newest_game_process(name, sizeof name);
                ovx_link_report_other_game((uint32_t)game, OVX_WINE_PROTO_FT_MAPPING, name);
            }
        }
        if (live && (!have_pose || r.pose_counter != last_counter)) {
            ovx_ft_data d;
            ovx_ft_fill(&r, &d);
            d.data_id = heap->data.data_id + 1u; /* readers look for a change, any change */
            heap->data = d;
            last_counter = r.pose_counter;
            have_pose = 1;
        }
        ReleaseMutex(mutex);
        Sleep(2);
    }
    UnmapViewOfFile(heap);
    CloseHandle(mapping);
    CloseHandle(mutex);
    return 0;
}
