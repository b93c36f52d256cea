// The failure codes a run ends with. A failed file, console or memory
// operation ends the run with one of these as its exit code, whatever the
// system: the file error numbers of the Windows program for the fault (the
// POSIX layer maps each errno onto the same number), and the layer's own
// codes from 100 on. Every code lies within 1-255, so that the exit status
// is the code itself.
#pragma once

enum FailureCode : int {
    CodeFileNotFound = 2,
    CodePathNotFound = 3,       // a directory on the way is missing
    CodeTooManyOpenFiles = 4,
    CodeAccessDenied = 5,
    CodeInvalidHandle = 6,
    CodeNoSystemMemory = 8,     // a system call, or a table of the program's own, short of memory
    CodeGeneralFailure = 31,    // the device does not work; any fault without a code of its own
    CodeSharingViolation = 32,  // the file is in use
    CodeNotSupported = 50,
    CodeNoSuchDevice = 55,
    CodeInvalidParameter = 87,
    CodeShortRead = 100,        // a file ended before the bytes asked for
    CodeShortWrite = 101,       // a write cut short, or a full disk while writing
    CodeDiskFull = 112,         // a full disk outside a write
    CodeNegativeSeek = 131,     // a position before the start of a file
    CodeNoPosition = 132,       // no position can be set on the device
    // A loop of symbolic links: the Windows program reports 1921 (the name
    // cannot be resolved), which an exit status of 8 bits cannot hold; the
    // POSIX program reports the path as invalid.
    CodeInvalidPath = 161,
    CodeBusy = 170,
    CodeAlreadyExists = 183,
    CodeRangeCheck = 201,       // an index outside a text, caught by the standard library's check
    CodeNoMemory = 203,         // a block of the program's own memory cannot be had
    CodeNameTooLong = 206,
    CodeFileTooLarge = 223,     // outside a write
    CodePipeClosing = 232,      // the pipe is being closed: its reader has gone
};
