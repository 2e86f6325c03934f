/* Callers of the module's exports; see CallStubs.h. Each keeps the stack pointer it had
   before pushing the arguments at [ebp-16], loads known values into EBX, ESI and EDI,
   calls, and compares afterwards. The frame is left through EBP, so a callee that
   leaves the stack wrong is reported rather than crashing the caller. */
        .intel_syntax noprefix
        .text

.macro  ENTER_CHECKED
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        sub     esp, 4
        mov     [ebp-16], esp
.endm

.macro  LOAD_SENTINELS
        mov     ebx, 0x0B0B0B0B
        mov     esi, 0x05050505
        mov     edi, 0x0D0D0D0D
.endm

/* check pointer at [ebp+offset]; EAX (the result) is kept */
.macro  LEAVE_CHECKED offset
        mov     ecx, esp
        sub     ecx, [ebp-16]
        mov     edx, [ebp+\offset]
        mov     [edx], ecx
        xor     ecx, ecx
        cmp     ebx, 0x0B0B0B0B
        jne     1f
        cmp     esi, 0x05050505
        jne     1f
        cmp     edi, 0x0D0D0D0D
        jne     1f
        inc     ecx
1:      mov     [edx+4], ecx
        lea     esp, [ebp-12]
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret
.endm

        .globl  _CallWithNoArguments
        .def    _CallWithNoArguments; .scl 2; .type 32; .endef
/* [ebp+8] function, [ebp+12] check */
_CallWithNoArguments:
        ENTER_CHECKED
        LOAD_SENTINELS
        call    dword ptr [ebp+8]
        LEAVE_CHECKED 12

        .globl  _CallWithOneStackArgument
        .def    _CallWithOneStackArgument; .scl 2; .type 32; .endef
/* [ebp+8] function, [ebp+12] argument, [ebp+16] check */
_CallWithOneStackArgument:
        ENTER_CHECKED
        push    dword ptr [ebp+12]
        LOAD_SENTINELS
        call    dword ptr [ebp+8]
        LEAVE_CHECKED 16

        .globl  _CallRegisterConvention6
        .def    _CallRegisterConvention6; .scl 2; .type 32; .endef
/* [ebp+8] function, [ebp+12] args, [ebp+16] check */
_CallRegisterConvention6:
        ENTER_CHECKED
        mov     ecx, [ebp+12]
        push    dword ptr [ecx+12]
        push    dword ptr [ecx+16]
        push    dword ptr [ecx+20]
        LOAD_SENTINELS
        mov     eax, [ecx]
        mov     edx, [ecx+4]
        mov     ecx, [ecx+8]
        call    dword ptr [ebp+8]
        LEAVE_CHECKED 16
