#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/error.h"

namespace divuruv {

// Files fetched in earlier runs, kept under the MD5 the repository published for them, in
// <directory>/<first digit>/<second digit>/<md5>. Every entry went in complete, after its
// MD5 matched, and is checked again whenever it is taken, so a file changed or cut short
// in the cache costs a fetch, never a bad installer. Several runs may share one cache at
// once. Nothing but this class builds a path in it.
class DownloadCache {
public:
    // Opens the cache in directory (an absolute path), creating it and its missing parents
    // with mode 0700. Refuses a directory that is not the user's own or that group or
    // others may write: they could swap an entry between its check and its use.
    static std::pair<std::unique_ptr<DownloadCache>, Error> open(std::string directory,
                                                                 std::int64_t maxBytes);

    // Places the file cached under md5 at destination, a path that does not exist yet (as
    // a hard link, a reflink or a copy), checks its MD5 and marks the entry as just used;
    // true when it is there and good. A bad entry is removed, with a warning on standard
    // error. Anything else that stands in the way leaves the file to be fetched.
    bool get(const std::string& md5, const std::string& destination);

    // get in two steps, so that the check can wait until the file is needed: place puts
    // the entry at destination unchecked (false: nothing placed, fetch it); check then
    // hashes it, removes a bad entry with a warning and the file at destination, and marks
    // a good one as just used.
    bool place(const std::string& md5, const std::string& destination);
    bool check(const std::string& md5, const std::string& destination);

    // Adds source, whose MD5 matched md5, unless an entry holds it already. A failure
    // only costs the entry: it is reported on standard error.
    void put(const std::string& md5, const std::string& source);

    // Removes the entry for md5, if any.
    void remove(const std::string& md5);

    // The end of a run: removes the temporary files that killed runs left behind, then the
    // least recently used entries until the rest fit the size limit. Other runs may be
    // doing the same at once.
    void cleanUp();

private:
    DownloadCache(std::string directory, std::int64_t maxBytes);

    std::string entryPath(const std::string& md5) const;

    std::string directory_;
    std::int64_t maxBytes_;
};

}  // namespace divuruv
