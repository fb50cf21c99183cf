# Context switch for fibers on x86-64 (System V).
#
# void tarv_fiber_switch(void** save_sp, void* next_sp)
#
# Saves the callee-saved registers, MXCSR and the x87 control word on the
# running stack, stores the stack pointer in *save_sp, loads next_sp and
# restores the same set from there. The other context is entered with an
# indirect jump to its saved return address rather than with `ret`, which
# keeps the processor's return-address predictor in step.
#
# Saved frame, from the stack pointer upwards:
#   0: MXCSR (4 bytes), x87 control word (2 bytes), 0, new-fiber mark
#   8: r15, r14, r13, r12, rbx, rbp
#  56: return address
# A new fiber's frame has the mark set (byte 7 not 0), its entry routine in
# r13, the routine's argument in r12 and tarv_fiber_trampoline as return
# address. Entering it keeps the MXCSR status flags in force and sets the
# default controls, loading only what differs: float work leaves flags in
# MXCSR, and loading another MXCSR value than the one in force costs some
# processors tens of nanoseconds.

    .text
    .globl  tarv_fiber_switch
    .type   tarv_fiber_switch, @function
    .p2align 4
tarv_fiber_switch:
    .cfi_startproc
    pushq   %rbp
    pushq   %rbx
    pushq   %r12
    pushq   %r13
    pushq   %r14
    pushq   %r15
    pushq   $0              # the float slot; its mark stays clear
    stmxcsr (%rsp)
    fnstcw  4(%rsp)
    movq    %rsp, (%rdi)
    movq    %rsi, %rsp
    cmpb    $0, 7(%rsp)
    jne     .Lnew_fiber
    ldmxcsr (%rsp)
    fldcw   4(%rsp)
.Lrestore:
    addq    $8, %rsp
    popq    %r15
    popq    %r14
    popq    %r13
    popq    %r12
    popq    %rbx
    popq    %rbp
    popq    %rcx
    jmpq    *%rcx

# A new fiber: the state in force is in the frame just saved.
.Lnew_fiber:
    movq    (%rdi), %rax
    movl    (%rax), %ecx
    movl    %ecx, %edx
    andl    $~0x3F, %edx    # the controls, without the status flags
    cmpl    $0x1F80, %edx
    jne     .Lnew_mxcsr
.Lnew_x87:
    cmpw    $0x037F, 4(%rax)
    je      .Lrestore
    fldcw   4(%rsp)         # the new frame holds the default
    jmp     .Lrestore
.Lnew_mxcsr:
    andl    $0x3F, %ecx
    orl     $0x1F80, %ecx
    movl    %ecx, (%rsp)
    ldmxcsr (%rsp)
    jmp     .Lnew_x87
    .cfi_endproc
    .size   tarv_fiber_switch, .-tarv_fiber_switch

# First code of a new fiber: calls entry(arg) with the stack aligned as for
# any call. The entry routine never returns; the CFI marks the end of the
# call chain for unwinders and debuggers.
    .globl  tarv_fiber_trampoline
    .type   tarv_fiber_trampoline, @function
    .p2align 4
tarv_fiber_trampoline:
    .cfi_startproc
    .cfi_undefined rip
    movq    %r12, %rdi
    callq   *%r13
    ud2
    .cfi_endproc
    .size   tarv_fiber_trampoline, .-tarv_fiber_trampoline

    .section .note.GNU-stack,"",@progbits
