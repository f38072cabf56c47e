#include "inspection/payload_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "common/console.h"
#include "common/customer_file_names.h"
#include "common/fd_io.h"
#include "common/regular_file.h"
#include "common/run_settings.h"
#include "inspection/gzip_stream.h"
#include "inspection/local_failure.h"
#include "inspection/path_safety.h"
#include "inspection/payload_search.h"
#include "inspection/payload_segment.h"
#include "inspection/raw_buffer.h"
#include "inspection/segment_ends.h"
#include "inspection/single_file_payload.h"
#include "inspection/tar_extraction.h"
#include "repository/line_reader.h"

namespace divuruv {
namespace {

constexpr size_t chunkSize = 64 * 1024;

std::string number(std::int64_t value) { return std::to_string(value); }

Error writeBytes(int fd, const unsigned char* data, size_t size, const std::string& path) {
    if (int failure = writeAll(fd, data, size)) return systemError("write", path, failure);
    return Error();
}

// A failure that every longer segment from the same start meets again, in the same way.
struct RepeatedFailure {
    std::string storedName;
    Error tarError;  // empty when the member header itself could not be read
    Error error;

    void report(std::int64_t start, std::int64_t end) const {
        if (tarError) reportNotTar(storedName, tarError);
        reportFailedSegment(start, end, error);
    }
};

struct PayloadOutcome {
    Error error;                // empty when the payload was extracted
    bool localFailure = false;  // the local file system failed to take a write
    std::optional<RepeatedFailure> repeated;

