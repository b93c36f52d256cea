// Placeholder until the IBM ROM walker is written.
#include "layouts/layouts.h"

void WalkIbmRom() {}
