#include "common/console.h"

#include <cstdio>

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

thread_local std::string* capturedOutput = nullptr;

}  // namespace

void printText(std::string_view text) {
    if (capturedOutput != nullptr) {
        capturedOutput->append(text);
        return;
    }
    clearStatusLines();  // the same terminal may show both streams
    std::fwrite(text.data(), 1, text.size(), stdout);
}

OutputCapture::OutputCapture() : outer_(capturedOutput) { capturedOutput = &text_; }

OutputCapture::~OutputCapture() { capturedOutput = outer_; }

void printOperands(std::initializer_list<std::string_view> operands) {
    printText(joinOperands(operands) + "\n");
}

void printToStderr(std::string_view text) {
    clearStatusLines();
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace divuruv
