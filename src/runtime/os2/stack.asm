; The stack of the OS/2 program: a segment of class STACK, which wlink makes
; the LX executable's stack object (COFF objects cannot name one). 1 MiB, as
; the Windows program reserves; its pages are committed as the stack grows
; (the stack probe of frames over 4 KiB touches them in order).
        .386p
        .model flat
STACK   segment dword stack use32 'STACK'
        db 1048576 dup(?)
STACK   ends
        end
