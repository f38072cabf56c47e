#pragma once

#include <string>

#include "common/error.h"

namespace divuruv {

// A file that only ever appears under its final name complete. Writers fill tempPath()
// (a hidden ".<name>.partial" beside the final path, so the rename stays on one file
// system); commit() renames it onto the final path, replacing what is there. Without a
// commit the destructor removes the temporary file.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& tempPath() const { return tempPath_; }

    Error commit();

private:
    std::string path_;
    std::string tempPath_;
    bool committed_ = false;
};

// Removes the temporary file of an AtomicFile that is still being written, if any: run by
// clean-up, so that an interrupted run leaves no ".partial" file behind.
void removeUncommittedFile();

}  // namespace divuruv
