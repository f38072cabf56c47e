/*
 * Tests write content to a tmpfile and read it back through LineReader on the raw descriptor,
 * calling next until it returns false. A "\n" or "\r\n" line end is stripped, a lone "\r" is kept
 * except at the very end, and a line that cannot fit maxLineBytes together with its line end stops
 * reading for good. stoppedAtLongLine tells that stop apart from end of input, and linesRead
 * counts the lines returned before it.
 */
#include "repository/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace divuruv {
namespace {

std::vector<std::string> readAll(const std::string& content) {
    std::FILE* file = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), file);
    // The data must leave stdio's buffer before the reader reads the descriptor directly, and
    // rewind puts the shared offset back at 0.
    std::fflush(file);
    std::rewind(file);
    LineReader reader(fileno(file));
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line)) lines.push_back(line);
    // Once next has returned false, any later call must also return false.
    EXPECT_FALSE(reader.next(line));  // stays finished
    std::fclose(file);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReader, LineEnds) {
    struct Case {
        std::string content;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"\n", {""}},
        {"\n\nx\n", {"", "", "x"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\r\n", {"a\r"}},
        {"a\rb\n", {"a\rb"}},
        {"last\r", {"last"}},
        {"  padded \t\n", {"  padded \t"}},
        {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
    };
    for (const Case& c : cases) EXPECT_EQ(readAll(c.content), c.lines) << c.content;
}

TEST(LineReader, LineMustFitWithItsLineEnd) {
    const std::size_t limit = LineReader::maxLineBytes;
    // With limit L, L-1 bytes plus "\n" is exactly L and fits, L-2 bytes plus "\r\n" also fits,
    // and L bytes plus "\n" is L+1 and does not.
    const std::string fits(limit - 1, 'x');
    const std::string fitsWithCr(limit - 2, 'y');
    const std::string tooLong(limit, 'z');

    EXPECT_EQ(readAll("a\n" + fits + "\nb\n"), (Lines{"a", fits, "b"}));
    EXPECT_EQ(readAll(fitsWithCr + "\r\nb"), (Lines{fitsWithCr, "b"}));
    // Reading stops for good at the long line; nothing after it is read.
    EXPECT_EQ(readAll("a\n" + tooLong + "\nb\n"), (Lines{"a"}));
    EXPECT_EQ(readAll("a\n" + std::string(70000, 'w') + "\nb\n"), (Lines{"a"}));
    // Content of L-1 bytes fits on its own, but with "\r\n" the line is L+1 bytes and counts as
    // too long.
    EXPECT_EQ(readAll("a\n" + fits + "\r\nb\n"), (Lines{"a"}));
    // An unterminated last line counts, but it has to fit the same buffer.
    EXPECT_EQ(readAll("a\n" + fits), (Lines{"a", fits}));
    // An unterminated L-byte line fails, so even without a line end the content can be at most L-1
    // bytes.
    EXPECT_EQ(readAll("a\n" + tooLong), (Lines{"a"}));
}

TEST(LineReader, TellsALongLineFromTheEnd) {
    const std::string tooLong(LineReader::maxLineBytes, 'z');
    struct Case {
        std::string content;
        bool stoppedAtLongLine;
        std::size_t linesRead;
    };
    // linesRead counts only the lines returned, so the blank line before the long one counts and
    // nothing after it does.
    const Case cases[] = {
        {"a\n\nb\n", false, 3},
        {"a\n\n" + tooLong + "\nb\n", true, 2},
        {tooLong, true, 0},
        {"a\n" + std::string(LineReader::maxLineBytes - 1, 'x') + "\n", false, 2},
    };
    for (const Case& c : cases) {
        std::FILE* file = std::tmpfile();
        std::fwrite(c.content.data(), 1, c.content.size(), file);
        std::rewind(file);
        LineReader reader(fileno(file));
        std::string line;
        while (reader.next(line)) {
        }
        EXPECT_EQ(reader.stoppedAtLongLine(), c.stoppedAtLongLine) << c.content.size();
        EXPECT_EQ(reader.linesRead(), c.linesRead) << c.content.size();
        std::fclose(file);
    }
}

TEST(LineReader, ManyLinesAcrossBufferRefills) {
    std::string content;
    Lines expected;
    for (int i = 0; i < 20000; ++i) {
        expected.push_back("rhel7/orv-agent-" + std::to_string(i) + ".rpm");
        content += expected.back() + (i % 2 ? "\r\n" : "\n");
    }
    EXPECT_EQ(readAll(content), expected);
}

TEST(LineReader, ReadFailureEndsQuietly) {
    // A descriptor of -1 makes the read fail; next returns false, and this is not reported as a
    // long line.
    LineReader reader(-1);
    std::string line;
    EXPECT_FALSE(reader.next(line));
    EXPECT_FALSE(reader.stoppedAtLongLine());
}

}  // namespace
}  // namespace divuruv
