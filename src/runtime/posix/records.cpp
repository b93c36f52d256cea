// The POSIX runtime layer's record file (runtime/records.h): opened when a
// run starts, if ROMPEEL_RECORDS names one, closed at the run's end.
#include "runtime/posix/layer.h"
#include "runtime/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace {

struct RecordsState {
    // The open record file, or -1: none asked for, none could be opened,
    // or a write to it has failed.
    int fd = -1;
};

RecordsState Records;

// Writes all `count` bytes; false when the file takes them no more.
bool WriteWhole(const char* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = write(Records.fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= size_t(written);
    }
    return true;
}

void CloseRecords()
{
    if (Records.fd >= 0) close(Records.fd);
    Records.fd = -1;
}

// A file that holds anything but an earlier record file is not emptied:
// the variable may name the image itself, a part file or any other file of
// the caller's, and a run keeps every byte of those; such a run writes no
// records. An empty file, an earlier record file (its first line's kind and
// a TAB) or what is no regular file (a FIFO, a terminal) is taken.
bool MayStartAnew(const char* name)
{
    struct stat opened {};
    if (fstat(Records.fd, &opened) != 0) return false;
    if (!S_ISREG(opened.st_mode) || opened.st_size == 0) return true;
    const int reader = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (reader < 0) return false;
    struct stat read {};
    char head[RecordFileKind.size() + 1] = {};
    const bool same = fstat(reader, &read) == 0 && read.st_dev == opened.st_dev && read.st_ino == opened.st_ino;
    const bool earlier = same && pread(reader, head, sizeof head, 0) == ssize_t(sizeof head) &&
                         std::string_view(head, RecordFileKind.size()) == RecordFileKind &&
                         head[RecordFileKind.size()] == '\t';
    close(reader);
    return earlier && ftruncate(Records.fd, 0) == 0;
}

}  // namespace

void StartRecords()
{
    CloseRecords();
    const char* name = getenv("ROMPEEL_RECORDS");
    if (!name || !*name) return;
    // Made for the caller alone. The open never waits (a FIFO without a
    // reader is no record file); the writes to what was opened do.
    Records.fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (Records.fd < 0) return;
    const int flags = fcntl(Records.fd, F_GETFL);
    if (flags == -1 || fcntl(Records.fd, F_SETFL, flags & ~O_NONBLOCK) == -1 || !MayStartAnew(name)) {
        CloseRecords();
        return;
    }
    RecordLine line = StartRecord(RecordFileKind);
    AddRecordDecimal(line, RecordFileVersion);
    WriteRecord(line);
}

void EndRecords(int exitCode)
{
    if (Records.fd < 0) return;
    RecordLine line = StartRecord("end");
    AddRecordDecimal(line, uint64_t(uint32_t(exitCode)));
    WriteRecord(line);
    CloseRecords();
}

bool RecordsWanted()
{
    return Records.fd >= 0;
}

void WriteRecord(const RecordLine& line)
{
    if (Records.fd < 0) return;
    // The line and its end in one write, so that a reader never sees half
    // a line of a run that is still going.
    char bytes[RecordCapacity + 1];
    for (uint32_t i = 0; i < line.length; ++i) bytes[i] = line.bytes[i];
    bytes[line.length] = '\n';
    // After a failed write the file is incomplete: nothing more goes into
    // it, so that it never holds an "end" line behind a gap.
    if (!WriteWhole(bytes, line.length + 1)) CloseRecords();
}
