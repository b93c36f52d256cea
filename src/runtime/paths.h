// Splitting a path into its directory, base name and extension. Which bytes
// separate directories is the system's matter (SeparatesDirectories): "/"
// and "\" on Windows, "/" alone on POSIX, where "\" is an ordinary byte of a
// name.
#pragma once

#include <string_view>

#include "runtime/text.h"

struct SplitResult {
    Text directory;  // up to and including the last separator
    Text base;
    Text extension;  // from the last "." after the last separator, dot included
};

SplitResult SplitPath(std::string_view path);
