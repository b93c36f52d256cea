// The bound of one run of the walkers that take apart images the known
// tables do not describe (archive members, the two block chains, the lh5
// search of flash sets, the records of the two LZ77 kinds). Their modules
// are found by searching, and nothing in such an image limits how many
// there are or how large they unpack: a module of a few bytes may claim
// 1 MiB, and a 1 MiB image may hold tens of thousands of them. So a run of these walkers lists and writes at most
// MostFoundModules modules of at most MostFoundModuleBytes bytes in all, and
// the lh5 search's probes decode at most MostProbeBytes bytes; a walker that
// reaches the bound lists nothing more and ends the run with EndAtBound.
// The search for "04 00" records counts the bytes its candidates decode
// toward the probes' bound as the lh5 search does.
//
// The figures: the largest runs of the real dumps at hand write 17 modules
// of 388,799 bytes and 16 of 494,172 bytes (256 KiB images of 27-byte
// headers, the first in two banks), and the lh5 search
// of the largest real flash set (four parts, 230 KiB) decodes 742,870 bytes
// in its probes, the modules it takes included. Each bound leaves a margin
// of 30 or more (a 1 MiB image unpacks to some 4 MiB of code at most); at
// the bound a run has written at most 16 MiB, and each search (the
// recognise step's, then the walk's) has decoded at most 65 MiB, a fraction
// of a second.
#pragma once

#include <cstdint>

constexpr uint32_t MostFoundModules = 512;
constexpr uint64_t MostFoundModuleBytes = uint64_t(16) << 20;
constexpr uint64_t MostProbeBytes = uint64_t(64) << 20;
// The exit code of a run that ended at the bound.
constexpr int ExitAtBound = 7;

// Counts one more module of `bytes` bytes (what it unpacks to, or would);
// false, counting nothing, when it would pass the bound.
bool TakeFoundModule(uint32_t bytes);
// Counts `bytes` more bytes decoded by the search's probes; false once they
// pass the bound (and from then on).
bool TakeProbeBytes(uint32_t bytes);
// True once the probes have passed their bound in this run.
bool ProbesExhausted();
// Counts the probes from zero again (a search that starts anew).
void RestartProbeCount();
// Prints the line that says so and gives the run's exit code, ExitAtBound.
int EndAtBound();
// Forgets the counts of an earlier run (part of ResetLayouts).
void ResetWalkBound();
