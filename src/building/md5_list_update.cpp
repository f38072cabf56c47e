#include "building/md5_list_update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "common/fd_io.h"
#include "common/run_settings.h"

namespace divuruv {

namespace {

constexpr std::size_t readChunk = 64 * 1024;
constexpr mode_t listMode = 0644;
constexpr std::size_t md5Digits = 32;

// Copies a list to a writer line by line, leaving out the lines that are exactly
// "<32 characters> <fileName>". Only as much of a line as could still be such a line is
// held back, so a line of any length streams through.
class LineFilter {
public:
    LineFilter(BufferedFdWriter& out, const std::string& fileName)
        : out_(out), dropped_(std::string(md5Digits, '?') + " " + fileName) {}

    int feed(std::string_view data) {
        while (!data.empty()) {
            std::size_t end = data.find('\n');
            std::string_view piece = data.substr(0, end);
            if (int failure = addToLine(piece)) return failure;
            if (end == std::string_view::npos) return 0;
            if (int failure = endLine()) return failure;
            data.remove_prefix(end + 1);
        }
        return 0;
    }

    // True when the list's last line had no line end; one is added before a new line.
    bool lineOpen() const { return held_.size() > 0 || passing_; }
    int finish() { return lineOpen() ? out_.write(held_) : 0; }

private:
    int addToLine(std::string_view piece) {
        if (passing_) return out_.write(piece);
        held_.append(piece);
        if (held_.size() <= dropped_.size()) return 0;
        passing_ = true;
        int failure = out_.write(held_);
        held_.clear();
        return failure;
    }

    int endLine() {
        bool drop = !passing_ && held_.size() == dropped_.size() && held_[md5Digits] == ' ' &&
                    std::string_view(held_).substr(md5Digits) ==
                        std::string_view(dropped_).substr(md5Digits);
        int failure = 0;
        if (!drop) {
            failure = out_.write(held_);
            if (failure == 0) failure = out_.write("\n");
        }
        held_.clear();
        passing_ = false;
        return failure;
    }

    BufferedFdWriter& out_;
    std::string dropped_;
    std::string held_;
    bool passing_ = false;
};

// Rewrites the list without the lines naming fileName, then with newLine when given.
Error rewriteMd5List(const std::string& listPath, const std::string& fileName,
                     const std::string* newLine) {
    auto cannotCreate = [&](const Error& cause) {
        return Error("Error create md5 file " + listPath + ": " + cause.text());
    };
    AtomicFile list(listPath);
    if (list.error()) return cannotCreate(list.error());

    mode_t mode = listMode & ~runSettings().creationMask;
    BufferedFdWriter writer(list.fd());
    LineFilter filter(writer, fileName);
    UniqueFd old(::open(listPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!old.valid() && errno != ENOENT) return cannotCreate(systemError("open", listPath, errno));
    if (old.valid()) {
        struct stat info {};
        if (::fstat(old.get(), &info) == 0) mode = info.st_mode & 07777;
        std::vector<char> buffer(readChunk);
        for (;;) {
            long count = readSome(old.get(), buffer.data(), buffer.size());
            if (count == 0) break;
            if (count < 0) return cannotCreate(systemError("read", listPath, errno));
            if (filter.feed({buffer.data(), static_cast<std::size_t>(count)}) != 0)
                return Error("Writing to " + listPath);
        }
    }
    // A last line left without its line end by some other writer keeps its own line.
    bool repair = filter.lineOpen();
    if (filter.finish() != 0 || (repair && writer.write("\n") != 0) ||
        (newLine != nullptr && writer.write(*newLine) != 0) || writer.flush() != 0)
        return Error("Writing to " + listPath);
    ::fchmod(list.fd(), mode);
    if (Error failure = list.commit())
        return Error("Writing to " + listPath + ": " + failure.text());
    return Error();
}

}  // namespace

Error replaceMd5Line(const std::string& listPath, const std::string& fileName,
                     const std::string& md5) {
    const std::string line = md5 + " " + fileName + "\n";
    return rewriteMd5List(listPath, fileName, &line);
}

Error removeMd5Line(const std::string& listPath, const std::string& fileName) {
    return rewriteMd5List(listPath, fileName, nullptr);
}

}  // namespace divuruv
