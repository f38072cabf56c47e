/*
 * Turns the words a user gives for the repository address, the product and the platforms into
 * canonical values, and filters catalogue directories and lines. Product and platform words are
 * matched whole against the two tables after their case is folded to the table's case.
 * verifyPlatform and platOk read the run settings' productId, so it must already hold a canonical
 * release when they run; platOk also checks directories against the settings' platforms list.
 */
#include "repository/selection.h"

#include <arpa/inet.h>

#include <array>
#include <vector>

#include "build_config.h"
#include "common/console.h"
#include "common/quote.h"
#include "common/run_settings.h"
#include "common/url_mask.h"
#include "repository/request_target.h"

namespace divuruv {
namespace {

// verifyProduct's answer when no release lists the word; productSubPath maps it to "".
constexpr const char* unknownProduct = "UNKNOWN";

// One release: its canonical id, every spelling accepted for it (compared with toUpper of the
// input), and its repository sub-path.
struct Release {
    std::string_view productId;
    std::vector<std::string_view> words;  // upper case
    std::string_view subPath;
};

// platOk compares product ids with literal strings, so an id renamed here must be renamed there
// too.
const std::array<Release, 4> releases = {{
    {"ORV11.7RU4", {"RU4", "11.7RU4", "ORV11.7RU4", "ORVL11.7RU4", "KTR1.0"}, "/KTR/1.0"},
    {"ORV11.7RU5", {"RU5", "11.7RU5", "ORV11.7RU5", "ORVL11.7RU5", "KTR1.1"}, "/KTR/1.1"},
    {"ORV11.7RU6", {"RU6", "11.7RU6", "ORV11.7RU6", "ORVL11.7RU6", "KTR1.2"}, "/KTR/1.2"},
    {"ORV11.7RU8", {"RU8", "11.7RU8", "ORV11.7RU8", "ORVL11.7RU8", "KTR1.3"}, "/KTR/1.3"},
}};

// One distribution: its canonical name and the spellings accepted for it, compared with toLower of
// the input.
struct Distribution {
    std::string_view name;
    std::vector<std::string_view> words;  // lower case
    // The releases the distribution is limited to; empty when it has no limit.
    std::vector<std::string_view> releases;
};

// verifyPlatform keeps the last entry whose words hold the input, so a spelling listed under two
// entries would name the later one.
const std::array<Distribution, 15> distributions = {{
    {"amazonlinux2023", {"amazonlinux2023", "amzn2023", "al2023"}, {"ORV11.7RU8"}},
    {"amazonlinux2", {"amazonlinux2", "amzn2", "al2"}, {}},
    {"debian9", {"debian9", "deb9"}, {}},
    {"debian10", {"debian10", "deb10"}, {}},
    {"rhel6", {"rhel6", "el6", "redhat6", "centos6"}, {}},
    {"rhel7", {"rhel7", "el7", "redhat7", "centos7"}, {}},
    {"rhel8", {"rhel8", "el8", "redhat8", "rocky8"}, {}},
    {"rhel9", {"rhel9", "el9", "redhat9", "rocky9"}, {}},
    {"sles12", {"sles12", "sle12", "suse12"}, {}},
    {"sles15", {"sles15", "sle15", "suse15"}, {}},
    {"ubuntu14", {"ubuntu14", "ub14"}, {"ORV11.7RU4", "ORV11.7RU5"}},
    {"ubuntu16", {"ubuntu16", "ub16"}, {}},
    {"ubuntu18", {"ubuntu18", "ub18"}, {}},
    {"ubuntu20", {"ubuntu20", "ub20"}, {}},
    {"ubuntu22", {"ubuntu22", "ub22"}, {}},
}};

// Exact, case-sensitive comparison; callers fold the case first.
bool contains(const std::vector<std::string_view>& list, std::string_view text) {
    for (std::string_view entry : list) {
        if (entry == text) return true;
    }
    return false;
}

// Unicode case mapping as far as it can produce the ASCII words of the tables: ASCII
// letters, plus the four non-ASCII letters whose simple case mapping is an ASCII letter
// (KELVIN SIGN -> k, CAPITAL I WITH DOT ABOVE -> i, DOTLESS I -> I, LONG S -> S). Other
// bytes are kept; they can never match a table word.
std::string changeCase(std::string_view text, bool upper) {
    struct Fold {
        std::string_view from;
        char lower;
        char upper;
    };
    // A zero target means that direction has no mapping, so the sequence is kept as it is.
    static constexpr std::array<Fold, 4> folds = {{
        {"\xE2\x84\xAA", 'k', 0},  // U+212A
        {"\xC4\xB0", 'i', 0},      // U+0130
        {"\xC4\xB1", 0, 'I'},      // U+0131
        {"\xC5\xBF", 0, 'S'},      // U+017F
    }};
    std::string out;
    out.reserve(text.size());
    // A matched sequence becomes one ASCII letter and i skips all its bytes; any other byte of
    // 0x80 or above is copied alone. The output is therefore never longer than the input.
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            bool folded = false;
            for (const Fold& fold : folds) {
                char target = upper ? fold.upper : fold.lower;
                // substr stops at the end of the text, so a sequence cut short there never
                // matches.
                if (target != 0 && text.substr(i, fold.from.size()) == fold.from) {
                    out += target;
                    i += fold.from.size();
                    folded = true;
                    break;
                }
            }
            if (!folded) out += text[i++];
            continue;
        }
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out += c;
        ++i;
    }
    return out;
}

