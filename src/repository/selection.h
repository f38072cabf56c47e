#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace divuruv {

// Chooses the repository base address from --repo_url and the two repository switches.
std::pair<std::string, Error> verifyRepo(const std::string& repoUrlOption);

// Whether the text is an acceptable repository address; prints the parser's complaint
// when it does not parse at all.
bool IsUrl(const std::string& text);

// The canonical release identifier for a --product value, or "UNKNOWN".
std::string verifyProduct(const std::string& product);

// The repository sub-path of a canonical release identifier ("/KTR/1.3"), or "".
std::string productSubPath(const std::string& productId);

// Canonical distribution names for a text of blank-divided words, and the last error.
std::pair<std::vector<std::string>, Error> verifyPlatform(const std::string& words);

std::vector<std::string> append_unique(std::vector<std::string> list, const std::string& text);

// Whether a catalogue directory is selected and allowed for the release.
bool platOk(const std::string& directory);

// Whether a catalogue or checksum line names an architecture the installers do not serve.
bool skipArch(std::string_view line);

}  // namespace divuruv
