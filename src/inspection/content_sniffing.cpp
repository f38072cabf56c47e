/*
 * Guesses a MIME type from at most the first 512 bytes of some data by trying tests in a fixed
 * order. It first checks for HTML-like tags and an XML declaration after leading whitespace. Then
 * come exact or masked byte signatures at the very start, MP4 and WebM container checks, and fonts
 * and archives. Last, a scan for control bytes separates binary data from plain text. The first
 * test that matches decides, so order matters wherever signatures could overlap. Text results
 * carry a UTF-8 or UTF-16 charset.
 */
#include "inspection/content_sniffing.h"

#include <array>
#include <cstdint>

namespace divuruv {
namespace {

// Bytes beyond this are never examined; an MP4 box declared larger than this can therefore never
// match.
constexpr size_t sniffLength = 512;

// Vertical tab (0x0B) is not counted as whitespace here; it counts as a binary byte below.
bool isWhitespace(unsigned char byte) {
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

bool isBinaryDataByte(unsigned char byte) {
    // Control bytes other than tab, line feed, form feed, carriage return and 0x1B. Bytes from
    // 0x7F up are not counted, so UTF-8 text stays text.
    return byte <= 0x08 || byte == 0x0B || (byte >= 0x0E && byte <= 0x1A) ||
           (byte >= 0x1C && byte <= 0x1F);
}

// Reads a byte as unsigned so that values above 0x7F compare as 128 to 255, not as negative
// numbers.
unsigned char at(std::string_view data, size_t i) { return static_cast<unsigned char>(data[i]); }

// A markup pattern: letters compared without case, followed by a byte that ends a tag.
bool matchesMarkup(std::string_view data, std::string_view pattern) {
    // One byte past the pattern must exist for the terminator, so data that is exactly "<p" is not
    // markup.
    if (data.size() < pattern.size() + 1) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        unsigned char expected = static_cast<unsigned char>(pattern[i]);
        unsigned char actual = at(data, i);
        // Clearing bit 0x20 folds a lower-case letter to upper case: 'h' (0x68) becomes 'H'
        // (0x48). Only positions where the pattern has a letter are folded, so '<', '!' and '-'
        // must match exactly.
        if (expected >= 'A' && expected <= 'Z') actual &= 0xDF;
        if (actual != expected) return false;
    }
    const unsigned char terminator = at(data, pattern.size());
    // "<b>" matches "<B", but "<body" does not match "<B"; it matches "<BODY" later in the list. A
    // tag followed by a line feed, as in "<html" plus newline, matches nothing.
    return terminator == ' ' || terminator == '>';
}

// Pattern and mask of equal length; an empty mask means every byte must match exactly.
bool matchesMasked(std::string_view data, std::string_view pattern, std::string_view mask) {
    // Data shorter than the pattern never matches, so a four-byte byte-order-mark entry needs four
    // bytes of data even though its mask ignores the last two.
    if (data.size() < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        unsigned char byte = at(data, i);
        // Only the data byte is masked. Pattern bytes under a zero mask are zero themselves, so
        // any data byte passes there, such as the four length bytes after "RIFF".
        if (!mask.empty()) byte &= static_cast<unsigned char>(mask[i]);
        if (byte != static_cast<unsigned char>(pattern[i])) return false;
    }
    return true;
}

bool matchesMp4(std::string_view data) {
    if (data.size() < 12) return false;
    // The first box's size, read big-endian: bytes 00 00 00 18 give 24.
    const std::uint32_t boxSize = (std::uint32_t{at(data, 0)} << 24) |
                                  (std::uint32_t{at(data, 1)} << 16) |
                                  (std::uint32_t{at(data, 2)} << 8) | std::uint32_t{at(data, 3)};
    // The whole box must lie inside the data it was given (at most 512 bytes) and be a multiple of
    // 4. A size of 0 passes this test but leaves the brand loop empty, so the result is false.
    if (data.size() < boxSize || boxSize % 4 != 0) return false;
    if (data.substr(4, 4) != "ftyp") return false;
    // Brand fields are 4 bytes from offset 8 to the box end: the major brand at 8, then the
    // compatible brands from 16. For size 24 the offsets tried are 8, 16 and 20, and any brand
    // whose first three bytes are "mp4" matches.
    for (size_t offset = 8; offset < boxSize; offset += 4) {
        if (offset == 12) continue;  // the minor version, not a brand
        if (data.substr(offset, 3) == "mp4") return true;
    }
    return false;
}

// An EBML header whose DocType element, among its first bytes, says "webm": the EBML
// magic alone also starts other Matroska files.
bool matchesWebm(std::string_view data) {
    if (data.size() < 4 || data.substr(0, 4) != "\x1A\x45\xDF\xA3") return false;
    // Looks for the byte pair 0x42 0x82 only at offsets 4 to 37. The element's size field follows
    // that pair.
    for (size_t i = 4; i < data.size() && i < 38; ++i) {
        if (i + 1 >= data.size() || at(data, i) != 0x42 || at(data, i + 1) != 0x82) continue;
        i += 2;
        if (i >= data.size()) return false;
        // The element's size is a variable-length integer: its length is one more than
        // the number of leading zero bits of its first byte.
        size_t sizeLength = 1;
        // A first size byte of 0x84 has its top bit set, so the size field is one byte long. 0x40
        // gives two bytes, and a zero byte stops the count at eight.
        for (unsigned mask = 0x80; sizeLength < 8 && (at(data, i) & mask) == 0; mask >>= 1) {
            ++sizeLength;
        }
        i += sizeLength;
        // At least five bytes must remain from i; otherwise the search ends at once instead of
        // trying a later offset.
        if (i + 4 >= data.size()) return false;
        size_t start = i;
        while (start < data.size() && at(data, start) == 0) ++start;  // zero padding
        // substr stops at the end of the data, so fewer than four bytes after the padding never
        // equal "webm". A different value lets the scan go on from the next offset.
        if (data.substr(start, 4) == "webm") return true;
    }
    return false;
}

using namespace std::string_view_literals;

// Tag openings compared without case after leading whitespace. "<!--" is among them, so a comment
// opener followed by a blank or '>' counts as HTML.
constexpr std::array markupPatterns = {
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

// One signature compared against the untrimmed start of the data, with the type it yields on a
// match.
struct BytePattern {
    std::string_view pattern;
    std::string_view mask;  // empty: exact match
    std::string_view type;
};

// Checked in order after markup and XML; the first match decides.
constexpr std::array bytePatterns = {
    BytePattern{"%PDF-"sv, ""sv, "application/pdf"sv},
    BytePattern{"%!PS-Adobe-"sv, ""sv, "application/postscript"sv},
    // Byte-order marks.
    BytePattern{"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv},
    BytePattern{"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"sv},
    BytePattern{"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"sv},
    // Images.
    BytePattern{"\x00\x00\x01\x00"sv, ""sv, "image/x-icon"sv},
    BytePattern{"\x00\x00\x02\x00"sv, ""sv, "image/x-icon"sv},
    BytePattern{"BM"sv, ""sv, "image/bmp"sv},
    BytePattern{"GIF87a"sv, ""sv, "image/gif"sv},
    BytePattern{"GIF89a"sv, ""sv, "image/gif"sv},
    BytePattern{"RIFF\x00\x00\x00\x00WEBPVP"sv,
                "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"sv},
    BytePattern{"\x89PNG\x0D\x0A\x1A\x0A"sv, ""sv, "image/png"sv},
    BytePattern{"\xFF\xD8\xFF"sv, ""sv, "image/jpeg"sv},
    // Audio and video (the MP4 and WebM tests follow these).
    BytePattern{"FORM\x00\x00\x00\x00"
                "AIFF"sv,
                "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"sv},
    BytePattern{"ID3"sv, ""sv, "audio/mpeg"sv},
    BytePattern{"OggS\x00"sv, ""sv, "application/ogg"sv},
    BytePattern{"MThd\x00\x00\x00\x06"sv, ""sv, "audio/midi"sv},
    BytePattern{"RIFF\x00\x00\x00\x00"
                "AVI "sv,
                "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"sv},
    BytePattern{"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
                "audio/wave"sv},
};

// Tried only after the MP4 and WebM tests. The first entry checks just bytes 34 and 35, because
// its mask zeroes the 34 bytes before them.
constexpr std::array laterPatterns = {
    // Fonts.
    BytePattern{
        std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0LP",
                         36),
        std::string_view(
            "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xFF\xFF", 36),
        "application/vnd.ms-fontobject"sv},
    BytePattern{"\x00\x01\x00\x00"sv, ""sv, "font/ttf"sv},
    BytePattern{"OTTO"sv, ""sv, "font/otf"sv},
    BytePattern{"ttcf"sv, ""sv, "font/collection"sv},
    BytePattern{"wOFF"sv, ""sv, "font/woff"sv},
    BytePattern{"wOF2"sv, ""sv, "font/woff2"sv},
    // Archives.
    BytePattern{"\x1F\x8B\x08"sv, ""sv, "application/x-gzip"sv},
    BytePattern{"PK\x03\x04"sv, ""sv, "application/zip"sv},
    BytePattern{"Rar!\x1A\x07\x00"sv, ""sv, "application/x-rar-compressed"sv},
};

}  // namespace

// Empty data fails every test, since each needs at least one byte, and comes out as plain text.
std::string sniffContentType(std::string_view data) {
    data = data.substr(0, sniffLength);
    size_t firstNonWhitespace = 0;
    while (firstNonWhitespace < data.size() && isWhitespace(at(data, firstNonWhitespace))) {
        ++firstNonWhitespace;
    }
    // Only the markup, XML and control-byte tests use the trimmed view; the signature tables and
    // container tests see the data as given.
    const std::string_view trimmed = data.substr(firstNonWhitespace);

    for (std::string_view pattern : markupPatterns) {
        if (matchesMarkup(trimmed, pattern)) return "text/html; charset=utf-8";
    }
    // Exact and case-sensitive, with no terminator check, so "<?xml-stylesheet" also counts.
    if (matchesMasked(trimmed, "<?xml", "")) return "text/xml; charset=utf-8";
    // Signatures must start at byte 0. A " %PDF-" with a leading blank is not PDF, and it goes on
    // to the control-byte scan instead.
    for (const BytePattern& entry : bytePatterns) {
        if (matchesMasked(data, entry.pattern, entry.mask)) return std::string(entry.type);
    }
    if (matchesMp4(data)) return "video/mp4";
    if (matchesWebm(data)) return "video/webm";
    for (const BytePattern& entry : laterPatterns) {
        if (matchesMasked(data, entry.pattern, entry.mask)) return std::string(entry.type);
    }
    // A single such byte anywhere in the trimmed bytes makes the data binary, even after long runs
    // of readable text.
    for (char byte : trimmed) {
        if (isBinaryDataByte(static_cast<unsigned char>(byte))) return "application/octet-stream";
    }
    return "text/plain; charset=utf-8";
}

}  // namespace divuruv