    static PayloadOutcome extracted() { return {Error(), false, std::nullopt}; }
    static PayloadOutcome failed(const Error& error) { return {error, false, std::nullopt}; }
    static PayloadOutcome writeFailed(const Error& error) { return {error, true, std::nullopt}; }
    static PayloadOutcome failedForGood(RepeatedFailure failure) {
        return {failure.error, false, std::move(failure)};
    }
};

// The attempt after the segment's last growth fails on its member header, and so does
// every longer one.
PayloadOutcome headerFailure(const PayloadSegment& segment) {
    const Error& error = segment.headerFailure();
    return PayloadOutcome::failedForGood({"", Error(), error});
}

// How an attempt that stopped on error ends: for good when the error lies in the data
// itself, which every longer segment holds too, unless the segment merely ran out.
PayloadOutcome failedAttempt(const GzipStream& stream, const PayloadSegment& segment,
                             const Error& error, RepeatedFailure repeated) {
    if (segment.headerFailure()) return headerFailure(segment);
    if (stream.cutShort() || segment.searchFailed()) return PayloadOutcome::failed(error);
    return PayloadOutcome::failedForGood(std::move(repeated));
}

// An attempt that runs out of input is not followed by its single-file copy, which could
// only fail. Its error, for the trace: a directory in the file's place, else the end of
// the input.
Error skippedCopyError(const std::string& storedName, const std::string& directory) {
    const Error blocked = blockedTarget(singleFileTarget(storedName, directory));
    return blocked ? blocked : GzipStream::cutShortError();
}

// The payload written as one file, from a decompressor started afresh at the segment's
// start, once the tar attempt has failed with tar.error.
PayloadOutcome writeSingleFile(GzipStream& stream, PayloadSegment& segment,
                               const std::string& directory, const TarOutcome& tar) {
    stream.setGrowth([&]() -> std::optional<std::int64_t> {
        const std::optional<std::int64_t> longer = segment.grow(GzipStream::cutShortError());
        // The longer attempt's tar reading fails as this one did, on the same bytes.
        if (longer) reportNotTar(stream.name(), tar.error);
        return longer;
    });
    if (Error error = stream.open()) {
        printText(error.text());
        return PayloadOutcome::failed(error);
    }
    std::string target = singleFileTarget(stream.name(), directory);
    PayloadFile out(target);
    if (const Error& openError = out.error()) {
        if (isLocalWriteFailure(out.failure())) return PayloadOutcome::writeFailed(openError);
        // A tar attempt that never met the stream's end fails the same way on every
        // longer segment, and the single file then has the same name and fate.
        if (tar.sawStreamEnd) return PayloadOutcome::failed(openError);
        return PayloadOutcome::failedForGood({stream.name(), tar.error, openError});
    }
    // Growth can hand over the content a few bytes at a time; it is written in whole
    // buffers all the same.
    RawBuffer buffer(chunkSize);
    size_t filled = 0;
    std::int64_t copied = 0;
    while (true) {
        auto [count, readError] = stream.read(buffer.data() + filled, buffer.size() - filled);
        if (readError && stream.grow()) continue;
        if (readError) {
            return failedAttempt(stream, segment, readError, {stream.name(), tar.error, readError});
        }
        filled += count;
        if (filled == buffer.size() || (count == 0 && filled > 0)) {
            if (int failure = writeAll(out.fd(), buffer.data(), filled)) {
                return PayloadOutcome::writeFailed(systemError("write", target, failure));
            }
            copied += static_cast<std::int64_t>(filled);
            filled = 0;
        }
        if (count == 0) break;
    }
    if (Error error = out.commit()) return PayloadOutcome::failed(error);
    // A file shorter than the key cannot hold it; the crafted installers with many tiny
    // payloads spent most of their time opening each one again.
    constexpr std::int64_t keyLength = std::string_view("proxy_host=").size();
    if (copied >= keyLength && isManifestFile(target)) {
        const std::string manifest = directory + "/" + std::string(manifestFileName);
        std::rename(target.c_str(), manifest.c_str());
        target = manifest;
    }
    if (runSettings().verbose) {
        printOperands({"extractPayload: Wrote payload", target, "bytes", number(copied)});
    }
    return PayloadOutcome::extracted();
}

// Extracts the payload that starts at start: unpacked when it is a tar archive, else
// written as one file under its stored name or "payload.<count>". The segment begins
// reaching to ends.end() and grows to the following ends for as long as a member is cut
// short there; decompression goes on where it stopped instead of starting over.
PayloadOutcome extractPayload(int fd, std::int64_t start, SegmentEnds& ends,
                              const std::string& directory) {
    PayloadSegment segment(fd, start, ends);
    GzipStream stream(fd, start, segment.length());
    stream.setGrowth([&] { return segment.grow(GzipStream::cutShortError()); });
    if (Error error = stream.open()) {
        return failedAttempt(stream, segment, error, {"", Error(), error});
    }

    stream.setGrowth([&]() -> std::optional<std::int64_t> {
        if (!segment.canGrow()) return std::nullopt;
        reportNotTar(stream.name(), GzipStream::cutShortError());
        return segment.grow(skippedCopyError(stream.name(), directory));
    });
    // Where the stream ends cleanly with the segment and the archive would fail there, a
    // single file that cannot be made fails this attempt too, and the next one reads the
    // same bytes and more: the reading goes on instead of starting over.
    const auto onStretchEnd = [&](const Error& tarError) {
        if (!segment.canGrow()) return false;
        const Error blocked = blockedTarget(singleFileTarget(stream.name(), directory));
        if (!blocked) return false;
        reportNotTar(stream.name(), tarError);
        const std::optional<std::int64_t> longer = segment.grow(blocked);
        if (longer) stream.lengthen(*longer);
        return longer.has_value();
    };
    const TarOutcome tar = extractTar(directory, stream, onStretchEnd);
    if (!tar.error) return PayloadOutcome::extracted();
    if (tar.localFailure) return PayloadOutcome::writeFailed(tar.error);
    if (ends.failed()) return PayloadOutcome::failed(tar.error);
    // The last attempt that read the archive had a single-file copy that could only fail,
    // and a failed copy leaves what stood under its name (an earlier payload's file of the
    // same name stays); no later attempt gets as far as to write anything.
    if (segment.headerFailure()) return headerFailure(segment);
    reportNotTar(stream.name(), tar.error);
    return writeSingleFile(stream, segment, directory, tar);
}

// Extracts the payloads that follow the stub, segment after segment. Only a failed
// search or a write that the local file system refuses is an error.
Error extractPayloads(int fd, std::int64_t size, std::int64_t stubLength,
                      const std::string& directory) {
    // A failed segment keeps its start: the next attempt covers it and reaches further, so
    // a member cut short by a chance candidate inside it is still extracted whole.
    SegmentEnds ends(fd, size, stubLength + memberHeaderSize);
    std::int64_t segmentStart = stubLength;
    std::optional<RepeatedFailure> repeated;
    std::optional<HeaderProbe> probe;  // for the longer segments of a repeated failure
    while (true) {
        if (Error error = ends.advance()) {
            printOperands({"extract:", error.text()});
            return error;
        }
        announceSegment(segmentStart, ends.end());
        if (repeated) {
            if (Error error = probe->check(ends.end() - segmentStart)) {
                repeated = RepeatedFailure{"", Error(), error};
            }
            repeated->report(segmentStart, ends.end());
        } else {
            PayloadOutcome outcome = extractPayload(fd, segmentStart, ends, directory);
            if (outcome.localFailure) return outcome.error;
            if (Error error = ends.failure()) {
                printOperands({"extract:", error.text()});
                return error;
            }
            if (!outcome.error) {
                ++runSettings().payloadCount;
                segmentStart = ends.end();
            } else {
                reportFailedSegment(segmentStart, ends.end(), outcome.error);
                repeated = outcome.repeated;
                probe.emplace(fd, segmentStart, ends.end() - segmentStart);
            }
        }
        if (ends.last()) break;
    }
    return Error();
}

}  // namespace

Error extractSelf(int fd, std::int64_t stubLength, const std::string& directory) {
    const std::string path = directory + "/" + std::string(stubFileName);
    auto [out, openError] = createReplacing(path, 0755);
    if (openError) return openError;
    std::vector<unsigned char> buffer(chunkSize);
    std::int64_t copied = 0;
    while (copied < stubLength) {
        const size_t wanted = static_cast<size_t>(
            std::min<std::int64_t>(stubLength - copied, static_cast<std::int64_t>(buffer.size())));
        const ssize_t count = pread(fd, buffer.data(), wanted, static_cast<off_t>(copied));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return Error(std::string("read: ") + std::strerror(errno));
        if (count == 0) return Error("read: unexpected end of file");
        if (Error error = writeBytes(out.get(), buffer.data(), static_cast<size_t>(count), path)) {
            return error;
        }
        copied += count;
    }
    return Error();
}

bool isManifestFile(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    LineReader reader(fd.get());
    std::string line;
    while (reader.next(line)) {
        if (line.find("proxy_host=") != std::string::npos) return true;
    }
    return false;
}

Error extract(const std::string& installerPath, const std::string& directory) {
    RunSettings& settings = runSettings();
    printOperands({"\nExtracting", installerPath, "..."});
    auto [fd, openError] = openRegularFile(installerPath);
    if (openError) {
        printOperands({"extract: open error", openError.text()});
        return openError;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        const Error error = systemError("stat", installerPath, errno);
        printOperands({"extract: stat error", error.text()});
        return error;
    }
    const std::int64_t size = info.st_size;
    if (settings.verbose) printOperands({installerPath, "extract: File Size:", number(size)});

    const auto [stubLength, found] = findPayload(fd.get(), 0, size);
    if (!found || stubLength == 0) {
        printOperands({"No payload found in", installerPath});
        return Error("No payloads found");
    }
    if (settings.verbose) {
        printOperands({"extract: First payload @", number(stubLength), ". Remaining",
                       number(size - stubLength)});
    }
    if (Error error = extractSelf(fd.get(), stubLength, directory)) {
        printOperands({"extractSelf: error", error.text()});
        return error;
    }

    if (Error error = extractPayloads(fd.get(), size, stubLength, directory)) return error;
    if (settings.commandMode == CommandMode::extract) {
        printOperands({"Extracted", number(settings.payloadCount), "payloads to", directory});
    }
    return Error();
}

}  // namespace divuruv
