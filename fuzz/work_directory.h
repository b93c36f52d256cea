// The directory a fuzz target's runs write their files into: made once
// under /tmp, and removed with everything in it when the process ends
// normally.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

inline std::string FuzzWorkDirectory()
{
    // A plain array, still there when the handler runs at the end.
    static char created[sizeof "/tmp/rompeel-fuzz-XXXXXX"];
    static const std::string directory = [] {
        char pattern[] = "/tmp/rompeel-fuzz-XXXXXX";
        char* made = mkdtemp(pattern);
        if (!made) abort();
        std::memcpy(created, made, sizeof created);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(created, ignored);
        });
        return std::string(made);
    }();
    return directory;
}
