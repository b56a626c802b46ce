#include "wine/client/bridge_link.h"

#include <string.h>
#include <windows.h>

#include <aclapi.h>

/* One link per module. Games may poll from several threads, so every entry takes the lock;
 * an SRW lock needs no set-up call, which keeps the DLLs free of DllMain work. */
static SRWLOCK link_lock = SRWLOCK_INIT;
static HANDLE link_file = INVALID_HANDLE_VALUE;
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
    /* Subtracting the ticks between 1601 and 1970 moves the epoch; 10,000 ticks then become
       1,000,000 ns, or 1 ms. */
    return (t - 116444736000000000ull) * 100ull; /* 100 ns units since 1601 */
}

uint64_t ovx_link_now_ms(void) { return ovx_link_now_ns() / 1000000ull; }

static void close_locked(void) {
    if (link_file != INVALID_HANDLE_VALUE)
        CloseHandle(link_file);
    link_file = INVALID_HANDLE_VALUE;
}

/* The retry time stays as it was, so a later ovx_link_read may open the link again. */
void ovx_link_close(void) {
    AcquireSRWLockExclusive(&link_lock);
    close_locked();
    ReleaseSRWLockExclusive(&link_lock);
}

static int record_path(char* out, DWORD size) {
    /* When the buffer is too small the call returns the size it needs, so n >= size means nothing
       usable was copied and the registry is asked instead. */
    DWORD n = GetEnvironmentVariableA("OVIX_WINE_RECORD", out, size);
    if (n > 0 && n < size)
        return 1;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, OVX_LINK_REG_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    /* One byte is held back because registry strings may lack a terminator: with 1024 bytes at
       most 1023 are read, and out[bytes] stays inside the buffer. */
    DWORD type = 0, bytes = size - 1;
    LONG rc = RegQueryValueExA(key, OVX_LINK_REG_VALUE, NULL, &type, (BYTE*)out, &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ || bytes == 0)
        return 0;
    out[bytes] = '\0';
    return out[0] != '\0';
}

/* The record is read and written by copy at its offsets, never mapped: a file that someone
 * shrinks then only reads short, which is "not present", where a mapping would fault inside the
 * game. Wine turns these into lseek and read or write on the Linux file, in the game's process.
 * (ReadFile with an offset in an OVERLAPPED costs a round trip to the wineserver: 40 us against
 * 0.7 us for a seek and a read, measured under Wine 8.) The link's lock keeps the handle's
 * position ours between the seek and the transfer. */
static int seek_to(HANDLE file, uint32_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    return SetFilePointerEx(file, at, NULL, FILE_BEGIN);
}

static int file_read_at(void* ctx, uint32_t offset, void* buf, uint32_t len) {
    HANDLE file = *(HANDLE*)ctx;
    DWORD got = 0;
    return seek_to(file, offset) && ReadFile(file, buf, len, &got, NULL) && got == len;
}

static int file_write_at(void* ctx, uint32_t offset, const void* buf, uint32_t len) {
    HANDLE file = *(HANDLE*)ctx;
    DWORD put = 0;
    return seek_to(file, offset) && WriteFile(file, buf, len, &put, NULL) && put == len;
}

static ovx_record_io link_io(void) {
    ovx_record_io io = {&link_file, file_read_at, file_write_at};
    return io;
}

/* What Wine shows of a Linux file's owner and mode: the owner is this user's SID when the file
 * is the user's and another SID (anonymous) when not; the access list grants the owner, SYSTEM
 * and, when the mode gives other users any access, Everyone. So a file or directory of the
 * user's that nobody else may use has an owner equal to the token's user and no grant beyond
 * owner and SYSTEM. (The group's bits are not shown; the Linux side checks those.) */
static int owned_by_me_alone(HANDLE h) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    union {
        TOKEN_USER user;
        BYTE bytes[256];
    } me;
    DWORD n = 0;
    const BOOL have_me = GetTokenInformation(token, TokenUser, &me, sizeof me, &n);
    CloseHandle(token);
    if (!have_me)
        return 0;
    PSID owner = NULL;
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR sd = NULL;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, NULL,
                        &dacl, NULL, &sd) != ERROR_SUCCESS)
        return 0;
    int ok = owner != NULL && dacl != NULL && EqualSid(owner, me.user.User.Sid);
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = NULL;
        if (!GetAce(dacl, i, (void**)&ace)) {
            ok = 0;
        } else if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            PSID who = (PSID)&((ACCESS_ALLOWED_ACE*)ace)->SidStart;
            ok = EqualSid(who, me.user.User.Sid) || IsWellKnownSid(who, WinLocalSystemSid);
        }
    }
    LocalFree(sd);
    return ok;
}

typedef WCHAR*(CDECL* dos_name_fn)(const char*);

/* The Windows name of a Linux path through Wine's own translation, which works whether or not
 * the Z: drive exists; NULL outside Wine (there is no bridge to find) or when it fails. */
