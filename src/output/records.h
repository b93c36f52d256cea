// What the walkers tell the record file (runtime/records.h) about the
// listing they write: the layout taken, one "module" record per module line
// from the values the line is made of, and the lines that are no module
// lines. When no record file is written, every call here costs one test.
//
// A module record, its fields separated by TABs:
//   module  filepos  length  target  type  packed|stored  unpacked  file  status
// - filepos: the image address of the line's FilePos column, 8 digits (a
//   segment:offset shown there given as its linear address; the flash
//   module table lists, and so records, flat addresses of the top 1 MiB of
//   the 4 GiB space);
// - length: the Length column's value, whole (the listing shows its low
//   five digits; the IBM ROM tables' line the entry's length);
// - target, type: the texts of those columns as the listing shows them,
//   without the blanks that pad them ("-" for a column left blank);
// - packed or stored: the "->" or "=>" of the line (the flash module table,
//   which shows no arrow, by its entry's sizes);
// - unpacked: the size written, or "-" when nothing was;
// - file: the name written in the target directory, or "-";
// - status: "written", "written+mix" (also placed into MIX.dec),
//   "decompress-error", or "not-written" and the reason after a blank.
#pragma once

#include <cstdint>
#include <string_view>

// A "layout" record: the name of the layout table's entry that is walked.
void RecordLayout(std::string_view name);
// A "message" record: a line of the listing that is no module line, as it
// stands (without its line end).
void RecordMessage(std::string_view text);

// Begins the record of a module line with its columns up to the arrow.
void BeginModuleRecord(uint32_t filePos, uint32_t length, std::string_view target, std::string_view type,
                       bool packed);
// The module's file has been written: `unpacked` bytes under `file`.
void NoteModuleWritten(uint32_t unpacked, std::string_view file);
// The module has been placed into MIX.dec as well.
void NoteModuleMixed();
// No file was written for the module, for `reason`.
void NoteModuleNotWritten(std::string_view reason);
// Ends the line with the decompression error, on the listing and in the
// record (no line end).
void WriteDecompressError();
// Ends the module line (CR LF) and writes its record.
void EndModuleLine();
// Forgets a module record left unfinished by an earlier run and the
// modules listed by it (part of ResetOutput).
void ResetModuleRecord();

// The image bytes that the module lines of the run cover, each line's
// FilePos up to its Length (a flat address of the flash module table taken
// as its image address), kept while a record file is written. When
// [start, end) overlaps them, the end of the covered bytes it overlaps
// first (module lines that overlap one another joined); else -1, also when
// more lines were listed than are kept, which ListedModulesKept then tells.
int64_t ListedModuleEnd(int64_t start, int64_t end);
bool ListedModulesKept();
