/* Callers of the module's exports in the 64-bit convention; see CallStubs.h. Each keeps
   the stack pointer it had at the call at [rbp-72], loads known values into the
   registers a callee must keep (RBX, RSI, RDI, R12 to R15; RBP holds the frame),
   reserves the 32 bytes of shadow space, calls, and compares afterwards. The frame is
   left through RBP, so a callee that leaves the stack wrong is reported rather than
   crashing the caller.
   Frame: [rbp-8..-56] the kept registers, [rbp-64] check, [rbp-72] RSP at the call,
   [rbp-80] function. RSP is 16-byte aligned at every call. */
        .intel_syntax noprefix
        .text

/* the function comes in RCX; check names the register that brings the check */
.macro  ENTER_CHECKED check
        push    rbp
        mov     rbp, rsp
        push    rbx
        push    rsi
        push    rdi
        push    r12
        push    r13
        push    r14
        push    r15
        sub     rsp, 24
        mov     [rbp-80], rcx
        mov     [rbp-64], \check
.endm

.macro  LOAD_SENTINELS
        mov     rbx, 0x0B0B0B0B0B0B0B0B
        mov     rsi, 0x0505050505050505
        mov     rdi, 0x0D0D0D0D0D0D0D0D
        mov     r12, 0x1212121212121212
        mov     r13, 0x1313131313131313
        mov     r14, 0x1414141414141414
        mov     r15, 0x1515151515151515
.endm

.macro  CALL_CHECKED
        mov     [rbp-72], rsp
        call    qword ptr [rbp-80]
.endm

.macro  EXPECT_KEPT reg, value
        mov     r8, \value
        cmp     \reg, r8
        jne     1f
.endm

/* RAX (the result) is kept */
.macro  LEAVE_CHECKED
        mov     rcx, rsp
        sub     rcx, [rbp-72]
        mov     rdx, [rbp-64]
        mov     dword ptr [rdx], ecx
        xor     ecx, ecx
        EXPECT_KEPT rbx, 0x0B0B0B0B0B0B0B0B
        EXPECT_KEPT rsi, 0x0505050505050505
        EXPECT_KEPT rdi, 0x0D0D0D0D0D0D0D0D
        EXPECT_KEPT r12, 0x1212121212121212
        EXPECT_KEPT r13, 0x1313131313131313
        EXPECT_KEPT r14, 0x1414141414141414
        EXPECT_KEPT r15, 0x1515151515151515
        inc     ecx
1:      mov     dword ptr [rdx+4], ecx
        lea     rsp, [rbp-56]
        pop     r15
        pop     r14
        pop     r13
        pop     r12
        pop     rdi
        pop     rsi
        pop     rbx
        pop     rbp
        ret
.endm

        .globl  CallWithNoArguments
        .def    CallWithNoArguments; .scl 2; .type 32; .endef
        .p2align 4
/* RCX function, RDX check */
CallWithNoArguments:
        ENTER_CHECKED rdx
        sub     rsp, 32
        LOAD_SENTINELS
        CALL_CHECKED
        LEAVE_CHECKED

        .globl  CallWithOneArgument
        .def    CallWithOneArgument; .scl 2; .type 32; .endef
        .p2align 4
/* RCX function, EDX argument, R8 check */
CallWithOneArgument:
        ENTER_CHECKED r8
        mov     ecx, edx
        sub     rsp, 32
        LOAD_SENTINELS
        CALL_CHECKED
        LEAVE_CHECKED

        .globl  CallWin64Convention6
        .def    CallWin64Convention6; .scl 2; .type 32; .endef
        .p2align 4
/* RCX function, RDX args (six 64-bit slots), R8 check */
CallWin64Convention6:
        ENTER_CHECKED r8
        sub     rsp, 48
        mov     rax, [rdx+32]
        mov     [rsp+32], rax
        mov     rax, [rdx+40]
        mov     [rsp+40], rax
        mov     rcx, [rdx]
        mov     r8, [rdx+16]
        mov     r9, [rdx+24]
        mov     rdx, [rdx+8]
        LOAD_SENTINELS
        CALL_CHECKED
        LEAVE_CHECKED
