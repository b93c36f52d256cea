// What the tests of rompeel-batch share: a small JSON reader for the
// report, and a run of rompeel-batch with the standard input, environment
// and working folder a test gives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace batchtest {

// A JSON value as the report holds them.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    bool Has(const std::string& key) const { return kind == Kind::Object && fields.count(key) > 0; }
    const Json& operator[](const std::string& key) const;
    const Json& operator[](size_t index) const { return items.at(index); }
    uint64_t Uint() const { return uint64_t(number); }
};

// Reads a whole JSON text; false (with `problem`) for anything that is not
// one value of JSON with nothing behind it.
bool ParseJson(const std::string& text, Json& value, std::string& problem);

struct BatchRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct BatchOptions {
    std::string workingDirectory;
    std::vector<std::string> environment;   // more NAME=value entries (PATH is passed on)
    int standardInput = -1;                 // a descriptor for standard input (default /dev/null)
};

// Runs rompeel-batch with `arguments`; ended as hung after 120 s.
BatchRun RunBatch(const std::vector<std::string>& arguments, const BatchOptions& options = {});

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text, bool executable = false);

}  // namespace batchtest
