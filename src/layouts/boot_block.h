// The compressed modules of a linked-chain image that no chain header
// points to, listed behind the chain.
#pragma once

#include <cstdint>

// Lists the compressed record at the start of the boot block at `address`
// (F8000h or F0000h), when a plausible one stands there.
void ProbeBootBlock(int32_t address);
// Finds the loader of the recovery module in segment F000h and lists the
// module it loads as "recovery.dec".
void FindRecoveryModule();
