#pragma once

#include <string>

#include "common/error.h"
#include "common/fd_io.h"

namespace divuruv {

// A file that only ever appears under its final name complete. The constructor creates a
// new hidden ".<name>.<random>.partial" beside the final path (exclusively, so two runs
// never share one; beside it, so the rename stays on one file system) and keeps it open;
// writers fill fd() or tempPath(). commit() flushes it to disk, renames it onto the final
// path, replacing what is there, and flushes the directory. Without a commit the
// destructor removes the temporary file.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& tempPath() const { return tempPath_; }
    int fd() const { return file_.get(); }
    // Why the temporary file could not be created, if it could not.
    const Error& error() const { return error_; }

    Error commit() { return commitAs(path_); }
    // Commits under another final name in the same directory, for a name settled only
    // once the contents are written.
    Error commitAs(const std::string& finalPath);

private:
    std::string path_;
    std::string tempPath_;
    UniqueFd file_;
    Error error_;
    bool committed_ = false;
};

// Flushes a directory's entries to disk (after a rename into it). Not reported.
void syncDirectoryOf(const std::string& path);

// Removes the temporary files of every AtomicFile not committed yet: run by clean-up, so
// that an interrupted run leaves no ".partial" file behind.
void removeUncommittedFile();

}  // namespace divuruv
