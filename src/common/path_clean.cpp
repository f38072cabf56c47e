/*
 * Text-only path helpers: cleanPath splits on slashes into a stack of elements and rejoins them,
 * and baseName takes what follows the last slash.
 */
#include "common/path_clean.h"

#include <vector>

namespace divuruv {

std::string cleanPath(std::string_view path) {
    const bool rooted = !path.empty() && path.front() == '/';
    std::vector<std::string_view> elements;
    size_t pos = 0;
    // The loop runs while pos is at most the size, so the text after the last slash is taken too.
    // For example, "a//b/../c/" yields a, then b, pops b for "..", then c, giving "a/c".
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view element = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            if (!elements.empty() && elements.back() != "..") {
                elements.pop_back();
            } else if (!rooted) {
                elements.push_back(element);
            }
            continue;
        }
        elements.push_back(element);
    }
    std::string cleaned = rooted ? "/" : "";
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) cleaned += '/';
        cleaned += elements[i];
    }
    return cleaned.empty() ? "." : cleaned;
}

std::string baseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    // A trailing slash gives an empty name: "a/b/" yields "".
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace divuruv
