#include "repository/request_target.h"

#include <optional>

#include "common/quote.h"
#include "common/url_mask.h"

namespace divuruv {
namespace {

enum class Component { path, host, zone, userinfo };

// A reason text, or nothing when the piece is acceptable.
using Complaint = std::optional<std::string>;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether an ASCII byte may stand unescaped in a host name (a port and IPv6 brackets are
// part of the host here).
bool allowedInHost(unsigned char c) {
    if (isAlnum(c)) return true;
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
        case '[':
        case ']':
        case '<':
        case '>':
        case '"':
        case '-':
        case '_':
        case '.':
        case '~':
            return true;
        default:
            return false;
    }
}

Complaint escapeComplaint(std::string_view escape) {
    return "invalid URL escape " + quoteText(escape);
}

// Checks the %-escapes of one component and decodes them into out. A host may escape
// only non-ASCII bytes (and "%25", the zone separator).
Complaint unescape(std::string_view text, Component component, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return escapeComplaint(text.substr(i, 3));
            }
            std::string_view escape = text.substr(i, 3);
            const auto value =
                static_cast<unsigned char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            if (component == Component::host && value < 0x80 && escape != "%25") {
                return escapeComplaint(escape);
            }
            if (component == Component::zone && escape != "%25" && value != ' ' &&
                (value >= 0x80 || !allowedInHost(value))) {
                return escapeComplaint(escape);
            }
            out += static_cast<char>(value);
            i += 3;
            continue;
        }
        if ((component == Component::host || component == Component::zone) && c < 0x80 &&
            !allowedInHost(c)) {
            return "invalid character " + quoteText(text.substr(i, 1)) + " in host name";
        }
        out += text[i];
        ++i;
    }
    return std::nullopt;
}

bool validOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    for (char c : port.substr(1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

Complaint parseHost(std::string_view host, std::string& out) {
    if (!host.empty() && host[0] == '[') {
        size_t close = host.rfind(']');
        if (close == std::string_view::npos) return "missing ']' in host";
        std::string_view port = host.substr(close + 1);
        if (!validOptionalPort(port)) {
            return "invalid port " + quoteText(port) + " after host";
        }
        size_t zone = host.substr(0, close).find("%25");
        if (zone != std::string_view::npos) {
            std::string address, zoneText, rest;
            if (auto complaint = unescape(host.substr(0, zone), Component::host, address)) {
                return complaint;
            }
            if (auto complaint =
                    unescape(host.substr(zone, close - zone), Component::zone, zoneText)) {
                return complaint;
            }
            if (auto complaint = unescape(host.substr(close), Component::host, rest)) {
                return complaint;
            }
            out = address + zoneText + rest;
            return std::nullopt;
        }
    } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        std::string_view port = host.substr(colon);
        if (!validOptionalPort(port)) {
            return "invalid port " + quoteText(port) + " after host";
        }
    }
    return unescape(host, Component::host, out);
}

bool validUserinfo(std::string_view userinfo) {
    for (char ch : userinfo) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAlnum(c)) continue;
        switch (c) {
            case '-':
            case '.':
            case '_':
            case ':':
            case '~':
            case '!':
            case '$':
            case '&':
            case '\'':
            case '(':
            case ')':
            case '*':
            case '+':
            case ',':
            case ';':
            case '=':
            case '%':
            case '@':
                continue;
            default:
                return false;
        }
    }
    return true;
}

// "[userinfo@]host[:port]"; the host is checked first, then the user part.
Complaint parseAuthority(std::string_view authority, std::string& host) {
    size_t at = authority.rfind('@');
    std::string_view hostPart = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (auto complaint = parseHost(hostPart, host)) return complaint;
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view userinfo = authority.substr(0, at);
    if (!validUserinfo(userinfo)) return "net/url: invalid userinfo";
    // User name and password are unescaped apart, so an escape cut short by the ":"
    // between them is reported as it stands in its own part.
    std::string decoded;
    const size_t colon = userinfo.find(':');
    if (colon != std::string_view::npos) {
        if (auto complaint = unescape(userinfo.substr(0, colon), Component::userinfo, decoded)) {
            return complaint;
        }
        userinfo = userinfo.substr(colon + 1);
        // A complaint about the password must not show a piece of it.
        if (unescape(userinfo, Component::userinfo, decoded)) return escapeComplaint("***");
        return std::nullopt;
    }
    return unescape(userinfo, Component::userinfo, decoded);
}

// Splits off "scheme:"; a text that cannot start a scheme has none.
Complaint splitScheme(std::string_view text, std::string& scheme, std::string_view& rest) {
    rest = text;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            if (i == 0) return std::nullopt;
            continue;
        }
        if (c == ':') {
            if (i == 0) return "missing protocol scheme";
            scheme.assign(text.substr(0, i));
            for (char& s : scheme) {
                if (s >= 'A' && s <= 'Z') s = static_cast<char>(s - 'A' + 'a');
            }
            rest = text.substr(i + 1);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

Complaint parse(std::string_view text, RequestTarget& target) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return "net/url: invalid control character in URL";
        }
    }
    if (text.empty()) return "empty url";
    if (text == "*") {
        target.path.assign(1, '*');  // assigning the literal trips g++ 12's -Wrestrict
        return std::nullopt;
    }

    std::string_view rest;
    if (auto complaint = splitScheme(text, target.scheme, rest)) return complaint;

    // The query is not looked at; a lone trailing "?" only marks an empty one.
    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        rest = rest.substr(0, question);
    }

    if (rest.empty() || rest[0] != '/') {
        // "scheme:opaque" has neither host nor path.
        if (!target.scheme.empty()) return std::nullopt;
        return "invalid URI for request";
    }

    if (!target.scheme.empty() && rest.substr(0, 2) == "//") {
        std::string_view authority = rest.substr(2);
        rest = std::string_view();
        if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
            rest = authority.substr(slash);
            authority = authority.substr(0, slash);
        }
        if (auto complaint = parseAuthority(authority, target.host)) return complaint;
    }
    return unescape(rest, Component::path, target.path);
}

}  // namespace

std::pair<RequestTarget, Error> parseRequestTarget(std::string_view text) {
    RequestTarget target;
    if (Complaint complaint = parse(text, target)) {
        // A "/" or "?" in a password ends the part the host is read from early, so the
        // complaint could quote a piece of the password. It comes from the address as
        // shown instead; where that has no fault, the fault is in the user information.
        if (auto password = findPassword(text);
            password && text.substr(password->start, password->length).find_first_of("/?") !=
                            std::string_view::npos) {
            RequestTarget ignored;
            complaint = parse(maskPassword(text), ignored);
            if (!complaint) complaint = "net/url: invalid userinfo";
        }
        return {RequestTarget(),
                Error("parse " + quoteText(maskPassword(text)) + ": " + *complaint)};
    }
    return {target, Error()};
}

}  // namespace divuruv
