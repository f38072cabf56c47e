#include "building/bundle_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "building/build_time.h"
#include "building/byte_sink.h"
#include "building/gzip_writer.h"
#include "building/join_path.h"
#include "building/md5_list.h"
#include "building/tar_writer.h"
#include "common/console.h"
#include "common/fd_io.h"
#include "common/run_settings.h"
#include "common/temp_file_names.h"

namespace divuruv {

namespace {

constexpr char storedTarName[] = "package.tar";
constexpr std::size_t copyChunk = 64 * 1024;

}  // namespace

Error addToArchive(TarWriter& writer, const std::string& name, const std::string& openPath) {
    const std::string& where = openPath.empty() ? name : openPath;
    UniqueFd file(::open(where.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return systemError("open", name, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return systemError("stat", name, errno);
    // Only regular files have a header of their own kind here.
    if (!S_ISREG(info.st_mode)) return Error(name + " is not a regular file");

    if (Error failure = writer.writeHeader(name, info.st_size, entryTime(info.st_mtim.tv_sec)))
        return failure;

    // The header has promised st_size bytes; a file that changes size meanwhile would
    // leave the entry inconsistent, so it fails instead.
    auto owed = static_cast<std::uint64_t>(info.st_size);
    std::vector<char> buffer(copyChunk);
    for (;;) {
        long count = readSome(file.get(), buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) return systemError("read", name, errno);
        auto got = static_cast<std::uint64_t>(count);
        if (got > owed) return Error(name + ": file grew while being archived");
        if (Error failure = writer.write(buffer.data(), got)) return failure;
        owed -= got;
    }
    if (owed > 0) return Error(name + ": file shrank while being archived");
    return writer.finishEntry();
}

Error createArchive(const std::vector<std::string>& names, const std::string& archivePath,
                    ByteSink* alsoTo, const std::string& baseDir, const EntryDone& entryDone,
                    const std::string& lastOpenPath) {
    UniqueFd file;
    std::optional<FdSink> archive;
    if (!archivePath.empty()) {
        file = UniqueFd(::open(archivePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file.valid())
            return Error("Error creating archive " + archivePath + ": " +
                         systemError("open", archivePath, errno).text());
        archive.emplace(file.get(), archivePath);
    }
    // One thread does it all: handing the second copy (the installer, hashed on the way) to
    // another thread measured no faster on two cores, and cost more CPU time.
    std::optional<TeeSink> both;
    if (archive && alsoTo != nullptr) both.emplace(*archive, *alsoTo);
    GzipWriter gzip(both ? static_cast<ByteSink&>(*both) : archive ? *archive : *alsoTo);
    Error kept = gzip.start(storedTarName, static_cast<std::uint32_t>(buildTime()));
    TarWriter tar(gzip);
    if (!kept) {
        for (const std::string& name : names) {
            const bool last = &name == &names.back();
            kept = addToArchive(
                tar, name, last && !lastOpenPath.empty() ? lastOpenPath : pathUnder(baseDir, name));
            if (kept) break;
            if (entryDone) entryDone(name);
        }
    }
    // Finished after a failure too. After success, a failure to write the end blocks or
    // the gzip trailer is the archive's failure: most of a small bundle's compressed bytes
    // only reach the file here, so ignoring it would pass on a truncated bundle.
    Error closed = tar.close();
    Error finished = gzip.finish();
    if (!kept) kept = closed ? closed : finished;
    return kept;
}

Error bundleInto(const std::string& archivePath, const std::vector<std::string>& names,
                 ByteSink* alsoTo, const KnownMd5& knownMd5, const EntryDone& entryDone,
                 const std::string& listDir) {
    const RunSettings& settings = runSettings();
    if (settings.verbose) printOperands({"Files to bundle (tgz):", bracketList(names)});

    if (!archivePath.empty()) ::unlink(archivePath.c_str());

    // The names are plain file names in tempDir, so entries and list lines carry no
    // directory part. The list is appended to: drop any left from an earlier bundle.
    std::string listPath =
        joinPath(listDir.empty() ? settings.tempDir : listDir, bundleMd5ListName);
    ::unlink(listPath.c_str());
    if (Error failure = createMD5SumFile(names, listPath, settings.tempDir, knownMd5))
        return Error("Error creating md5sum for bundle: " + failure.text());

    std::vector<std::string> entries = names;
    entries.emplace_back(bundleMd5ListName);
    if (Error failure =
            createArchive(entries, archivePath, alsoTo, settings.tempDir, entryDone, listPath))
        return Error("Error creating archive: " + failure.text());
    ::unlink(listPath.c_str());

    if (settings.verbose) printText("Archive created successfully\n");
    return Error();
}

}  // namespace divuruv
