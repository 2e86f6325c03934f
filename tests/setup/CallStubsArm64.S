/* Callers of the module's exports in the ARM64 convention; see CallStubs.h. Each saves
   the registers a callee must keep (X19 to X28; X29 holds the frame, X18 is the
   platform's and left alone), loads known values into them, keeps the stack pointer it
   had at the call in its frame, calls, and compares afterwards. The frame is left
   through X29, so a callee that leaves the stack wrong is reported rather than crashing
   the caller.
   Frame, from X29: [0] X29 and X30, [16..95] X19 to X28, [96] check, [104] SP at the
   call. SP is 16-byte aligned at every call. */
        .text

.macro  ENTER_CHECKED check
        stp     x29, x30, [sp, #-112]!
        mov     x29, sp
        stp     x19, x20, [sp, #16]
        stp     x21, x22, [sp, #32]
        stp     x23, x24, [sp, #48]
        stp     x25, x26, [sp, #64]
        stp     x27, x28, [sp, #80]
        str     \check, [x29, #96]
        mov     x9, x0
.endm

.macro  LOAD_SENTINELS
        ldr     x19, =0x1919191919191919
        ldr     x20, =0x2020202020202020
        ldr     x21, =0x2121212121212121
        ldr     x22, =0x2222222222222222
        ldr     x23, =0x2323232323232323
        ldr     x24, =0x2424242424242424
        ldr     x25, =0x2525252525252525
        ldr     x26, =0x2626262626262626
        ldr     x27, =0x2727272727272727
        ldr     x28, =0x2828282828282828
.endm

/* the function is in X9 */
.macro  CALL_CHECKED
        mov     x10, sp
        str     x10, [x29, #104]
        blr     x9
.endm

.macro  EXPECT_KEPT reg, value
        ldr     x11, =\value
        cmp     \reg, x11
        b.ne    1f
.endm

/* X0 (the result) is kept */
.macro  LEAVE_CHECKED
        mov     x10, sp
        ldr     x11, [x29, #104]
        sub     w12, w10, w11
        mov     w13, #0
        EXPECT_KEPT x19, 0x1919191919191919
        EXPECT_KEPT x20, 0x2020202020202020
        EXPECT_KEPT x21, 0x2121212121212121
        EXPECT_KEPT x22, 0x2222222222222222
        EXPECT_KEPT x23, 0x2323232323232323
        EXPECT_KEPT x24, 0x2424242424242424
        EXPECT_KEPT x25, 0x2525252525252525
        EXPECT_KEPT x26, 0x2626262626262626
        EXPECT_KEPT x27, 0x2727272727272727
        EXPECT_KEPT x28, 0x2828282828282828
        mov     w13, #1
1:
        ldr     x14, [x29, #96]
        str     w12, [x14]
        str     w13, [x14, #4]
        mov     sp, x29
        ldp     x19, x20, [sp, #16]
        ldp     x21, x22, [sp, #32]
        ldp     x23, x24, [sp, #48]
        ldp     x25, x26, [sp, #64]
        ldp     x27, x28, [sp, #80]
        ldp     x29, x30, [sp], #112
        ret
.endm

/* DWORD CallWithNoArguments(FARPROC function, TCallCheck* check) */
        .globl  CallWithNoArguments
        .p2align 2
CallWithNoArguments:
        ENTER_CHECKED x1
        LOAD_SENTINELS
        CALL_CHECKED
        LEAVE_CHECKED
        .ltorg

/* DWORD CallWithOneArgument(FARPROC function, DWORD argument, TCallCheck* check):
   the argument in W0 */
        .globl  CallWithOneArgument
        .p2align 2
CallWithOneArgument:
        ENTER_CHECKED x2
        mov     w0, w1
        LOAD_SENTINELS
        CALL_CHECKED
        LEAVE_CHECKED
        .ltorg

/* DWORD CallWin64Convention6(FARPROC function, const UINT_PTR* args, TCallCheck* check):
   args[0..5] in X0 to X5 */
        .globl  CallWin64Convention6
        .p2align 2
CallWin64Convention6:
        ENTER_CHECKED x2
        mov     x10, x1
        ldp     x0, x1, [x10]
        ldp     x2, x3, [x10, #16]
        ldp     x4, x5, [x10, #32]
        LOAD_SENTINELS
        CALL_CHECKED
        LEAVE_CHECKED
        .ltorg
