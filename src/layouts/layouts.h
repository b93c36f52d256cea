// What the program's run takes from this folder: the layout table and the
// resets of the folder's work areas (ResetLayouts, or ResetMix and
// ResetChainWalk one by one). Once the program includes layout_table.h
// itself, this header has no more reason to be.
#pragma once

#include "layouts/layout_table.h"
#include "layouts/mix.h"
