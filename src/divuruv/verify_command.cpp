/*
 * Maps the command word given on the command line to its canonical name and mode. It then adjusts
 * the shared run settings for commands that need less than the default. repackage and extract also
 * check their single installer argument, and extract switches the temporary-directory pattern.
 * list and download refuse any extra argument. The result carries the name, mode and the first
 * error found.
 */
#include "divuruv/verify_command.h"

#include <array>
#include <string_view>

#include "inspection/installer_check.h"

namespace divuruv {
namespace {

struct CommandWord {
    std::string_view word;
    std::string_view name;
    CommandMode mode;
};

// Each command has a short and a long word, and download also answers to "um" and "unmanaged". All
// twelve words are distinct, so at most one entry matches.
constexpr std::array<CommandWord, 12> commandWords = {{
    {"ls", "list", CommandMode::list},
    {"list", "list", CommandMode::list},
    {"dl", "download", CommandMode::download},
    {"download", "download", CommandMode::download},
    {"um", "download", CommandMode::download},
    {"unmanaged", "download", CommandMode::download},
    {"rp", "repackage", CommandMode::repackage},
    {"repackage", "repackage", CommandMode::repackage},
    {"ex", "extract", CommandMode::extract},
    {"extract", "extract", CommandMode::extract},
    {"vf", "verify", CommandMode::verify},
    {"verify", "verify", CommandMode::verify},
}};

}  // namespace

CommandChoice verifyCommand(const std::string& word, const std::string& installerArgument) {
    CommandChoice choice;
    const CommandWord* known = nullptr;
    for (const CommandWord& entry : commandWords) {
        if (entry.word == word) known = &entry;
    }
    // An unknown word leaves mode at its default, list. If an installer argument was also given,
    // the last branch replaces this complaint with the extra-argument one.
    if (known == nullptr) {
        choice.error = Error("Invalid command: " + word + "\nRun -help to see usage");
    } else {
        choice.name = known->name;
        choice.mode = known->mode;
    }

    if (choice.mode == CommandMode::repackage || choice.mode == CommandMode::extract) {
        RunSettings& settings = runSettings();
        if (choice.mode == CommandMode::extract) {
            settings.needRepo = false;
            settings.needProduct = false;
            settings.needPlatform = false;
            // extract needs no repository, product or platform, and its temporary directory is
            // named with this prefix.
            settings.tempPattern = "ext";
        }
        auto [path, error] = verifyLinuxInstaller(installerArgument);
        // The path is stored even when the check fails. On failure the name is cleared while the
        // mode stays repackage or extract.
        settings.installerPath = path;
        if (error) {
            choice.name.clear();
            choice.error = error;
        }
        return choice;
    }

    if (choice.mode == CommandMode::verify) {
        // Its operands are checked one by one later; it needs nothing else.
        RunSettings& settings = runSettings();
        settings.needRepo = false;
        settings.needProduct = false;
        settings.needPlatform = false;
        return choice;
    }

    // list and download take no argument, so any non-empty second word is an error.
    if (!installerArgument.empty()) {
        choice.error =
            Error("Only one command allowed. Unknown command argument: " + installerArgument +
                  "\nRun -help to see usage");
    }
    return choice;
}

}  // namespace divuruv
