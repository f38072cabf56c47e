#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "common/fd_io.h"
#include "common/path_clean.h"

namespace divuruv {

// The cleaned form of a name that is meant to lie below some directory, or nothing
// when the name is absolute or its ".." elements climb above that directory.
std::optional<std::string> pathBelow(std::string_view name);

// Whether one of the directories between directory and its cleaned relative path (the
// last element excluded) is a symbolic link, so that using the path would leave the
// directory's own tree.
bool passesThroughSymlink(const std::string& directory, const std::string& relative);

// Creates or truncates path for writing without ever following a symbolic link at the
// name itself: such a link is replaced by a new file. Returns the descriptor and the
// error "open <path>: <reason>"; the reason's errno goes to failure when one is given.
std::pair<UniqueFd, Error> createReplacing(const std::string& path, unsigned mode,
                                           int* failure = nullptr);

}  // namespace divuruv
