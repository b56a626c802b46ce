/* Stack discipline of the calls a 32-bit game makes into the DLLs. Games call every export
 * through a pointer typed __stdcall, so the callee must remove its own arguments; a __cdecl
 * export leaves them, and a game built with frame pointers may run on with its stack pointer
 * off by a few bytes until it crashes far from the cause. In the 32-bit test games every call
 * goes through a thunk that measures how many bytes the callee removed, puts the stack pointer
 * where a __stdcall callee leaves it, and ends the game with "stack slip ..." (exit 7) when the
 * two differ. On x64 there is one convention and the calls are made directly. */
#ifndef OVIX_WINE_STACK_PROBE_H
#define OVIX_WINE_STACK_PROBE_H

#if defined(__i386__)
void ovx_probe_arm(void* target, unsigned argument_bytes, const char* name);
void ovx_probe_check(void);
/* The thunk's address, handed out like GetProcAddress's: only ever called through the game's
 * own typed pointer. */
extern void* const ovx_probe_thunk_address;

/* Calls fn (a __stdcall function pointer taking `words` 4-byte arguments) the way the game
 * would, through the probe. */
#define OVX_CALL(fn, words, ...)                                                                  \
    __extension__({                                                                               \
        ovx_probe_arm((void*)(fn), 4u * (words), #fn);                                            \
        __typeof__((fn)(__VA_ARGS__)) ovx_result_ = ((__typeof__(fn))ovx_probe_thunk_address)(__VA_ARGS__); \
        ovx_probe_check();                                                                        \
        ovx_result_;                                                                              \
    })
#define OVX_CALL_VOID(fn, words, ...)                                   \
    do {                                                                \
        ovx_probe_arm((void*)(fn), 4u * (words), #fn);                  \
        ((__typeof__(fn))ovx_probe_thunk_address)(__VA_ARGS__);                 \
        ovx_probe_check();                                              \
    } while (0)
#else
#define OVX_CALL(fn, words, ...) (fn)(__VA_ARGS__)
#define OVX_CALL_VOID(fn, words, ...) (fn)(__VA_ARGS__)
#endif

#endif
