/* qvTaskDialog for callers that use the register convention of the product's other
   tools: arguments 1 to 3 (Owner, Title, MainInstruction) arrive in EAX, EDX and ECX,
   4 to 6 (Content, Icon, Buttons) on the stack, pushed in that order, so Buttons lies
   next to the return address. The callee removes the 12 bytes; the result is in EAX.
   EBX, ESI, EDI and EBP are kept by qvTaskDialogBody as by every C function. */
        .intel_syntax noprefix
        .text
        .globl  _qvTaskDialog
        .def    _qvTaskDialog; .scl 2; .type 32; .endef
        .p2align 4
_qvTaskDialog:
        push    ebp
        mov     ebp, esp
        /* [ebp+8] Buttons, [ebp+12] Icon, [ebp+16] Content */
        push    dword ptr [ebp+8]
        push    dword ptr [ebp+12]
        push    dword ptr [ebp+16]
        push    ecx
        push    edx
        push    eax
        call    _qvTaskDialogBody
        mov     esp, ebp
        pop     ebp
        ret     12
