// The standard streams' fixed blocks, for the layers without a C runtime
// beneath them (Windows, OS/2): standard output collected before it is
// delivered, standard input read in pieces. The system's layer delivers the
// output block (DeliverOutput), says whether every printing step is to be
// shown at once (OutputShowsEachStep: a console), and reads the next piece
// of standard input (through PeekBlockInput).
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

// Standard input is read in pieces of this size (a console hands over one
// line per read).
constexpr uint32_t InputBlockCapacity = 4096;

struct InputBlock {
    uint32_t pos;
    uint32_t length;
    bool ended;
    uint8_t bytes[InputBlockCapacity];
};

// Reads the next piece of standard input into `buffer` (`capacity` bytes)
// and gives its length; 0 when the input has ended (which a pipe whose
// writer has gone or a missing handle counts as). Any other failure ends
// the run.
using InputReader = uint32_t (*)(uint8_t* buffer, uint32_t capacity);

// The next byte of standard input without taking it, the block refilled by
// `read` when it is used up; -1 at the input's end, from then on.
int PeekBlockInput(InputReader read);
