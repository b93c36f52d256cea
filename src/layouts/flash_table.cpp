// Placeholder until the half swap and flash module table walker are written.
#include "layouts/layouts.h"

void WalkFlashTable() {}
