#include "inspection/payload_search.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/run_settings.h"

namespace divuruv {
namespace {

constexpr unsigned char magic[3] = {0x1F, 0x8B, 0x08};

// A window onto the file that can be refilled from any position; reads as much as fits.
// It starts small and doubles at each refill, so that a search which ends soon after
// its start (candidates close together) reads little, and a long one reads in big steps.
class ScanWindow {
public:
    explicit ScanWindow(int fd) : fd_(fd) {}

    // Loads the window starting at offset. Returns false on a read failure (errno set).
    bool loadFrom(std::int64_t offset) {
        start_ = offset;
        length_ = 0;
        atEnd_ = false;
        const size_t wanted = size_;
        size_ = std::min(size_ * 2, maxSize);
        if (bytes_.size() < wanted) bytes_.resize(wanted);
        while (length_ < wanted) {
            ssize_t count = pread(fd_, bytes_.data() + length_, wanted - length_,
                                  static_cast<off_t>(start_) + static_cast<off_t>(length_));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return false;
            if (count == 0) {
                atEnd_ = true;
                break;
            }
            length_ += static_cast<size_t>(count);
        }
        return true;
    }

    std::int64_t start() const { return start_; }
    std::int64_t end() const { return start_ + static_cast<std::int64_t>(length_); }
    bool atEnd() const { return atEnd_; }
    const unsigned char* at(std::int64_t offset) const { return bytes_.data() + (offset - start_); }

private:
    static constexpr size_t maxSize = 64 * 1024;

    int fd_;
    std::vector<unsigned char> bytes_;
    size_t size_ = 512;
    std::int64_t start_ = 0;
    size_t length_ = 0;
    bool atEnd_ = false;
};

}  // namespace

bool isPayloadHeader(const unsigned char* header) {
    if (std::memcmp(header, magic, sizeof magic) != 0) return false;
    const unsigned char flags = header[3];
    if ((flags & 0x07) != 0) return false;  // FTEXT, FHCRC, FEXTRA
    const unsigned char extraFlags = header[8];
    if (extraFlags != 0 && extraFlags != 2 && extraFlags != 4) return false;
    const unsigned char os = header[9];
    return os <= 13 || os == 255;
}

std::pair<std::int64_t, bool> findPayload(int fd, std::int64_t start, std::int64_t size) {
    if (runSettings().verbose) {
        printOperands({"findPayload: starting from offset", std::to_string(start), "to end",
                       std::to_string(size)});
    }
    ScanWindow window(fd);
    std::int64_t position = start;
    bool loaded = false;
    while (true) {
        if (position >= size) return {position, false};
        if (!loaded || position >= window.end()) {
            if (!window.loadFrom(position)) {
                printText(std::string(std::strerror(errno)) + "\n");
                return {-1, false};
            }
            loaded = true;
        }
        // Every position counts, but only one holding the magic's first byte can start a
        // candidate, so jump straight to the next such byte below the size.
        const std::int64_t scanEnd = std::min(size, window.end());
        const void* hit =
            std::memchr(window.at(position), magic[0], static_cast<size_t>(scanEnd - position));
        if (hit == nullptr) {
            position = scanEnd;
            if (position < size && window.atEnd()) return {size, false};
            continue;
        }
        position =
            static_cast<const unsigned char*>(hit) - window.at(window.start()) + window.start();
        const std::int64_t available = window.end() - position;
        if (available < memberHeaderSize && !window.atEnd() && position != window.start()) {
            loaded = false;  // reload with the header at the window's start
            continue;
        }
        if (available < 3) return {size, false};
        if (available >= memberHeaderSize && isPayloadHeader(window.at(position))) {
            if (runSettings().verbose) {
                printOperands({" findPayload: found @", std::to_string(position)});
            }
            return {position, true};
        }
        ++position;
    }
}

}  // namespace divuruv
