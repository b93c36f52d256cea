// Program flow of one run.
#pragma once

// Resets every work area that a run changes to its state before a run (a
// process may run the program many times: tests and fuzzers). Run first
// by RomPeelMain.
void ResetWorkAreas();
