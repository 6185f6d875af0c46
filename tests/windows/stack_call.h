/*
 * Calls at a chosen stack alignment, for the tests of the 32-bit Windows
 * build (i386 assembly, GCC syntax). Included by one source file per
 * program.
 */
#pragma once

#include <stdint.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN64)
/* 64-bit Windows: one convention, the caller cleans up and keeps the stack
 * aligned to 16, so there is no residue to choose and no drift to measure.
 * The call passes count (at most 5) pointer-sized arguments in the
 * convention's registers and stack slots; the residue must be 0. */
static inline int32_t CallAt(FARPROC fn, const uintptr_t *args, int32_t count, int32_t residue,
                             uintptr_t *result) {
    typedef uintptr_t (*Call5)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
    uintptr_t a[5] = {0, 0, 0, 0, 0};
    for (int32_t i = 0; i < count && i < 5; ++i) a[i] = args[i];
    *result = ((Call5)(void (*)(void))fn)(a[0], a[1], a[2], a[3], a[4]);
    return residue;
}
#else

/* Calls fn with count 32-bit arguments pushed right to left, as a stdcall
 * caller does, with the stack pointer at `residue` (a multiple of 4) modulo
 * 64 at the call instruction, and returns how far the stack pointer moved
 * across the call: 0 when the callee removed its arguments, -4 * count for a
 * cdecl callee. 32-bit Windows callers (Delphi, older Visual C++) keep the
 * stack aligned to 4 bytes only. Written in assembly so that neither the
 * alignment nor the measurement depends on how the compiler sets up and
 * cleans up calls. */
int32_t CallAt(FARPROC fn, const uint32_t *args, int32_t count, int32_t residue,
               uint32_t *result) __asm__("qx_call_at");
__asm__(
    ".text\n"
    ".globl qx_call_at\n"
    "qx_call_at:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 12(%ebp), %esi\n" /* args */
    "    movl 16(%ebp), %ecx\n" /* count */
    "    movl %esp, %ebx\n"     /* our frame; callee-saved */
    /* edi = the stack pointer before the arguments, chosen so that it is
     * residue + 4 * count modulo 64, at least 68 bytes below our frame. */
    "    leal (,%ecx,4), %edx\n"
    "    leal -128(%esp), %edi\n"
    "    subl %edx, %edi\n"
    "    andl $-64, %edi\n"
    "    addl 20(%ebp), %edi\n"
    "    addl %edx, %edi\n"
    "    movl %edi, %esp\n"
    "1:  testl %ecx, %ecx\n"
    "    jz 2f\n"
    "    decl %ecx\n"
    "    pushl (%esi,%ecx,4)\n"
    "    jmp 1b\n"
    "2:  call *8(%ebp)\n"
    "    movl 24(%ebp), %ecx\n"
    "    movl %eax, (%ecx)\n"
    "    movl %esp, %eax\n"
    "    subl %edi, %eax\n"
    "    movl %ebx, %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

/* A cdecl callee that returns the stack pointer its caller had at the call
 * instruction: where an export called the same way finds the stack. */
void StackProbe(void) __asm__("qx_stack_probe");
__asm__(
    ".text\n"
    ".globl qx_stack_probe\n"
    "qx_stack_probe:\n"
    "    leal 4(%esp), %eax\n"
    "    ret\n");

#endif /* _WIN64 */

#ifdef __cplusplus
}
#endif
