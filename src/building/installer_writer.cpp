#include "building/installer_writer.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "building/build_time.h"
#include "building/bundle_archive.h"
#include "building/byte_sink.h"
#include "building/installer_replacement.h"
#include "building/join_path.h"
#include "building/md5_list_update.h"
#include "common/atomic_file.h"
#include "common/console.h"
#include "common/fatal_exit.h"
#include "common/file_copy.h"
#include "common/md5_list_lock.h"
#include "common/md5_stream.h"
#include "common/path_clean.h"
#include "common/run_report.h"
#include "common/run_settings.h"
#include "common/stop_request.h"

namespace divuruv {

namespace {

std::string asciiCase(std::string text, int (*convert)(int)) {
    for (char& c : text) c = static_cast<char>(convert(static_cast<unsigned char>(c)));
    return text;
}

// Keeps an installer of the same name from earlier in the minute under a hidden name
// while the new one replaces it, so that a failed recording can put it back: its
// MD5SUMS line then still names it.
class EarlierInstaller {
public:
    // Formatted rather than "." + name: g++ 12 warns wrongly (-Wrestrict) on that sum.
    EarlierInstaller(const std::string& directory, const std::string& installerPath)
        : path_(installerPath),
          keptPath_(joinPath(directory, fmt::format(".{}.earlier", baseName(installerPath)))) {
        ::unlink(keptPath_.c_str());
        kept_ = ::link(path_.c_str(), keptPath_.c_str()) == 0;
    }
    ~EarlierInstaller() { forget(); }
    EarlierInstaller(const EarlierInstaller&) = delete;
    EarlierInstaller& operator=(const EarlierInstaller&) = delete;

    // Puts the earlier installer back in place of the new one, or removes the new one.
    void restore() {
        if (!kept_ || ::rename(keptPath_.c_str(), path_.c_str()) != 0) ::unlink(path_.c_str());
        kept_ = false;
        syncDirectoryOf(path_);
    }

    void forget() {
        if (kept_) ::unlink(keptPath_.c_str());
        kept_ = false;
    }

private:
    std::string path_;
    std::string keptPath_;
    bool kept_ = false;
};

// Names the finished installer and records it, under the output directory's lock so that
// a concurrent run neither replaces it unrecorded nor loses its MD5SUMS line. Returns
// after letting the lock go, so that a failure ends the run with nothing held.
Error nameAndRecord(AtomicFile& installer, const std::string& installerPath,
                    const std::string& directory, const std::string& md5) {
    const RunSettings& settings = runSettings();
    const std::string listPath = md5ListPath(settings.outDir);
    Md5ListLock lock(listPath);
    if (lock.error()) return lock.error();
    if (Error refused = checkReplacement(installerPath, md5)) {
        withdrawNewInstallers(listPath);
        return refused;
    }
    const bool isNew = ::access(installerPath.c_str(), F_OK) != 0;
    EarlierInstaller earlier(settings.outDir, installerPath);
    if (Error failure = installer.commitAs(installerPath)) {
        earlier.forget();
        return failure;
    }

    printText(asciiCase(directory, ::toupper) + " Installer: " + installerPath + "\n");

    // The digest was taken while the installer was written.
    if (settings.debug) printText("Calculating md5 of " + installerPath + "\n");
    if (Error failure = replaceMd5Line(listPath, baseName(installerPath), md5)) {
        earlier.restore();
        return failure;
    }
    if (isNew) noteNewInstaller(installerPath);
    return Error();
}

// A signal waits until both are done: an installer is never left named but unrecorded.
void publishInstaller(AtomicFile& installer, const std::string& installerPath,
                      const std::string& directory, const std::string& md5) {
    StopDeferral wholeStep;
    if (Error failure = nameAndRecord(installer, installerPath, directory, md5)) {
        printErrorAndExit(failure);
    }
    struct stat info {};
    const std::int64_t size = ::stat(installerPath.c_str(), &info) == 0 ? info.st_size : 0;
    reportInstaller(directory, installerPath, size, md5);
}

}  // namespace

std::string installerPathFor(const std::string& stem, const std::string& directory) {
    const RunSettings& settings = runSettings();
    return joinPath(settings.outDir, stem) + "." + directory + "." +
           asciiCase(settings.productId, ::tolower) + "." + installerTimeStamp();
}

WrittenInstaller writeInstaller(const std::string& stubPath, const std::string& bundlePath,
                                const std::vector<std::string>& names, const std::string& stem,
                                const std::string& directory, const KnownMd5& knownMd5,
                                const EntryDone& entryDone, const std::string& listDir) {
    WrittenInstaller written;
    written.file =
        std::make_unique<AtomicFile>(joinPath(runSettings().outDir, stem + "." + directory));
    AtomicFile& installer = *written.file;
    if (installer.error()) {
        written.error = installer.error();
        return written;
    }
    Md5Stream digest;
    written.error = copyFileHashed(stubPath, installer.fd(), installer.tempPath(), digest).second;
    if (written.error) return written;
    EarlyWritebackSink file(installer.fd(), installer.tempPath());
    HashingSink hashed(digest, file);
    // Only --debug keeps the bundle as a file of its own: nobody else reads it.
    const std::string keptBundle = runSettings().debug ? bundlePath : std::string();
    written.error = bundleInto(keptBundle, names, &hashed, knownMd5, entryDone, listDir);
    written.bundleFailed = static_cast<bool>(written.error);
    if (!written.error) written.md5 = digest.hexDigest();
    return written;
}

void publishWrittenInstaller(WrittenInstaller& installer, const std::string& stem,
                             const std::string& directory) {
    std::string installerPath = installerPathFor(stem, directory);
    ::fchmod(installer.file->fd(), 0700);  // result ignored
    publishInstaller(*installer.file, installerPath, directory, installer.md5);
}

void buildInstaller(const std::string& stubPath, const std::string& bundlePath,
                    const std::vector<std::string>& names, const std::string& stem,
                    const std::string& directory) {
    WrittenInstaller installer =
        writeInstaller(stubPath, bundlePath, names, stem, directory, catalogueMd5);
    if (installer.error) endOnUnwrittenInstaller(installer);
    publishWrittenInstaller(installer, stem, directory);
}

void endOnUnwrittenInstaller(WrittenInstaller& installer) {
    const Error failure = installer.error;
    const bool bundleFailed = installer.bundleFailed;
    installer.file.reset();  // a half-written installer goes at once
    if (bundleFailed) logExit(failure.text());
    printErrorAndExit(failure);
}

}  // namespace divuruv
