#include "repository/line_reader.h"

#include <cstring>

#include "common/fd_io.h"

namespace divuruv {

LineReader::LineReader(int fd) : fd_(fd), buffer_(maxLineBytes) {}

// Moves the unread bytes to the front and reads more behind them. False when nothing
// more can be read (end of file or failure).
bool LineReader::fill() {
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    // A stop request fails the read like any read failure.
    const long got = readSome(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
        end_ += static_cast<std::size_t>(got);
        return true;
    }
    if (got == 0) {
        eof_ = true;
    } else {
        stopped_ = true;
    }
    return false;
}

bool LineReader::next(std::string& line) {
    if (stopped_) return false;
    std::size_t searched = 0;  // bytes after start_ already known to hold no LF
    while (true) {
        const char* begin = buffer_.data() + start_;
        std::size_t available = end_ - start_;
        const void* lf = std::memchr(begin + searched, '\n', available - searched);
        std::size_t length = available;
        if (lf != nullptr) {
            length = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
            start_ += length + 1;
        } else if (eof_) {
            if (available == 0) return false;
            start_ = end_;
        } else if (available == buffer_.size()) {
            // The buffer holds exactly maxLineBytes, so a full buffer without LF is a
            // line that cannot fit together with its line end.
            stopped_ = true;
            stoppedAtLongLine_ = true;
            return false;
        } else {
            searched = available;
            if (!fill() && stopped_) return false;
            continue;
        }
        if (length > 0 && begin[length - 1] == '\r') --length;
        line.assign(begin, length);
        ++linesRead_;
        return true;
    }
}

}  // namespace divuruv
