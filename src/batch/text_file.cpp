// Writing what the batch makes itself (text_file.h).
#include "batch/text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace batch {

bool WriteAll(int fd, const std::string& text)
{
    // Counts the bytes already taken, since write may accept fewer than asked; empty text succeeds
    // without a call.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        // A signal stopped the call before it wrote anything, so the same bytes are tried again.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += size_t(wrote);
    }
    return true;
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string& problem)
{
    if (path == "-") return WriteAll(1, text);
    // Being in the same directory lets rename replace `path` in one step.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    fchmod(fd, 0644);
    const bool complete = WriteAll(fd, text);
    // Saved here because close may overwrite the errno of a failed write.
    const int error = errno;
    // close stands first so that the descriptor is released even after a failed write.
    const bool written = close(fd) == 0 && complete;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        problem = path + ": " + std::strerror(written ? errno : error);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace batch
