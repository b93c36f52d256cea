// Writing what the batch makes itself: the report, the map page, the
// summary.
#pragma once

#include <string>

namespace batch {

// Writes all of `text` to `fd`; false when it takes it no more.
bool WriteAll(int fd, const std::string& text);

// Writes `text` into a temporary file beside `path` (mode 0644) and gives it
// that name, so that a reader never sees half a file; "-" is standard
// output. On a failure `problem` says why and nothing is left behind.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& problem);

}  // namespace batch