static WCHAR* dos_name(const char* unix_path) {
    dos_name_fn to_dos = (dos_name_fn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name");
    return to_dos != NULL ? to_dos(unix_path) : NULL;
}

/* The record's directory: the user's own, nobody else's to enter, so that nobody else can put
 * a file of theirs under the record's name. */
static int private_directory(const char* unix_path) {
    char dir[1024];
    const char* slash = strrchr(unix_path, '/');
    if (slash == NULL || slash == unix_path || (size_t)(slash - unix_path) >= sizeof dir)
        return 0;
    memcpy(dir, unix_path, (size_t)(slash - unix_path));
    dir[slash - unix_path] = '\0';
    WCHAR* dos = dos_name(dir);
    if (dos == NULL)
        return 0;
    HANDLE h = CreateFileW(dos, READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    HeapFree(GetProcessHeap(), 0, dos);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const int ok = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                   owned_by_me_alone(h);
    CloseHandle(h);
    return ok;
}

/* Opens the record when it and its directory pass every check this side can make: the
 * directory and the file are the user's alone, the file is a plain file with one link (no
 * other name of it elsewhere) and holds a whole record. */
static void open_locked(void) {
    char unix_path[1024];
    if (!record_path(unix_path, sizeof unix_path) || !private_directory(unix_path))
        return;
    WCHAR* dos = dos_name(unix_path);
    if (dos == NULL)
        return;
    HANDLE file = CreateFileW(dos, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    HeapFree(GetProcessHeap(), 0, dos);
    if (file == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        info.nNumberOfLinks != 1 || (info.nFileSizeHigh == 0 && info.nFileSizeLow < sizeof(ovx_wine_record)) ||
        !owned_by_me_alone(file)) {
        CloseHandle(file);
        return;
    }
    link_file = file;
}

/* The game's executable name, cut to fit. */
static void module_name(char* out, size_t size) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    const char* base = "unknown";
    /* A result equal to the buffer size means a truncated path, which keeps "unknown". Otherwise
       "C:\Games\sim.exe" gives "sim.exe". */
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

/* Games of one prefix may share the record: a lock on the game part's bytes keeps their writes
 * apart. One that finds it taken leaves the report to the other. */
static int lock_game_part(void) {
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    at.Offset = OVX_WINE_GAME_OFFSET;
    return LockFileEx(link_file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, OVX_WINE_GAME_SIZE, 0, &at);
}

static void unlock_game_part(void) {
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    at.Offset = OVX_WINE_GAME_OFFSET;
    UnlockFileEx(link_file, 0, OVX_WINE_GAME_SIZE, 0, &at);
}

static void report_locked(void) {
    if (!game_known || link_file == INVALID_HANDLE_VALUE || !lock_game_part())
        return;
    char name[OVX_WINE_NAME_SIZE];
    if (game_name[0] != '\0')
        memcpy(name, game_name, sizeof name);
    else
        module_name(name, sizeof name);
    const ovx_record_io io = link_io();
    ovx_wine_write_game_io(&io, game_id, game_protocol, name, ovx_link_now_ms());
    unlock_game_part();
}

int ovx_link_read(ovx_wine_record* out) {
    AcquireSRWLockExclusive(&link_lock);
    const ULONGLONG tick = GetTickCount64();
    if (link_file == INVALID_HANDLE_VALUE && tick >= link_next_try) {
        link_next_try = tick + RETRY_MS;
        open_locked();
        if (link_file != INVALID_HANDLE_VALUE) {
            link_last_live = tick;
            report_locked();
        }
    }
    int live = 0;
    if (link_file != INVALID_HANDLE_VALUE) {
        const ovx_record_io io = link_io();
        live = ovx_wine_read_live_io(&io, &link_last, ovx_link_now_ms());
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

/* Helpers of several prefixes may beat into one record: a lock on the helper part's bytes keeps
 * their writes whole. One that finds it taken skips this beat; the other one's shows it is there. */
void ovx_link_helper_beat(void) {
    AcquireSRWLockExclusive(&link_lock);
    if (link_file != INVALID_HANDLE_VALUE) {
        OVERLAPPED at;
        memset(&at, 0, sizeof at);
        at.Offset = OVX_WINE_HELPER_OFFSET;
        if (LockFileEx(link_file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, OVX_WINE_HELPER_SIZE, 0, &at)) {
            const ovx_record_io io = link_io();
            ovx_wine_write_helper_beat_io(&io, (uint32_t)GetCurrentProcessId(), (uint32_t)(ovx_link_now_ms() / 1000ull));
            UnlockFileEx(link_file, 0, OVX_WINE_HELPER_SIZE, 0, &at);
        }
    }
    ReleaseSRWLockExclusive(&link_lock);
}

void ovx_link_request_recentre(void) {
    AcquireSRWLockExclusive(&link_lock);
    /* A request is not dropped for a game report being written at that moment. */
    int locked = 0;
    for (int attempt = 0; link_file != INVALID_HANDLE_VALUE && !locked && attempt < 20; ++attempt)
        if (!(locked = lock_game_part()))
            Sleep(0);
    if (locked) {
        const ovx_record_io io = link_io();
        ovx_wine_request_recentre_io(&io);
        unlock_game_part();
    }
    ReleaseSRWLockExclusive(&link_lock);
}
