#include "wine/client/bridge_link.h"

#include <string.h>
#include <windows.h>

/* One link per module. Games may poll from several threads, so every entry takes the lock;
 * an SRW lock needs no set-up call, which keeps the DLLs free of DllMain work. */
static SRWLOCK link_lock = SRWLOCK_INIT;
static HANDLE link_file = INVALID_HANDLE_VALUE;
static HANDLE link_mapping = NULL;
static void* link_view = NULL;
static ULONGLONG link_next_try = 0;
static ULONGLONG link_last_live = 0;
static ovx_wine_record link_last;
static uint32_t game_id = 0, game_protocol = OVX_WINE_PROTO_NONE;
static int game_known = 0;
static char game_name[OVX_WINE_NAME_SIZE]; /* empty: this process's own name */

/* How often a missing bridge is looked for again, and how long a stale one is kept open before
 * the file is opened afresh (it may have been replaced). */
#define RETRY_MS 250
#define REOPEN_STALE_MS 1000

uint64_t ovx_link_now_ns(void) {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const uint64_t t = ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    return (t - 116444736000000000ull) * 100ull; /* 100 ns units since 1601 */
}

uint64_t ovx_link_now_ms(void) { return ovx_link_now_ns() / 1000000ull; }

static void close_locked(void) {
    if (link_view != NULL)
        UnmapViewOfFile(link_view);
    if (link_mapping != NULL)
        CloseHandle(link_mapping);
    if (link_file != INVALID_HANDLE_VALUE)
        CloseHandle(link_file);
    link_view = NULL;
    link_mapping = NULL;
    link_file = INVALID_HANDLE_VALUE;
}

void ovx_link_close(void) {
    AcquireSRWLockExclusive(&link_lock);
    close_locked();
    ReleaseSRWLockExclusive(&link_lock);
}

static int record_path(char* out, DWORD size) {
    DWORD n = GetEnvironmentVariableA("OVIX_WINE_RECORD", out, size);
    if (n > 0 && n < size)
        return 1;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, OVX_LINK_REG_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0, bytes = size - 1;
    LONG rc = RegQueryValueExA(key, OVX_LINK_REG_VALUE, NULL, &type, (BYTE*)out, &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ || bytes == 0)
        return 0;
    out[bytes] = '\0';
    return out[0] != '\0';
}

typedef WCHAR*(CDECL* dos_name_fn)(const char*);

static void open_locked(void) {
    char unix_path[1024];
    if (!record_path(unix_path, sizeof unix_path))
        return;
    /* Wine's own translation works whether or not the Z: drive exists; outside Wine there is
     * no bridge to find. */
    dos_name_fn to_dos = (dos_name_fn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name");
    if (to_dos == NULL)
        return;
    WCHAR* dos = to_dos(unix_path);
    if (dos == NULL)
        return;
    HANDLE file = CreateFileW(dos, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    HeapFree(GetProcessHeap(), 0, dos);
    if (file == INVALID_HANDLE_VALUE)
        return;
    /* A short file is never mapped: the view then could not hold a whole record. */
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart < (LONGLONG)sizeof(ovx_wine_record)) {
        CloseHandle(file);
        return;
    }
    HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READWRITE, 0, sizeof(ovx_wine_record), NULL);
    if (mapping == NULL) {
        CloseHandle(file);
        return;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(ovx_wine_record));
    if (view == NULL) {
        CloseHandle(mapping);
        CloseHandle(file);
        return;
    }
    link_file = file;
    link_mapping = mapping;
    link_view = view;
}

/* The game's executable name, cut to fit. */
static void module_name(char* out, size_t size) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    const char* base = "unknown";
    if (n > 0 && n < sizeof path) {
        base = path;
        for (const char* p = path; *p != '\0'; ++p)
            if (*p == '\\' || *p == '/')
                base = p + 1;
    }
    size_t len = strlen(base);
    if (len > size - 1)
        len = size - 1;
    memcpy(out, base, len);
    out[len] = '\0';
}

static void report_locked(void) {
    if (!game_known || link_view == NULL)
        return;
    char name[OVX_WINE_NAME_SIZE];
    if (game_name[0] != '\0')
        memcpy(name, game_name, sizeof name);
    else
        module_name(name, sizeof name);
    ovx_wine_write_game(link_view, sizeof(ovx_wine_record), game_id, game_protocol, name, ovx_link_now_ms());
}

int ovx_link_read(ovx_wine_record* out) {
    AcquireSRWLockExclusive(&link_lock);
    const ULONGLONG tick = GetTickCount64();
    if (link_view == NULL && tick >= link_next_try) {
        link_next_try = tick + RETRY_MS;
        open_locked();
        if (link_view != NULL) {
            link_last_live = tick;
            report_locked();
        }
    }
    int live = 0;
    if (link_view != NULL) {
        live = ovx_wine_read_live(link_view, sizeof(ovx_wine_record), &link_last, ovx_link_now_ms());
        if (live)
            link_last_live = tick;
        else if (tick - link_last_live > REOPEN_STALE_MS) {
            close_locked();
            link_next_try = tick + RETRY_MS;
        }
    }
    *out = link_last;
    ReleaseSRWLockExclusive(&link_lock);
    return live;
}

void ovx_link_report_game(uint32_t id, uint32_t protocol) {
    AcquireSRWLockExclusive(&link_lock);
    game_id = id;
    game_protocol = protocol;
    game_known = 1;
    report_locked();
    ReleaseSRWLockExclusive(&link_lock);
}

void ovx_link_report_other_game(uint32_t id, uint32_t protocol, const char* name) {
    AcquireSRWLockExclusive(&link_lock);
    game_id = id;
    game_protocol = protocol;
    game_known = 1;
    memset(game_name, 0, sizeof game_name);
    if (name != NULL)
        strncpy(game_name, name, sizeof game_name - 1);
    if (game_name[0] == '\0')
        strcpy(game_name, "unknown");
    report_locked();
    ReleaseSRWLockExclusive(&link_lock);
}

void ovx_link_helper_beat(void) {
    AcquireSRWLockExclusive(&link_lock);
    if (link_view != NULL)
        ovx_wine_write_helper_beat(link_view, sizeof(ovx_wine_record), (uint32_t)GetCurrentProcessId(),
                                   (uint32_t)(ovx_link_now_ms() / 1000ull));
    ReleaseSRWLockExclusive(&link_lock);
}

void ovx_link_request_recentre(void) {
    AcquireSRWLockExclusive(&link_lock);
    if (link_view != NULL)
        ovx_wine_request_recentre(link_view, sizeof(ovx_wine_record));
    ReleaseSRWLockExclusive(&link_lock);
}
