// Splitting a path into its parts, over the system's rule of which bytes
// separate directories.
#include "runtime/paths.h"

#include "runtime/runtime.h"

SplitResult SplitPath(std::string_view path)
{
    size_t baseStart = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (SeparatesDirectories(path[i])) baseStart = i + 1;
    size_t extensionStart = path.size();
    for (size_t i = baseStart; i < path.size(); ++i)
        if (path[i] == '.') extensionStart = i;
    SplitResult result{};
    result.directory = TextOf(path.substr(0, baseStart));
    result.base = TextOf(path.substr(baseStart, extensionStart - baseStart));
    result.extension = TextOf(path.substr(extensionStart));
    return result;
}
