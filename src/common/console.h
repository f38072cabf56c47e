#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace divuruv {

// "a b c": operands joined by single blanks.
std::string joinOperands(std::initializer_list<std::string_view> operands);

// "[a b c]": a list shown as one operand.
std::string bracketList(const std::vector<std::string>& items);

// Writes text to standard output exactly as given (never read as a format).
void printText(std::string_view text);

// Writes the operands joined by single blanks and a line feed to standard output.
void printOperands(std::initializer_list<std::string_view> operands);

// Flushes standard output, then writes text to standard error.
void printToStderr(std::string_view text);

}  // namespace divuruv
