// Entry point of the 32-bit Windows console program. The program is linked
// without the C runtime, so the system starts it here: no global
// constructors run before it (every global is constant-initialised) and it
// never returns; the run ends through Stop or a failure inside the runtime
// layer, both of which end the process.
#include "runtime/runtime.h"
#include "runtime/win32/entry.h"

// The system calls the entry with a stack aligned to 4 bytes only; realign
// it for the code that assumes more.
extern "C" [[noreturn]] __attribute__((force_align_arg_pointer)) void RomPeelEntry()
{
    StartRuntime();
    RomPeelMain();
}
