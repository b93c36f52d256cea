// The full path of a name as the OS/2 program forms it itself (the system
// has no call for it), and the form in which it hands the system a name.
// Portable, so that the rules are tested everywhere.
#pragma once

#include <string_view>

#include "runtime/text.h"

// The current directory of a drive (1 for A, 2 for B, ...; 0 for the
// current one) without the drive and its first backslash ("" at the root,
// "work\sub" below it); false when the drive has none.
using CurrentDirectoryQuery = bool (*)(int drive, Text& directory);

// The absolute form of `name`, with `currentDrive` (1 for A, ...) and the
// current directories `directoryOf` gives:
//  - a name beginning with two backslashes is taken whole;
//  - a drive letter and colon followed by "\" or "/" is absolute already;
//  - a drive letter and colon followed by anything else goes behind the
//    current directory of that drive;
//  - a name beginning with "\" or "/" goes behind the current drive;
//  - any other name, the empty one too, goes behind the current directory
//    of the current drive;
// a "\" stands between a current directory and the name unless that
// directory is a root. In the result "/" becomes "\", "." components are
// dropped, ".." removes the component before it (never the drive or the
// two backslashes in front), and a result ending in ":" gets a "\".
// False when no current directory can be had, or the path grows past 1023
// bytes; a longer result than a text holds is cut at 255 bytes.
bool FormOs2FullPath(std::string_view name, int currentDrive, CurrentDirectoryQuery directoryOf, Text& result);

// A name as a zero-ended text for the system.
struct Os2Name {
    char bytes[TextCapacity + 1];
};
// `name` in the form OS/2 makes of it before its file system sees it (see
// full_path.cpp); never longer than `name`, cut at 255 bytes.
Os2Name Os2NameOf(std::string_view name);
