#include "repository/catalogue_line.h"

#include <array>

#include "common/temp_file_names.h"
#include "repository/selection.h"

namespace divuruv {
namespace {

// Every White_Space character in its UTF-8 form. The multi-byte ones begin with a lead
// byte, so matching one at either end never splits another character.
constexpr std::array<std::string_view, 25> whiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::size_t leadingSpace(std::string_view text) {
    for (std::string_view space : whiteSpace) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

std::size_t trailingSpace(std::string_view text) {
    for (std::string_view space : whiteSpace) {
        if (text.ends_with(space)) return space.size();
    }
    return 0;
}

bool isNameCharacter(char c) { return (c >= 'a' && c <= 'z') || c == '-' || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits at text[pos].
std::size_t digitRun(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && isDigit(text[end])) ++end;
    return end - pos;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
    while (std::size_t length = leadingSpace(text)) text.remove_prefix(length);
    while (std::size_t length = trailingSpace(text)) text.remove_suffix(length);
    return text;
}

std::string packageName(std::string_view filename) {
    std::size_t length = 0;
    while (length < filename.size() && isNameCharacter(filename[length])) ++length;
    while (length > 0 && (filename[length - 1] == '-' || filename[length - 1] == '_')) --length;
    return std::string(filename.substr(0, length));
}

std::string packageVersion(std::string_view filename) {
    // A match must take each run of digits whole (the dot after it demands so, and the
    // last run is greedy), so it can only begin where a run begins.
    for (std::size_t start = 0; start < filename.size(); ++start) {
        if (!isDigit(filename[start]) || (start > 0 && isDigit(filename[start - 1]))) continue;
        std::size_t pos = start;
        int runs = 0;
        while (true) {
            std::size_t run = digitRun(filename, pos);
            if (run == 0) break;
            pos += run;
            if (++runs == 4) return std::string(filename.substr(start, pos - start));
            if (pos >= filename.size() || filename[pos] != '.') break;
            ++pos;
        }
    }
    return std::string();
}

std::optional<CatalogueEntry> qualifyLine(std::string_view line) {
    if (line.find(".deb") == std::string_view::npos &&
        line.find(".rpm") == std::string_view::npos) {
        return std::nullopt;
    }
    std::string directory(line.substr(0, line.find('/')));
    if (verifyPlatform(directory).second) return std::nullopt;
    if (skipArch(line)) return std::nullopt;
    if (!platOk(directory)) return std::nullopt;
    std::size_t lastSlash = line.rfind('/');
    std::string_view filename =
        lastSlash == std::string_view::npos ? line : line.substr(lastSlash + 1);
    // The local copy is made under this name inside the temporary directory, beside the
    // program's own files, so it must be a plain name and none of theirs.
    if (filename.empty() || filename == "." || filename == "..") return std::nullopt;
    if (isOwnTempFileName(filename)) return std::nullopt;
    return CatalogueEntry{std::move(directory), std::string(filename)};
}

}  // namespace divuruv
