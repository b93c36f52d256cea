// The address prompt of a flash part: the answer is a decimal number or,
// after "$", a hexadecimal one, optionally signed.
#include "image/address_prompt.h"

#include "runtime/runtime.h"
#include "runtime/text.h"

// Takes leading blanks, one sign, "$", then digits to the very end, so a trailing blank is
// refused. `value` is set only on success.
bool ParseLoadAddress(std::string_view answer, int32_t& value)
{
    size_t i = 0;
    while (i < answer.size() && answer[i] == ' ') ++i;
    bool negative = false;
    if (i < answer.size() && (answer[i] == '+' || answer[i] == '-')) {
        negative = answer[i] == '-';
        ++i;
    }
    bool hexadecimal = i < answer.size() && answer[i] == '$';
    if (hexadecimal) ++i;
    // Refuses an empty answer and a sign or "$" without digits.
    if (i >= answer.size()) return false;
    uint64_t number = 0;
    for (; i < answer.size(); ++i) {
        char c = answer[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hexadecimal && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (hexadecimal && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        number = number * (hexadecimal ? 16 : 10) + uint64_t(digit);
        // Checked at each digit, so `number` stays below 2^32 and the next multiplication cannot
        // overflow 64 bits.
        if (number > 0xFFFFFFFFull) return false;
    }
    if (hexadecimal) {
        // The bits of a hexadecimal answer are taken as a signed 32-bit value.
        uint32_t bits = uint32_t(number);
        // "$FFFF0000" gives -65536, and "-$10" gives FFFFFFF0h, which is -16.
        value = int32_t(negative ? 0u - bits : bits);
        return true;
    }
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    if (negative ? number > 0x80000000ull : number > 0x7FFFFFFFull) return false;
    value = negative ? int32_t(-int64_t(number)) : int32_t(number);
    return true;
}

int32_t AskLoadAddress(int32_t proposal)
{
    for (;;) {
        WriteText("[$");
        // Only the low five digits are shown: a proposal of -65536 appears as F0000, yet an empty
        // answer returns it whole.
        WriteText(TextView(HexStr(uint32_t(proposal), 5)));
        WriteText("] ? ");
        FlushOutput();
        Text answer{};
        // At the end of input the answer stays empty, which takes the proposal and ends the loop.
        if (!AtEndOfInput()) answer = ReadLine();
        WriteText("\r");
        FlushOutput();
        if (answer.length == 0) return proposal;
        int32_t value = 0;
        if (ParseLoadAddress(TextView(answer), value)) return value;
    }
}
