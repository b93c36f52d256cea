// Entry point of the 32-bit OS/2 console program. Like the Windows program
// it runs without a C runtime: the system starts it here, and it never
// returns; the run ends through Stop or a failure inside the layer, both of
// which end the process with DosExit. The system promises the entry a stack
// aligned to 4 bytes only; it is realigned for the code that assumes more.
#include "runtime/os2/layer.h"
#include "runtime/runtime.h"

extern "C" [[noreturn]] __attribute__((force_align_arg_pointer)) void RomPeelOs2Entry()
{
    StartOs2Console();
    StartOs2Process();
    RomPeelMain();
}
