/*
 * Routes the program's standard output. printText and its wrappers write to stdout, or into the
 * calling thread's OutputCapture while one is open, and clear status lines before real output. The
 * first write or flush failure is recorded once in outputError; it discards what stdout still
 * buffers and asks the run to stop, and after that nothing more is written to stdout.
 */
#include "common/console.h"

#include <stdio_ext.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "common/stop_request.h"
#include "common/status_lines.h"

namespace divuruv {

std::string joinOperands(std::initializer_list<std::string_view> operands) {
    std::string line;
    bool first = true;
    for (std::string_view operand : operands) {
        if (!first) line += ' ';
        line += operand;
        first = false;
    }
    return line;
}

std::string bracketList(const std::vector<std::string>& items) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ' ';
        text += items[i];
    }
    return text + "]";
}

namespace {

// This is per thread, so a helper thread's capture does not swallow the main flow's output;
// OutputCapture saves the previous value in outer_ and restores it, so captures nest.
thread_local std::string* capturedOutput = nullptr;

std::atomic<int> outputError{0};

// What could not be written is dropped with what is still buffered, so that no later
// flush meets the failure again.
void noteOutputFailure(int errnum) {
    // A write may fail without setting errno; EIO is recorded then, because a recorded 0 would
    // read as no failure at all.
    if (errnum == 0) errnum = EIO;
    int none = 0;
    if (!outputError.compare_exchange_strong(none, errnum)) return;
    __fpurge(stdout);
    requestStopForWriteError(errnum);
}

}  // namespace

void printText(std::string_view text) {
    if (capturedOutput != nullptr) {
        capturedOutput->append(text);
        return;
    }
    clearStatusLines();  // the same terminal may show both streams
    if (outputError.load() != 0) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) noteOutputFailure(errno);
}

bool flushStandardOutput() {
    if (outputError.load() != 0) return false;
    errno = 0;
    if (std::fflush(stdout) == 0) return true;
    noteOutputFailure(errno);
    return false;
}

int standardOutputError() { return outputError.load(); }

void ignoreBrokenPipeSignal() { std::signal(SIGPIPE, SIG_IGN); }

OutputCapture::OutputCapture() : outer_(capturedOutput) { capturedOutput = &text_; }

OutputCapture::~OutputCapture() { capturedOutput = outer_; }

void printOperands(std::initializer_list<std::string_view> operands) {
    printText(joinOperands(operands) + "\n");
}

void printToStderr(std::string_view text) {
    clearStatusLines();
    flushStandardOutput();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace divuruv
