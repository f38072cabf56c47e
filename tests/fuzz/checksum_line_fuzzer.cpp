// A mutated md5.txt: read by the line reader as the checksum pass does, each line's
// expected MD5 taken and its architecture judged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/fd_io.h"
#include "fuzz_support.h"
#include "repository/checksums.h"
#include "repository/line_reader.h"
#include "repository/selection.h"

using namespace divuruv;
using divuruv::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpRun();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    UniqueFd fd(fuzz::memoryFile(input));
    LineReader reader(fd.get());
    std::string line;
    std::size_t offset = 0;
    while (reader.next(line)) {
        // Each line is the input's next stretch up to a line feed, less one CR before it.
        check(input.substr(offset).starts_with(line), "line is the next stretch of input");
        offset += line.size();
        if (offset < size && input[offset] == '\r') ++offset;
        check(offset == size || input[offset] == '\n', "line ends at a line feed or the end");
        ++offset;
        check(line.size() < LineReader::maxLineBytes, "line within the length limit");

        const std::string md5 = expectedMd5(line);
        check(line.starts_with(md5), "MD5 is the line's first field");
        check(md5.find(' ') == std::string::npos, "MD5 holds no blank");
        check(md5.size() == line.size() || line[md5.size()] == ' ', "MD5 ends at a blank");
        skipArch(line);
    }
    return 0;
}
