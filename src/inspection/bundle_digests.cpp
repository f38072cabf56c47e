/*
 * Collects the MD5 of each file met in a bundle together with the lines of the bundle's
 * md5sum.txt, whose bytes arrive in arbitrary pieces. The two are compared only in check, after
 * the whole archive has been read. A list error sticks once set, and later list bytes are ignored.
 * check first completes any last line that lacks its line feed, then compares in file order and
 * list order.
 */
#include "inspection/bundle_digests.h"

#include <algorithm>
#include <set>

#include "repository/line_reader.h"

namespace divuruv {
namespace {

constexpr std::size_t md5Digits = 32;

bool isMd5Text(std::string_view text) {
    // Exactly 32 characters from 0-9 and a-f; an upper-case digest is refused.
    return text.size() == md5Digits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

void BundleDigests::addFile(std::string name, std::string md5) {
    // Order is kept, and a name added twice is checked twice against the same line.
    files_.emplace_back(std::move(name), std::move(md5));
}

void BundleDigests::beginList() {
    // The count goes on past two, but only the first duplicate sets the error.
    if (++lists_ > 1 && !listError_) listError_ = Error("the bundle holds md5sum.txt twice");
}

void BundleDigests::addListBytes(std::string_view bytes) {
    while (!bytes.empty() && !listError_) {
        const std::size_t end = bytes.find('\n');
        pendingLine_.append(bytes.substr(0, end));
        // A piece may end mid-line, so the partial line is carried over to the next call. The
        // limit is measured before the line is counted, hence lineNumber_ + 1 in the message.
        if (pendingLine_.size() >= LineReader::maxLineBytes) {
            listError_ =
                Error("md5sum.txt: line " + std::to_string(lineNumber_ + 1) + " is too long");
            return;
        }
        if (end == std::string_view::npos) return;
        takeLine(pendingLine_);
        pendingLine_.clear();
        bytes.remove_prefix(end + 1);
    }
}

// "<32 lower-case hex digits> <name>", as the bundle writer makes them.
void BundleDigests::takeLine(std::string_view line) {
    ++lineNumber_;
    // A line needs at least 34 bytes: the digest, one blank and a non-empty name. An empty line is
    // malformed. A second blank after the digest becomes part of the name, and a carriage return
    // stays at the end of it.
    if (line.size() < md5Digits + 2 || line[md5Digits] != ' ' ||
        !isMd5Text(line.substr(0, md5Digits))) {
        listError_ = Error("md5sum.txt: line " + std::to_string(lineNumber_) + " is malformed");
        return;
    }
    std::string name(line.substr(md5Digits + 1));
    // For a name listed twice, the later digest wins while the name keeps its first position in
    // listOrder_.
    if (listed_.count(name) == 0) listOrder_.push_back(name);
    listed_[std::move(name)] = std::string(line.substr(0, md5Digits));
}

Error BundleDigests::check() {
    if (lists_ == 0) return Error("the bundle holds no md5sum.txt");
    if (!listError_ && !pendingLine_.empty()) {
        takeLine(pendingLine_);  // a last line without its line feed
        pendingLine_.clear();
    }
    if (listError_) return listError_;
    // Holds views into files_ names, which do not change during this check.
    std::set<std::string_view> present;
    for (const auto& [name, md5] : files_) {
        auto line = listed_.find(name);
        if (line == listed_.end()) return Error(name + " is not listed in md5sum.txt");
        if (line->second != md5) return Error("MD5 mismatch for " + name);
        present.insert(name);
    }
    // Walks the list in file order so that the first unmatched name reported is the first one
    // listed.
    for (const std::string& name : listOrder_) {
        if (present.count(name) == 0)
            return Error("md5sum.txt lists " + name + ", not in the bundle");
    }
    return Error();
}

}  // namespace divuruv
