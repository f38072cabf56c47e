#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace divuruv {

// "a b c": operands joined by single blanks.
std::string joinOperands(std::initializer_list<std::string_view> operands);

// "[a b c]": a list shown as one operand.
std::string bracketList(const std::vector<std::string>& items);

// Writes text to standard output exactly as given (never read as a format), or into the
// calling thread's OutputCapture while one is open. Once standard output has failed,
// nothing more is written to it, and the failure asks the run to stop
// (requestStopForWriteError).
void printText(std::string_view text);

// Flushes standard output; false once it has failed (a failure here counts as in printText).
bool flushStandardOutput();

// The errno of standard output's first write failure, or 0.
int standardOutputError();

// A closed pipe on standard output shows as a write failing with EPIPE rather than as
// SIGPIPE ending the process without its clean-up.
void ignoreBrokenPipeSignal();

// Collects what the calling thread prints to standard output instead of printing it: a
// helper thread's lines, printed later by the main flow at their place in the output.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::string take() { return std::move(text_); }

private:
    std::string text_;
    std::string* outer_;
};

// Writes the operands joined by single blanks and a line feed to standard output.
void printOperands(std::initializer_list<std::string_view> operands);

// Flushes standard output, then writes text to standard error.
void printToStderr(std::string_view text);

}  // namespace divuruv
