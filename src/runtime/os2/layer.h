// What the files of the OS/2 runtime layer share: the zero-ended names
// handed to the system, the start-up steps and the exit actions. (The
// failure stop, FailureStop, is the one of every system: layer_common.h.)
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/os2/calls.h"
#include "runtime/text.h"

// A text as a zero-ended name for the system.
struct Os2Name {
    char bytes[TextCapacity + 1];
};
inline Os2Name Os2NameOf(std::string_view name)
{
    Os2Name result{};
    const size_t length = name.size() < size_t(TextCapacity) ? name.size() : size_t(TextCapacity);
    for (size_t i = 0; i < length; ++i) result.bytes[i] = name[i];
    return result;
}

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
