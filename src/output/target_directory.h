// Path operations and the target directory.
#pragma once

#include "runtime/text.h"

extern Text TargetDirectory;   // always ends in a separator

struct SplitResult {
    Text directory;  // up to and including the last "/" or "\"
    Text base;
    Text extension;  // from the last "." after the last separator, dot included
};

SplitResult SplitPath(std::string_view path);
Text ExpandPath(std::string_view path);
void CreateTargetDirectory(std::string_view path);
// Forms TargetDirectory from the second argument and creates it.
void PrepareTargetDirectory(std::string_view argument);
