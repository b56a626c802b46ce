/* TrackIR.exe: runs inside the game's prefix beside the game. It serves the games that read the
 * FreeTrack mapping FT_SharedMem directly instead of loading a DLL, and the ones that look for
 * a running TrackIR.exe before they use head tracking. Named objects live in the prefix's
 * wineserver, so only a Windows process of that prefix can create them.
 *
 * It copies each new pose from the bridge record into the mapping and answers the mapping's
 * game-id hand-shake (GameID in, GameID2 echoed). Runs until it is ended (by Proton when the
 * game exits, or by `ovix wine run`); --seconds N ends it after N seconds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "wine/client/bridge_link.h"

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
    while (stop_at == 0 || GetTickCount64() < stop_at) {
        ovx_wine_record r;
        const int live = ovx_link_read(&r);
        WaitForSingleObject(mutex, 20);
        const int32_t game = heap->game_id;
        if (game != last_game) {
            last_game = game;
            memset(heap->table, 0, sizeof heap->table); /* no per-game keys: plain data only */
            heap->game_id2 = game;
            if (game != 0)
                ovx_link_report_game((uint32_t)game, OVX_WINE_PROTO_FT_MAPPING);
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
