// Program flow of one run.
#pragma once

// Resets every global work area to its state before a run (a process may
// run the program many times: tests and fuzzers).
void ResetWorkAreas();
