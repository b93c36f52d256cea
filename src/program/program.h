// Program flow of one run.
#pragma once

// Puts every work area that a run changes back to its state before a run
// (a process may run the program many times: tests and fuzzers): each
// folder resets what it owns, from the bottom layer up. Run first by
// RomPeelMain.
void ResetWorkAreas();
