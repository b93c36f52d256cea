// The country code of the POSIX and the Windows programs: the United
// States', always. The language comes from LANG, and without it the
// messages are English. (The OS/2 program asks its system.)
#include "runtime/runtime.h"

int QueryCountryCode()
{
    return 1;
}
