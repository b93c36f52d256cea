// What the files of the POSIX runtime layer share among themselves: the
// error table, and the steps by which a run starts and ends in the console
// and in the files. Nothing outside src/runtime/ includes this.
#pragma once

#include <sys/types.h>

#include <string>

// The failure code of an errno: the code the Windows program reports for
// the same fault (errors.cpp).
int MapError(int error);

// ---- console.cpp ----------------------------------------------------------
// Descriptors 0, 1 and 2 opened on /dev/null where the process lacks them.
void OpenStandardDescriptors();
// Makes the standard streams ready for a run: output delivered at once to a
// terminal, or in blocks; collected in `capture` and read from `input`
// instead of the descriptors when they are given (in-process runs).
void StartConsole(bool outputIsTerminal, std::string* capture, const std::string* input);

// ---- files.cpp ------------------------------------------------------------
// Forgets the inputs of an earlier run.
void ResetFiles();
// Notes a descriptor the program now holds open, and forgets it when it is
// closed: CloseAllFiles closes what a run left open.
void TrackDescriptor(int fd);
void UntrackDescriptor(int fd);
// True when the file of that device and inode is one this run has read.
bool IsInputFile(dev_t device, ino_t inode);
// Closes every file a run left open.
void CloseAllFiles();

// ---- target.cpp -----------------------------------------------------------
// Forgets the target directory and the temporary names of an earlier run.
void ResetTarget();
// Removes the temporary file of a module that has not taken its name.
void RemovePendingTemporary();
// Lets through the stopping signals held while a module takes its name (a
// signal that came meanwhile takes its effect now); nothing when none are
// held.
void LetSignalsThrough();
// Closes the handle on the target directory.
void CloseTarget();

// ---- records.cpp ----------------------------------------------------------
// Opens the record file that ROMPEEL_RECORDS names, when it names one, and
// writes its first line (a record file of an earlier run is closed first).
void StartRecords();
// Writes the "end" line with the run's exit code and closes the record
// file; nothing when none is open.
void EndRecords(int exitCode);
