// The prompt that asks where a flash part is to be placed.
#pragma once

#include <cstdint>
#include <string_view>

// Shows the proposal, reads an answer from standard input and gives the
// address taken: the proposal for an empty answer, else the first answer
// accepted.
int32_t AskLoadAddress(int32_t proposal);
// Parses an answer at the address prompt; false when it is not accepted.
bool ParseLoadAddress(std::string_view answer, int32_t& value);
