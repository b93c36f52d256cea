// The order in which the layouts are tried. The IBM ROM and the flash
// module table are told apart by marks of their own; the version record
// search then leads to the module chain, and without a record the segment
// table at E0000h is tried before the signature scan.
#include "layouts/layouts.h"

const Layout LayoutOrder[LayoutCount] = {
    {RecogniseIbmRom, WalkIbmRom},
    {RecogniseFlashTable, WalkFlashTable},
    {RecogniseModuleChain, WalkModuleChain},
    {RecogniseSegmentTable, WalkSegmentTable},
    {RecogniseAnyImage, ScanImage},
};
