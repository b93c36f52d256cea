// What the compiler and the header-only parts of the standard library call
// even in a program without the C runtime, for the two programs built so,
// Windows and OS/2: the memory and string functions (block copies of
// records, clearing of arrays, string_view), built with
// -fno-tree-loop-distribute-patterns so that the loops below are not turned
// back into calls of themselves, and string_view's range check.
#include <cstddef>

#include "runtime/layer_common.h"

// A machine word that may stand for bytes of any type.
typedef size_t __attribute__((may_alias)) Word;

extern "C" {

void* memcpy(void* destination, const void* source, size_t count)
{
    auto* to = static_cast<unsigned char*>(destination);
    auto* from = static_cast<const unsigned char*>(source);
    // Whole words first while both sides allow it, the rest byte by byte.
    if (((reinterpret_cast<size_t>(to) | reinterpret_cast<size_t>(from)) & (sizeof(size_t) - 1)) == 0) {
        for (; count >= sizeof(size_t); count -= sizeof(size_t)) {
            *reinterpret_cast<Word*>(to) = *reinterpret_cast<const Word*>(from);
            to += sizeof(size_t);
            from += sizeof(size_t);
        }
    }
    while (count--) *to++ = *from++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t count)
{
    auto* to = static_cast<unsigned char*>(destination);
    auto* from = static_cast<const unsigned char*>(source);
    if (to == from || count == 0) return destination;
    if (to < from || to >= from + count) return memcpy(destination, source, count);
    // Overlapping with the destination above the source: copy from the end.
    while (count--) to[count] = from[count];
    return destination;
}

void* memset(void* destination, int value, size_t count)
{
    auto* to = static_cast<unsigned char*>(destination);
    const auto byte = static_cast<unsigned char>(value);
    if ((reinterpret_cast<size_t>(to) & (sizeof(size_t) - 1)) == 0) {
        size_t word = byte;
        for (size_t shift = 8; shift < 8 * sizeof(size_t); shift *= 2) word |= word << shift;
        for (; count >= sizeof(size_t); count -= sizeof(size_t)) {
            *reinterpret_cast<Word*>(to) = word;
            to += sizeof(size_t);
        }
    }
    while (count--) *to++ = byte;
    return destination;
}

int memcmp(const void* first, const void* second, size_t count)
{
    auto* a = static_cast<const unsigned char*>(first);
    auto* b = static_cast<const unsigned char*>(second);
    for (size_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

void* memchr(const void* block, int value, size_t count)
{
    auto* bytes = static_cast<const unsigned char*>(block);
    const auto byte = static_cast<unsigned char>(value);
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] == byte) return const_cast<unsigned char*>(bytes + i);
    return nullptr;
}

size_t strlen(const char* text)
{
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

}  // extern "C"

// The header-only string_view checks its positions and calls this when one
// lies outside the text. The program never passes such a position; should it
// ever, the run ends with a failure report instead of reading outside.
namespace std {
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...)
{
    FailureStop(CodeRangeCheck, AtRangeCheck);
}
}  // namespace std
