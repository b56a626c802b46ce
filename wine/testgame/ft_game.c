/* A FreeTrack test game. By default it loads FreeTrackClient64.dll or FreeTrackClient.dll from
 * the directory in the registry and polls FTGetData; with --direct it opens the named mapping
 * FT_SharedMem itself, as some titles do. One line per event:
 *   loaded <path> <version> <provider> | mapping open
 *   frame <data id> yaw <rad> pitch <rad> roll <rad> x <mm> y <mm> z <mm>
 *   absent | present | reads <calls> data <calls with data> | done <frames>
 * The 32-bit build checks the stack discipline of every call into the DLL (stack_probe.h).
 * Options: --direct, --frames N, --seconds S, --id ID (reported with FTReportName or GameID). */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "wine/client/protocols.h"
#include "wine/testgame/stack_probe.h"

/* Turns a tracker's output into text lines by one of two routes chosen at the start: exports of a
   DLL resolved by name, or a shared heap guarded by a mutex. Both routes announce the game id
   first and then share one polling loop, which works on a local copy and prints when presence or
   the data id changes. The exit code tells how far the run got: 2 no registry path, 3 library,
   mapping, view or mutex not available, 4 an export missing, 6 too few frames, 0 enough. */
typedef int(__stdcall* fn_get)(ovx_ft_data*);
typedef const char*(__stdcall* fn_text)(void);
typedef void(__stdcall* fn_report)(int);

/* Flushes after each line, because stdout into a pipe is buffered in blocks and a live reader
   would otherwise see the events late. */
static void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

int main(int argc, char** argv) {
    unsigned frames_wanted = 10;
    double seconds = 20;
    int direct = 0, id = 7919;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--direct") == 0)
            direct = 1;
        else if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames_wanted = (unsigned)strtoul(argv[++i], NULL, 10);
        else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = atof(argv[++i]);
        else if (strcmp(argv[i], "--id") == 0 && i + 1 < argc)
            id = atoi(argv[++i]);
    }

    fn_get get = NULL;
    volatile ovx_ft_heap* heap = NULL;
    HANDLE mutex = NULL;
    const ULONGLONG give_up = GetTickCount64() + (ULONGLONG)(seconds * 1000.0);
    if (direct) {
        HANDLE mapping = NULL;
        while (mapping == NULL && GetTickCount64() < give_up) {
            mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "FT_SharedMem");
            if (mapping == NULL)
                Sleep(10);
        }
        if (mapping == NULL) {
            say("no mapping\n");
            return 3;
        }
        heap = (volatile ovx_ft_heap*)MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ovx_ft_heap));
        mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, "FT_Mutext");
        if (heap == NULL || mutex == NULL) {
            say("no mutex or view\n");
            return 3;
        }
        heap->game_id = id;
        say("mapping open\n");
    } else {
        HKEY key;
        char dir[MAX_PATH] = "";
        DWORD size = sizeof dir - 1, type = 0;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Freetrack\\FreetrackClient", 0, KEY_READ, &key) != ERROR_SUCCESS ||
            RegQueryValueExA(key, "Path", NULL, &type, (BYTE*)dir, &size) != ERROR_SUCCESS || type != REG_SZ) {
            say("no registry path\n");
            return 2;
        }
        RegCloseKey(key);
        dir[size] = '\0';
        char path[MAX_PATH + 32];
        snprintf(path, sizeof path, "%s%s", dir, sizeof(void*) == 8 ? "FreeTrackClient64.dll" : "FreeTrackClient.dll");
        HMODULE dll = LoadLibraryA(path);
        if (dll == NULL) {
            say("cannot load %s (error %lu)\n", path, GetLastError());
            return 3;
        }
        get = (fn_get)(void*)GetProcAddress(dll, "FTGetData");
        fn_text version = (fn_text)(void*)GetProcAddress(dll, "FTGetDllVersion");
        fn_text provider = (fn_text)(void*)GetProcAddress(dll, "FTProvider");
        fn_report report = (fn_report)(void*)GetProcAddress(dll, "FTReportName");
        if (get == NULL || version == NULL || provider == NULL || report == NULL) {
            say("missing export\n");
            return 4;
        }
        const char* version_text = OVX_CALL(version, 0);
        const char* provider_text = OVX_CALL(provider, 0);
        say("loaded %s %s %s\n", path, version_text, provider_text);
        OVX_CALL_VOID(report, 1, id);
    }

    unsigned frames = 0, reads = 0, reads_with_data = 0;
    uint32_t last_id = 0;
    int present = -1;
    while (frames < frames_wanted && GetTickCount64() < give_up) {
        ovx_ft_data d;
        int ok;
        if (direct) {
            WaitForSingleObject(mutex, 50);
            memcpy(&d, (const void*)&heap->data, sizeof d);
            ReleaseMutex(mutex);
            ok = d.data_id != 0;
        } else {
            ok = OVX_CALL(get, 1, &d);
        }
        ++reads;
        if (!ok) {
            if (present != 0)
                say("absent\n");
            present = 0;
        } else {
            if (present != 1)
                say("present\n");
            present = 1;
            ++reads_with_data;
            if (d.data_id != last_id) {
                last_id = d.data_id;
                ++frames;
                say("frame %u yaw %.6f pitch %.6f roll %.6f x %.3f y %.3f z %.3f\n", d.data_id, d.yaw, d.pitch, d.roll,
                    d.x, d.y, d.z);
            }
        }
        Sleep(2);
    }
    say("reads %u data %u\n", reads, reads_with_data);
    say("done %u\n", frames);
    return frames >= frames_wanted ? 0 : 6;
}
