// What the files of the OS/2 runtime layer share: the zero-ended names
// handed to the system, the start-up steps and the exit actions. (The
// failure stop, FailureStop, is the one of every system: layer_common.h.)
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/os2/calls.h"
#include "runtime/os2/full_path.h"
#include "runtime/text.h"

// Start-up: the standard handles and their kind (console.cpp), the
// command line and environment (run.cpp).
void StartOs2Console();
void StartOs2Process();
// The exit action of a run: delivers what standard output still holds, and
// removes a module's temporary file that never took its name.
void DeliverOs2Output();
void RemoveOs2Temporary();
// Writes the failure report to standard error in one write.
void WriteOs2Report(std::string_view report);
