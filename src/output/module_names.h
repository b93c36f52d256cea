// Which name taken from an image (an archive member's own name) a module
// file may be written under.
//
// The rule has two halves. What the name itself must be is decided here,
// before the file is written: MayTakeImageName. What the run and the target
// directory must allow is decided when the file is written (module_file.cpp):
// the name was not written before in this run, letter case ignored
// (written_names.cpp keeps the set), and nothing stands at it in the
// target directory, unless that is a file holding exactly the module's
// bytes, which is left as it is. A name refused by either half gives way
// to the module's position name: "r" and 7 hexadecimal digits of its header
// address, ".dec".
#pragma once

#include <string_view>

// The longest name taken from an image.
constexpr int LongestImageName = 64;

// True when `name` is 1 to 64 printable ASCII characters without any of
// <>:"/\|?*~, does not begin with "." nor end in "." or a blank, is no
// Windows device name (with or without an extension), does not look like
// one of the program's address names ("000E0000.dec", "r00E1000.dec"), and
// fits after the TargetDirectory in a Text.
bool MayTakeImageName(std::string_view name);
