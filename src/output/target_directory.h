// Path operations and the target directory.
#pragma once

#include "runtime/text.h"

extern Text TargetDirectory;   // always ends in a separator

// The longest name the program makes for a module file itself: 8
// characters and a 4-character extension ("r00E40E0.dec", "recovery.dec").
constexpr int LongestModuleName = 12;

struct SplitResult {
    Text directory;  // up to and including the last "/" or "\"
    Text base;
    Text extension;  // from the last "." after the last separator, dot included
};

SplitResult SplitPath(std::string_view path);
Text ExpandPath(std::string_view path);
void CreateTargetDirectory(std::string_view path);
// Forms TargetDirectory from the second argument, creates it and opens the
// handle every module file is made through.
void PrepareTargetDirectory(std::string_view argument);
