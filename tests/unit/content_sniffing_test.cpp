/*
 * Runs sniffContentType over a table of byte prefixes, each paired with the content type it must
 * produce, so that rules tried earlier win over later ones and each rule's edge cases stay fixed.
 * The cases cover markup after leading whitespace, signatures that must sit at offset zero, and
 * containers whose type depends on a later field. They also cover the fallback that decides
 * between plain text and binary data.
 */
#include "inspection/content_sniffing.h"

#include <gtest/gtest.h>

#include <string>

namespace divuruv {
namespace {

TEST(SniffContentType, FirstMatchingPatternDecides) {
    using namespace std::string_literals;
    // Text types carry a charset suffix, and the binary fallback carries none.
    const std::string html = "text/html; charset=utf-8";
    const std::string plain = "text/plain; charset=utf-8";
    const std::string binary = "application/octet-stream";
    // Thirty-four zero bytes put the two letters that follow at offset 34, where the embedded-font
    // case expects them.
    const std::string zeros34(34, '\0');
    // An EBML header up to its DocType element.
    const std::string ebml =
        "\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81\x04\x42\xf3\x81\x08"s;
    // Each case pairs the input bytes with the exact type string expected, charset suffix
    // included.
    struct Case {
        std::string data;
        std::string type;
    };
    // The last two cases put a zero byte just outside and just inside the sniffed window. After
    // 512 letters it goes unseen and the data stays plain text; after 511 letters it is the 512th
    // byte and makes the data binary. The ftyp cases show that the box size must be a multiple of
    // four and fit within the data, and that the minor version field is not read as a brand.
    const Case cases[] = {
        {"<!DOCTYPE HTML>\x01"s, html},
        {" \t\r\n\f<html><body>", html},  // leading whitespace skipped, letters without case
        {"<Script src=x>", html},
        {"<p class=x>", html},
        {"<!-- c -->", html},
        {"<htmlx>", plain},  // no tag-terminating byte
        {"<br", plain},      // too short for the terminating byte
        {"\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
        {"<?XML ", plain},
        {"%PDF-1.7\x00\x01"s, "application/pdf"},
        {" %PDF-1.7", plain},  // no whitespace skip outside markup and XML
        {"%!PS-Adobe-3.0\x00"s, "application/postscript"},
        {"\xfe\xff\x00h\x00i"s, "text/plain; charset=utf-16be"},
        {"\xff\xfeh\x00i\x00"s, "text/plain; charset=utf-16le"},
        {"\xef\xbb\xbf\x01\x02"s, "text/plain; charset=utf-8"},
        {"\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
        {"\x00\x00\x02\x00\x01\x00"s, "image/x-icon"},
        {"BM\x00\x00"s, "image/bmp"},
        {"GIF87a\x01"s, "image/gif"},
        {"GIF89a\x01"s, "image/gif"},
        {"RIFF\x10\x20\x30\x40WEBPVP8 "s, "image/webp"},
        {"\x89PNG\r\n\x1a\n\x00"s, "image/png"},
        {"\xff\xd8\xff\xe0"s, "image/jpeg"},
        {"FORM\x01\x02\x03\x04"
         "AIFF"s,
         "audio/aiff"},
        {"ID3\x04\x00"s, "audio/mpeg"},
        {"\xff\xfb\x90\x00\x00\x00"s, binary},  // MP3 frames without a tag are not sniffed
        {"OggS\x00\x02"s, "application/ogg"},
        {"MThd\x00\x00\x00\x06\x00"s, "audio/midi"},
        {"RIFF\x01\x02\x03\x04"
         "AVI LIST"s,
         "video/avi"},
        {"RIFF\x01\x02\x03\x04WAVEfmt "s, "audio/wave"},
        {"\x00\x00\x00\x18"
         "ftypmp42\x00\x00\x00\x00isommp42"s,
         "video/mp4"},
        {"\x00\x00\x00\x14"
         "ftypisom\x00\x00\x00\x00mp41"s,
         "video/mp4"},  // brand after minor
        {"\x00\x00\x00\x14"
         "ftypisom"
         "mp41\x00\x00\x00\x00"s,
         binary},  // minor version skipped
        {"\x00\x00\x00\x15"
         "ftypmp42\x00\x00\x00\x00mp41\x00"s,
         binary},  // size not a multiple of 4
        {"\x00\x00\x00\x40"
         "ftypmp42\x00\x00\x00\x00"s,
         binary},  // box larger than data
        {ebml + "\x42\x82\x84webm\x42\x87\x81\x04"s, "video/webm"},
        {ebml + "\x42\x82\x40\x04\x00\x00webm\x42\x87"s, "video/webm"},  // two-byte size, padding
        {ebml + "\x42\x82\x88matroska\x42\x87\x81\x04"s, binary},        // EBML but not WebM
        {"\x1a\x45\xdf\xa3\x01\x00\x00\x00"s, binary},
        {"\x1a\x45\xdf\xa3" + std::string(40, '\x01') + "\x42\x82\x84webm\x00\x00"s,
         binary},  // DocType too far in
        {zeros34 + "LP\x01"s, "application/vnd.ms-fontobject"},
        {"\x00\x01\x00\x00\x00\x0e"s, "font/ttf"},
        {"OTTO\x00\x0b"s, "font/otf"},
        {"ttcf\x00\x01"s, "font/collection"},
        {"wOFF\x00\x01"s, "font/woff"},
        {"wOF2\x00\x01"s, "font/woff2"},
        {"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"s, "application/x-gzip"},
        {"PK\x03\x04\x14\x00"s, "application/zip"},
        {"Rar!\x1a\x07\x00\xcf"s, "application/x-rar-compressed"},
        {"Rar!\x1a\x07\x01\x00\x33"s, binary},  // the RAR 5 signature is not sniffed
        {"\x00"
         "asm\x01\x00\x00\x00"s,
         binary},
        {"plain text\r\nwith CR LF\r\n", plain},
        {"esc \x1b and DEL \x7f are not binary data bytes", plain},
        {"\x7f"
         "ELF\x02\x01\x01\x00\x00\x00"s,
         binary},
        {"vertical\x0btab"s, binary},
        {"file separator \x1c"s, binary},
        {std::string(512, 'a') + "\x00"s, plain},  // beyond the sniffed bytes
        {std::string(511, 'a') + "\x00"s, binary},
    };
    for (const Case& c : cases) {
        // On a failure only the first 40 bytes are printed, which keeps the 512-byte cases
        // readable.
        EXPECT_EQ(sniffContentType(c.data), c.type) << testing::PrintToString(c.data.substr(0, 40));
    }
}

}  // namespace
}  // namespace divuruv