std::string toLower(std::string_view text) { return changeCase(text, false); }
std::string toUpper(std::string_view text) { return changeCase(text, true); }

// inet_pton accepts only a complete literal; 16 bytes holds an IPv6 address, the larger of the
// two.
bool isPlainIpAddress(const std::string& text) {
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 ||
           inet_pton(AF_INET6, text.c_str(), address) == 1;
}

// Each single blank divides, so "rhel8  ub22" gives "rhel8", "" and "ub22", and an empty text
// gives one empty word; verifyPlatform reports such an empty word as an invalid platform.
std::vector<std::string> splitAtBlanks(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    for (;;) {
        size_t blank = text.find(' ', start);
        if (blank == std::string::npos) {
            words.push_back(text.substr(start));
            return words;
        }
        words.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
}

}  // namespace

// A given --repo_url wins over both switches, and devRepo wins over verifyRepo; the error text
// masks the address's password.
std::pair<std::string, Error> verifyRepo(const std::string& repoUrlOption) {
    const RunSettings& settings = runSettings();
    if (!repoUrlOption.empty()) {
        if (IsUrl(repoUrlOption)) return {repoUrlOption, Error()};
        return {"", Error("invalid repository address: " + maskPassword(repoUrlOption))};
    }
    if (settings.devRepo) return {build_config::devRepo, Error()};
    if (settings.verifyRepo) return {build_config::verifyRepo, Error()};
    return {build_config::productionRepo, Error()};
}

bool IsUrl(const std::string& text) {
    auto [target, error] = parseRequestTarget(text);
    if (error) {
        printOperands({error.text()});
        return false;
    }
    // A host must be an IP literal or contain a dot, so a bare single-label name is refused.
    return isPlainIpAddress(target.host) || target.host.find('.') != std::string::npos;
}

// The whole word must be listed: "ktr1.3" becomes "KTR1.3" and gives "ORV11.7RU8", while "ru7"
// gives "UNKNOWN".
std::string verifyProduct(const std::string& product) {
    const std::string word = toUpper(product);
    for (const Release& release : releases) {
        if (contains(release.words, word)) return std::string(release.productId);
    }
    return unknownProduct;
}

std::string productSubPath(const std::string& productId) {
    for (const Release& release : releases) {
        if (release.productId == productId) return std::string(release.subPath);
    }
    return "";
}

// "all" replaces the list, yet later words still add to it: "rhel8 all ub22" gives "all" and
// "ubuntu22". Valid words are kept even when another fails, and each failure overwrites the error,
// so only the last is returned. With productId ORV11.7RU6, "ub14" fails with "for ORV11.7RU6".
std::pair<std::vector<std::string>, Error> verifyPlatform(const std::string& words) {
    const std::string& productId = runSettings().productId;
    std::vector<std::string> platforms;
    Error error;
    for (const std::string& word : splitAtBlanks(words)) {
        const std::string lowered = toLower(word);
        if (lowered == "all") {
            platforms = {"all"};
            continue;
        }
        const Distribution* found = nullptr;
        for (const Distribution& distribution : distributions) {
            if (contains(distribution.words, lowered)) found = &distribution;
        }
        if (found == nullptr) {
            error = Error("Invalid Platform: " + quoteText(word));
        } else if (!found->releases.empty() && !contains(found->releases, productId)) {
            error = Error("Invalid Platform: " + quoteText(word) + " for " + productId);
        } else {
            // Spellings of one distribution collapse: "el8 rocky8" gives one "rhel8".
            platforms = append_unique(std::move(platforms), std::string(found->name));
        }
    }
    return {platforms, error};
}

// The list is returned unchanged when it already holds the text, so entries keep the order they
// first came in.
std::vector<std::string> append_unique(std::vector<std::string> list, const std::string& text) {
    for (const std::string& entry : list) {
        if (entry == text) return list;
    }
    list.push_back(text);
    return list;
}

bool platOk(const std::string& directory) {
    const RunSettings& settings = runSettings();
    const std::string lowered = toLower(directory);
    const std::string& productId = settings.productId;
    // These two bans are the same limits the distribution table sets for ubuntu14 and
    // amazonlinux2023. They compare the lowered directory, while the platform match below compares
    // the directory as given.
    if ((productId == "ORV11.7RU6" || productId == "ORV11.7RU8") && lowered == "ubuntu14") {
        return false;
    }
    if ((productId == "ORV11.7RU4" || productId == "ORV11.7RU5" || productId == "ORV11.7RU6") &&
        lowered == "amazonlinux2023") {
        return false;
    }
    for (const std::string& platform : settings.platforms) {
        // "all" admits any directory that the bans above have not refused.
        if (platform == directory || platform == "all") return true;
    }
    return false;
}

bool skipArch(std::string_view line) {
    // A match anywhere in the line counts, so "ppc64le" is skipped as well.
    for (std::string_view arch : {"ppc64", "arm64", "aarch64"}) {
        if (line.find(arch) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace divuruv
