// The target directory: its full path, its creation, the handle every
// module file is made through; and the reset of the output folder. Path
// splitting lies in the runtime layer (runtime/paths.h), which the loader
// uses too; it reaches this header's callers through it.
#pragma once

#include <string_view>

#include "runtime/paths.h"
#include "runtime/text.h"

extern Text TargetDirectory;   // always ends in a separator

// The longest name the program makes for a module file itself: 8
// characters and a 4-character extension ("r00E40E0.dec", "recovery.dec").
constexpr int LongestModuleName = 12;

// The absolute form of a path; the path as it is when none can be formed
// ("." for the empty one).
Text ExpandPath(std::string_view path);
// Creates the directory and, when a directory on the way is missing, every
// level of it in turn.
void CreateTargetDirectory(std::string_view path);
// Forms TargetDirectory from the second argument, creates it and opens the
// handle every module file is made through.
void PrepareTargetDirectory(std::string_view argument);

// Forgets the target directory, the current module file name and the names
// written: the output folder as it is before a run.
void ResetOutput();
