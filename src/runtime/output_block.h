// Standard output collected in one fixed block before it is delivered, for
// the layers without a C runtime beneath them (Windows, OS/2). The system's
// layer delivers the block (DeliverOutput) and says whether every printing
// step is to be shown at once (OutputShowsEachStep: a console).
#pragma once

#include <cstddef>
#include <cstdint>

// A block as large as the POSIX program's: the listing of a whole run of a
// few hundred modules goes out in a write or two.
constexpr uint32_t OutputBlockCapacity = 65536;

struct OutputBlock {
    uint32_t length;
    char bytes[OutputBlockCapacity];
};

// What has been collected and not yet delivered.
extern OutputBlock PendingOutput;

// Collects bytes, delivering the block whenever it is full.
void CollectOutput(const char* bytes, size_t count);

// True when standard output is a console, which is shown every printing
// step as soon as it ends.
bool OutputShowsEachStep();
