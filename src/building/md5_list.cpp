/*
 * Builds MD5 lists of file checksums. A name's checksum comes from knownMd5 when it gives one, by
 * default the repository's checksum from the package catalogue, and is otherwise computed by
 * streaming the file. createMD5SumFile then appends one "<md5> <base name>" line per name to the
 * list.
 */
#include "building/md5_list.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "building/join_path.h"
#include "common/console.h"
#include "common/fd_io.h"
#include "common/md5_stream.h"
#include "common/package.h"
#include "common/path_clean.h"
#include "common/run_settings.h"

namespace divuruv {

// Scans every distribution to the end without stopping at a match, so the last match wins; with no
// match the result stays empty.
std::string catalogueMd5(const std::string& name) {
    std::string md5;
    for (const auto& [directory, packages] : catalogue()) {
        for (const auto& [packageName, package] : packages) {
            if (package->filename == name) md5 = package->md5sum;
        }
    }
    return md5;
}

std::pair<std::string, Error> calculataeMd5(const std::string& path, const std::string& openPath) {
    if (runSettings().debug) printText("Calculating md5 of " + path + "\n");
    return md5OfFile(path, openPath);
}

Error createMD5SumFile(const std::vector<std::string>& names, const std::string& listPath,
                       const std::string& baseDir, const KnownMd5& knownMd5) {
    // O_APPEND adds to a list that already exists instead of truncating it.
    UniqueFd list(::open(listPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!list.valid())
        return Error("Error create md5 file " + listPath + ": " +
                     systemError("open", listPath, errno).text());

    BufferedFdWriter writer(list.get());
    for (const std::string& name : names) {
        std::string md5 = knownMd5(name);
        if (md5.empty()) {
            // An empty known checksum means computing it: with baseDir "/tmp/x", "a.deb" is opened
            // as "/tmp/x/a.deb" but named "a.deb" in messages.
            auto [computed, failure] = calculataeMd5(name, pathUnder(baseDir, name));
            if (failure) return Error::wrap("Calculating md5 of " + name, failure);
            md5 = computed;
        }
        // Only the base name is listed, so "sub/a.deb" becomes "a.deb".
        if (writer.write(md5 + " " + baseName(name) + "\n") != 0)
            return Error("Writing to " + listPath);
    }
    // The lines usually all sit in the buffer until here, so a failure of this last
    // write is a failure to record them at all.
    if (writer.flush() != 0) return Error("Writing to " + listPath);
    return Error();
}

}  // namespace divuruv
