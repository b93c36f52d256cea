// Comparing byte strings in tests so that a failure says where they part:
// both lengths, and the offset and the two values of the first byte that
// differs (or that one ends where the other goes on).
//   EXPECT_TRUE(SameBytes(actual, expected)) << name;
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "support/run_program.h"

namespace same_bytes_detail {

inline std::string HexOf(size_t value, int digits)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%0*zX", digits, value);
    return buffer;
}

}  // namespace same_bytes_detail

// Holds when both hold the same bytes; else the message gives where they
// first differ.
template <typename ActualBytes, typename ExpectedBytes>
::testing::AssertionResult SameBytes(const ActualBytes& actual, const ExpectedBytes& expected)
{
    using same_bytes_detail::HexOf;
    const size_t common = std::min<size_t>(actual.size(), expected.size());
    size_t at = 0;
    while (at < common && uint8_t(actual[at]) == uint8_t(expected[at])) ++at;
    if (at == common && actual.size() == expected.size()) return ::testing::AssertionSuccess();
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    result << HexOf(actual.size(), 1) << "h bytes, expected " << HexOf(expected.size(), 1) << "h; ";
    if (at < common) {
        result << "first difference at offset " << HexOf(at, 1) << "h: " << HexOf(uint8_t(actual[at]), 2)
               << "h, expected " << HexOf(uint8_t(expected[at]), 2) << "h";
    } else if (actual.size() < expected.size()) {
        result << "ends at offset " << HexOf(at, 1) << "h, where " << HexOf(uint8_t(expected[at]), 2)
               << "h is expected";
    } else {
        result << "goes on at offset " << HexOf(at, 1) << "h with " << HexOf(uint8_t(actual[at]), 2)
               << "h after the expected end";
    }
    return result;
}

// The same for a file: its whole contents against `expected`.
inline ::testing::AssertionResult SameFileBytes(const std::string& path, const Bytes& expected)
{
    if (!FileExists(path)) return ::testing::AssertionFailure() << path << " does not exist";
    return SameBytes(ReadFileBytes(path), expected);
}

// The same for a set of files (name -> contents): the same names, and each
// file the same bytes; the message names the first file that differs.
inline ::testing::AssertionResult SameFiles(const std::map<std::string, Bytes>& actual,
                                            const std::map<std::string, Bytes>& expected)
{
    std::string names, expectedNames;
    for (const auto& entry : actual) names.append(" ").append(entry.first);
    for (const auto& entry : expected) expectedNames.append(" ").append(entry.first);
    if (names != expectedNames)
        return ::testing::AssertionFailure() << "files" << names << ", expected" << expectedNames;
    for (const auto& [name, bytes] : expected) {
        ::testing::AssertionResult same = SameBytes(actual.at(name), bytes);
        if (!same) return ::testing::AssertionFailure() << name << ": " << same.message();
    }
    return ::testing::AssertionSuccess();
}
