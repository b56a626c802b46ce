#include "wine/testgame/stack_probe.h"

#if defined(__i386__)
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

/* The thunk's state, named for the assembly below. The games are single-threaded. */
void* ovx_probe_target __asm__("ovx_probe_target");
uint32_t ovx_probe_entry_esp __asm__("ovx_probe_entry_esp");
uint32_t ovx_probe_return __asm__("ovx_probe_return");
uint32_t ovx_probe_expected __asm__("ovx_probe_expected");
uint32_t ovx_probe_removed __asm__("ovx_probe_removed");
static const char* probe_name;
void ovx_probe_thunk(void) __asm__("ovx_probe_thunk");
void* const ovx_probe_thunk_address = (void*)ovx_probe_thunk;

/* On entry the stack holds the game's return address and then the arguments. The thunk takes
 * the return address off, so the callee finds its arguments exactly where the game put them,
 * calls it, and measures how far the stack pointer came back. */
__asm__(".text\n"
        ".globl ovx_probe_thunk\n"
        "ovx_probe_thunk:\n"
        "    movl %esp, ovx_probe_entry_esp\n"
        "    popl ovx_probe_return\n"
        "    call *ovx_probe_target\n"
        "    movl %esp, %ecx\n"
        "    subl ovx_probe_entry_esp, %ecx\n"
        "    subl $4, %ecx\n"
        "    movl %ecx, ovx_probe_removed\n"
        "    movl ovx_probe_entry_esp, %ecx\n"
        "    addl $4, %ecx\n"
        "    addl ovx_probe_expected, %ecx\n"
        "    movl %ecx, %esp\n"
        "    jmp *ovx_probe_return\n");

void ovx_probe_arm(void* target, unsigned argument_bytes, const char* name) {
    ovx_probe_target = target;
    ovx_probe_expected = argument_bytes;
    ovx_probe_removed = 0xffffffffu;
    probe_name = name;
}

void ovx_probe_check(void) {
    if (ovx_probe_removed == ovx_probe_expected)
        return;
    printf("stack slip after %s: the callee removed %d bytes of arguments, a __stdcall function removes %u\n",
           probe_name, (int)ovx_probe_removed, (unsigned)ovx_probe_expected);
    fflush(stdout);
    ExitProcess(7);
}
#endif
