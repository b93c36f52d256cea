// The record file: when the environment entry ROMPEEL_RECORDS names a file
// (POSIX program only), a run writes there, besides everything it does
// anyway, one line about each thing it did, for a program that runs this
// one and must know what came of it without reading the listing. Nothing
// else of the run changes: standard output, the target directory and the
// exit code stay what they are without it.
//
// The file, version 1 (lines end in LF, fields are separated by one TAB,
// numbers are upper-case hexadecimal without leading zeros unless a width
// is given):
//   rompeel-records 1         first, when the file is opened (the layer)
//   input   path  size        the first file as given, its size in decimal
//   part    name  address  length   one per flash part file read
//   layout  name              the layout taken (and the scan's entry)
//   module  ...               one per module line of the listing
//   message text              a line of the listing that is no module line
//   end     code              the exit code in decimal, at the end of a run
//                             that ends normally or with a runtime error
// The lines are written as the run goes, each in one write, so that a run
// that ends early leaves what it had. A file that cannot be opened or
// written ends nothing: after the first failed write no further line is
// written, and a file without its "end" line is a run that did not end.
//
// The line is assembled here, the same on every system; the file itself is
// the system's (posix/records.cpp; records_none.cpp on the systems that
// write none). Every call below costs a test of one flag when no record
// file is written.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

// The first line's kind and the version of the file's lines.
constexpr std::string_view RecordFileKind = "rompeel-records";
constexpr int RecordFileVersion = 1;

// A record line is cut at this many bytes (its line end not counted): the
// longest one, a module line, holds two texts of at most 255 bytes (its
// file name and its type) and short fields.
constexpr uint32_t RecordCapacity = 1024;

struct RecordLine {
    uint32_t length;
    char bytes[RecordCapacity];
};

// True when this run writes a record file.
bool RecordsWanted();
// A line that begins with `kind`.
RecordLine StartRecord(std::string_view kind);
// A TAB, then `text` with every control byte, TAB and byte of 7Fh or above
// shown as "?" (texts from an image, names, messages).
void AddRecordText(RecordLine& line, std::string_view text);
// A TAB, then `value` in upper-case hexadecimal: exactly `digits` digits,
// or without leading zeros when `digits` is 0.
void AddRecordHex(RecordLine& line, uint32_t value, int digits = 0);
// A TAB, then `value` in decimal.
void AddRecordDecimal(RecordLine& line, uint64_t value);
// Writes the line and its LF to the record file: nothing when none is
// written, or once a write has failed.
void WriteRecord(const RecordLine& line);
// The name under which the input file opened last was found, for a record
// of it: the name given, or on POSIX the entry of its directory that matched
// it without regard to letter case. Asked only where RecordsWanted.
Text OpenedInputName();
