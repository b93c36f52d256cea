// Expanding the target's path and preparing the target directory, and the
// reset of the output folder. Which bytes separate directories is the
// system's matter: "/" and "\" on Windows, "/" alone on POSIX, where "\" is
// an ordinary byte of a name.
#include "output/target_directory.h"

#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

Text TargetDirectory{};

namespace {

// True when the byte separates directories on this system.
bool IsSeparator(char c) { return SeparatesDirectories(c); }

// True when the path ends in a separator.
bool EndsInSeparator(const Text& text)
{
    return text.length > 0 && IsSeparator(text.bytes[text.length - 1]);
}

}  // namespace

Text ExpandPath(std::string_view path)
{
    Text full{};
    if (FullPath(path, full)) return full;
    // Without a full path the name stays as it is; the empty name (the
    // current directory) becomes "." so that the separator appended to it
    // never turns it into the root directory.
    if (path.empty()) return TextOf(".");
    return TextOf(path);
}

void CreateTargetDirectory(std::string_view target)
{
    Text path = TextOf(target);
    // A drive root such as C:\ has nothing to create.
    if (path.length == 3 && path.bytes[1] == ':' && path.bytes[2] == '\\') return;
    if (path.length >= 2 && EndsInSeparator(path)) --path.length;
    if (MakeDirectory(TextView(path)) != 3) return;

    // A directory on the way is missing: create every level in turn.
    Text rest = path;
    if (rest.length > 0 && !EndsInSeparator(rest)) AppendChar(rest, PathSeparator());
    Text prefix{};
    size_t restStart = 0;
    while (restStart < rest.length) {
        size_t componentEnd = restStart;
        while (componentEnd < rest.length && !IsSeparator(rest.bytes[componentEnd])) ++componentEnd;
        if (componentEnd < rest.length) ++componentEnd;  // the separator belongs to it
        Text candidate = prefix;
        AppendText(candidate, std::string_view(rest.bytes + restStart, componentEnd - restStart));
        restStart = componentEnd;
        if (candidate.length >= 2) {
            --candidate.length;
            MakeDirectory(TextView(candidate));
            AppendChar(candidate, PathSeparator());
        }
        prefix = candidate;
    }
}

void PrepareTargetDirectory(std::string_view argument)
{
    Text target = ExpandPath(argument);
    // A full path cut at the length of a text names another directory (a
    // parent's sibling, say), and a module name cut behind the directory
    // names another file: two modules would meet in one, and the listing
    // would name a file that does not exist. A target that leaves less than
    // room for the longest name the program makes (12 characters) is
    // refused before anything is created.
    if (argument.size() >= TextCapacity || target.length >= TextCapacity) RefuseDirectory(TextView(target));
    if (!EndsInSeparator(target)) AppendChar(target, PathSeparator());
    if (target.length > TextCapacity - LongestModuleName) RefuseDirectory(TextView(target));
    TargetDirectory = target;
    CreateTargetDirectory(TextView(target));
    OpenTargetDirectory(TextView(target));
}

void ResetOutput()
{
    TargetDirectory = Text{};
    ResetModuleFiles();
    ResetModuleRecord();
}
