// What the files of the OS/2 runtime layer share: the zero-ended names
// handed to the system, the start-up steps and the exit actions. (The
// failure stop, FailureStop, is the one of every system: layer_common.h.)
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/os2/calls.h"
#include "runtime/text.h"

struct Os2Name {
    char bytes[TextCapacity + 1];
};

// A text as a zero-ended name for the system, each of its components
// without the dots and blanks it ends in ("." and ".." stay): what OS/2's
// file systems make of a name themselves. Handing the system the name so
// changes nothing on OS/2, and a system that keeps them (the loader that
// runs the program on Linux) then finds the same file OS/2 would.
inline Os2Name Os2NameOf(std::string_view name)
{
    Os2Name result{};
    size_t length = 0;
    size_t componentStart = 0;
    const auto endComponent = [&result, &length, &componentStart] {
        const std::string_view component(result.bytes + componentStart, length - componentStart);
        if (component == "." || component == "..") return;
        while (length > componentStart && (result.bytes[length - 1] == '.' || result.bytes[length - 1] == ' '))
            --length;
    };
    for (size_t i = 0; i < name.size() && length < size_t(TextCapacity); ++i) {
        const char c = name[i];
        if (c == '\\' || c == '/') {
            endComponent();
            result.bytes[length++] = c;
            componentStart = length;
        } else {
            result.bytes[length++] = c;
        }
    }
    endComponent();
    result.bytes[length] = '\0';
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
