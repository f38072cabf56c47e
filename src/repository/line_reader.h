#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace divuruv {

// Reads a text file line by line from an open descriptor (which stays the caller's).
// A line ends at LF and one CR before it is dropped; a last line without LF counts.
// A line together with its line end must fit in maxLineBytes: at a longer line, or at
// a read failure, reading stops for good without any message.
class LineReader {
public:
    static constexpr std::size_t maxLineBytes = 65536;

    explicit LineReader(int fd);

    // The next line in `line`; false at the end of the file or when reading stopped.
    bool next(std::string& line);

    // Whether reading stopped at a line too long to fit, rather than at the end of the
    // file or a read failure.
    bool stoppedAtLongLine() const { return stoppedAtLongLine_; }

    // The number of lines returned so far.
    std::size_t linesRead() const { return linesRead_; }

private:
    bool fill();

    int fd_;
    std::vector<char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool stopped_ = false;
    bool stoppedAtLongLine_ = false;
    std::size_t linesRead_ = 0;
};

}  // namespace divuruv
