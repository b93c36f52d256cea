// Entry point of the 32-bit OS/2 console program. Like the Windows program
// it runs without a C runtime: the system starts it here, and it never
// returns; the run ends through Stop or a failure inside the layer, both of
// which end the process with DosExit.
#include "runtime/os2/layer.h"
#include "runtime/runtime.h"

extern "C" [[noreturn]] void RomPeelOs2Entry()
{
    StartOs2Console();
    StartOs2Process();
    RomPeelMain();
}
