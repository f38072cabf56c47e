#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "building/installer_writer.h"
#include "common/helper_thread.h"

namespace divuruv {

// An installer written ahead, and what writing it printed.
struct InstallerAhead {
    WrittenInstaller installer;
    std::string output;
};

// The customer files that every bundle starts with, made ready in tempDir; nullopt when
// they cannot be (the main flow then meets that failure itself).
using CustomerFilesReady = std::function<std::optional<std::vector<std::string>>()>;

// Installers written on a helper thread while the download pass goes on. The pass offers
// each distribution once its packages are fetched and verified; when the stub is as well
// and the customer files are ready, the helper writes that distribution's installer under
// its temporary name
// (the bundle going to bundlePath as usual) and keeps what bundling printed. The main flow
// takes them in catalogue order where a run without the helper would build them, prints
// that output, and names and records each installer itself. A distribution the helper did
// not write is left to the main flow, which builds it then and meets any failure itself:
// the helper stops at its first failure and reports nothing. Without --debug the helper
// removes each package file once it is in the last bundle that needs it; when a failure
// comes after such a removal, the main flow cannot build that installer again, so the
// helper reports that failure and the main flow ends the run with it, as building the
// installer itself would have.
class InstallersAhead {
public:
    InstallersAhead(std::string stubPath, std::string bundlePath, std::string stem,
                    CustomerFilesReady customerFilesReady);
    ~InstallersAhead();
    InstallersAhead(const InstallersAhead&) = delete;
    InstallersAhead& operator=(const InstallersAhead&) = delete;

    // The download pass's callback: hands the distribution to the helper when it can
    // take it. The first call makes the customer files ready and starts the helper.
    void offer(const std::string& directory);

    // The customer file names when the helper made them ready (the main flow must not
    // write them again while it bundles); empty otherwise.
    const std::vector<std::string>& customerFiles() const { return customerFiles_; }

    // Names, records and reports the distribution's installer, in the main flow: the one
    // written ahead, or else one built now from customerFiles and the directory's packages,
    // meeting any failure as a run without the helper would.
    void finish(const std::string& directory, const std::vector<std::string>& customerFiles);

private:
    struct Request {
        std::string directory;
        std::vector<std::string> names;
        std::map<std::string, std::string> knownMd5;
        std::vector<std::string> doneFiles;  // to remove once the installer is whole
    };

    // One helper thread and what it was asked for and wrote. Two lanes write two
    // distributions' installers at once, each with its own bundle list (listDir).
    struct Lane {
        std::string listDir;
        // Under thread.mutex():
        std::deque<Request> requests;
        std::map<std::string, InstallerAhead> written;
        bool ended = false;

        HelperThread thread;  // last, so that it is stopped before anything above goes
    };

    // Waits for the distribution's installer; nullopt when the main flow must build it.
    std::optional<InstallerAhead> take(const std::string& directory);
    bool startHelper();
    bool startLane(const std::string& listDir);
    void work(Lane& lane);
    std::optional<Request> nextRequest(Lane& lane);

    std::string stubPath_;
    std::string bundlePath_;
    std::string stem_;
    CustomerFilesReady customerFilesReady_;
    std::vector<std::string> customerFiles_;
    // Once running, the lanes are offered every distribution, in catalogue order, in turn.
    enum class State { untried, running, off } state_ = State::untried;
    std::map<std::string, Lane*> laneOf_;
    std::size_t offered_ = 0;

    std::vector<std::unique_ptr<Lane>> lanes_;  // last: their threads stop before the rest goes
};

}  // namespace divuruv
