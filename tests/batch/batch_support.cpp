// The JSON reader and the run of rompeel-batch of the tests.
#include "batch_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace batchtest {

// Turns JSON text into a tree of Json values by recursive descent, and runs the batch program as a
// child process while collecting its two output streams. ParseJson drives one Reader, whose
// methods share a position in the text and the first problem met, and pass a false straight up.
// RunBatch must drain both pipes before it reaps the child. Looking up an absent key gives one
// shared Null value, so chained lookups need no check at each step and the const map is never
// added to.
const Json& Json::operator[](const std::string& key) const
{
    static const Json Missing;
    const auto found = fields.find(key);
    return found == fields.end() ? Missing : found->second;
}

namespace {

// `at` is the next unread byte. The text is held by reference, so it must outlive the reader.
struct Reader {
    const std::string& text;
    size_t at = 0;
    std::string problem;

    void Blanks()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
    }
    bool Fail(const std::string& what)
    {
        // Only the first problem is kept, since it lies nearest the cause; the false returned lets
        // callers write `return Fail(...)`.
        if (problem.empty()) problem = what + " at byte " + std::to_string(at);
        return false;
    }
    bool Literal(const char* word)
    {
        const std::string w = word;
        // compare() clamps the length at the end of the text, so a cut word such as "tru" simply
        // compares unequal.
        if (text.compare(at, w.size(), w) != 0) return Fail("not " + w);
        at += w.size();
        return true;
    }
    // Expects `at` on the opening quote and leaves it behind the closing one; the text is appended
    // to `out`.
    bool String(std::string& out)
    {
        if (at >= text.size() || text[at] != '"') return Fail("no string");
        ++at;
        while (at < text.size() && text[at] != '"') {
            // Unsigned, so that bytes from 80h up are not negative and taken for control bytes
            // below.
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c < 0x20) return Fail("a control byte in a string");
            if (c != '\\') {
                out += char(c);
                ++at;
                continue;
            }
            // The escaped character is consumed here together with its backslash, so an escaped
            // quote does not end the loop.
            if (++at >= text.size()) return Fail("a cut escape");
            const char e = text[at++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (at + 4 > text.size()) return Fail("a cut \\u");
                const unsigned code = unsigned(std::stoul(text.substr(at, 4), nullptr, 16));
                at += 4;
                // The report escapes single bytes only (control bytes, and
                // bytes that are not UTF-8, as Latin-1): kept as that byte.
                if (code > 0xFF) return Fail("a \\u beyond Latin-1");
                out += char(code);
                break;
            }
            default: return Fail("an unknown escape");
            }
        }
        if (at >= text.size()) return Fail("an unended string");
        ++at;
        return true;
    }
    // Chooses by the first byte after blanks and calls itself for nested values. A null leaves the
    // kind as it was, so `value` should come in fresh.
    bool Value(Json& value)
    {
        Blanks();
        if (at >= text.size()) return Fail("no value");
        const char c = text[at];
        if (c == '{') {
            value.kind = Json::Kind::Object;
            ++at;
            Blanks();
            // The empty object is settled before the loop, which demands a key each time round; so
            // {"a":1,} fails with "no string".
            if (at < text.size() && text[at] == '}') return ++at, true;
            for (;;) {
                Blanks();
                std::string key;
                if (!String(key)) return false;
                // Without this check a repeated key would be read into the value already stored
                // under it.
                if (value.fields.count(key)) return Fail("the key " + key + " twice");
                Blanks();
                if (at >= text.size() || text[at] != ':') return Fail("no colon");
                ++at;
                if (!Value(value.fields[key])) return false;
                Blanks();
                if (at < text.size() && text[at] == ',') { ++at; continue; }
                if (at < text.size() && text[at] == '}') return ++at, true;
                return Fail("no comma or brace");
            }
        }
        if (c == '[') {
            value.kind = Json::Kind::Array;
            ++at;
            Blanks();
            if (at < text.size() && text[at] == ']') return ++at, true;
            for (;;) {
                // The element is added first and filled in place; nested calls grow only its own
                // items, so the reference stays good.
                value.items.emplace_back();
                if (!Value(value.items.back())) return false;
                Blanks();
                if (at < text.size() && text[at] == ',') { ++at; continue; }
                if (at < text.size() && text[at] == ']') return ++at, true;
                return Fail("no comma or bracket");
            }
        }
        if (c == '"') {
            value.kind = Json::Kind::String;
            return String(value.text);
        }
        if (c == 't' || c == 'f') {
            value.kind = Json::Kind::Bool;
            value.boolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') return Literal("null");
        if (c == '-' || (c >= '0' && c <= '9')) {
            const size_t start = at;
            while (at < text.size() && std::string("+-.eE0123456789").find(text[at]) != std::string::npos) ++at;
            value.kind = Json::Kind::Number;
            // Numbers are held as double, so whole numbers are exact only up to 2^53.
            value.number = std::stod(text.substr(start, at - start));
            return true;
        }
        return Fail("an unknown value");
    }
};

}  // namespace

bool ParseJson(const std::string& text, Json& value, std::string& problem)
{
    Reader reader{text, 0, ""};
    if (!reader.Value(value)) {
        problem = reader.problem;
        return false;
    }
    reader.Blanks();
    // Trailing blanks are allowed, anything else is not: "{} x" stops at byte 3 of 4 and fails.
    if (reader.at != text.size()) {
        problem = "bytes behind the value";
        return false;
    }
    return true;
}

BatchRun RunBatch(const std::vector<std::string>& arguments, const BatchOptions& options)
{
    BatchRun run;
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends themselves out of the child; the copies that dup2 makes at
    // 1 and 2 stay open there. A run that never starts returns with exit code -1.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.standardInput >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.standardInput, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    std::vector<std::string> argvText{ROMPEEL_BATCH_BINARY};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once argvText is complete, because growing it could move the
    // strings.
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    // The environment is built from nothing: the child sees PATH and the given entries, not the
    // other variables of the test process.
    if (const char* path = std::getenv("PATH")) envText.push_back(std::string("PATH=") + path);
    envText.insert(envText.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see the end of the
    // streams.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        // Both streams are watched together, so the child cannot block on one full pipe while the
        // other is awaited. poll ignores an entry of -1, and its one-second limit brings the loop
        // back to the deadline check.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, 1000) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads to a read, which yields what is still buffered before it
            // returns 0 and closes the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0)
                (i == 0 ? outOpen : errOpen) = false;
            else
                (i == 0 ? run.out : run.err).append(buffer, size_t(got));
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is given as a shell does: SIGKILL at the deadline becomes 128 + 9 = 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A file that cannot be opened reads as an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text, bool executable)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its mode changes or it is run.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    if (executable) chmod(path.c_str(), 0755);
}

}  // namespace batchtest
