#pragma once

#include <string>
#include <utility>

namespace divuruv {

// An error value: empty means success. Carries the message text that the user sees.
class Error {
public:
    Error() = default;
    explicit Error(std::string text) : text_(std::move(text)), failed_(true) {}

    // "context: cause"
    static Error wrap(const std::string& context, const Error& cause) {
        return Error(context + ": " + cause.text());
    }

    explicit operator bool() const { return failed_; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    bool failed_ = false;
};

// An error in the platform's own wording for a failed system call on a path:
// "<operation> <path>: <strerror(errnum)>".
Error systemError(const std::string& operation, const std::string& path, int errnum);

}  // namespace divuruv
