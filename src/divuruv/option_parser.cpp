/*
 * Parses command-line options against a table of registered options. Each add call writes its
 * default into the caller's variable at once. parse then overwrites those variables as options are
 * met and returns the remaining positional arguments. parseOrExit turns a help request or an error
 * into printed usage and an exit status. Options must be registered before parse is called. Only
 * pointers to the target variables are kept, so each target has to stay alive while parse runs.
 */
#include "divuruv/option_parser.h"

#include <array>
#include <string_view>
#include <utility>

#include "common/console.h"
#include "common/fatal_exit.h"
#include "common/quote.h"
#include "common/run_report.h"

namespace divuruv {
namespace {

// The boolean words a switch accepts after "=".
bool parseBoolWord(std::string_view word, bool& value) {
    // Only these exact spellings count, so "yes", "on" or "TrUe" are refused with a parse error.
    static constexpr std::array<std::string_view, 6> onWords = {"1",    "t",    "T",
                                                                "TRUE", "true", "True"};
    static constexpr std::array<std::string_view, 6> offWords = {"0",     "f",     "F",
                                                                 "FALSE", "false", "False"};
    for (std::string_view on : onWords) {
        if (word == on) {
            value = true;
            return true;
        }
    }
    for (std::string_view off : offWords) {
        if (word == off) {
            value = false;
            return true;
        }
    }
    return false;
}

ParseResult failure(std::string complaint) {
    ParseResult result;
    result.status = ParseStatus::error;
    result.complaint = std::move(complaint);
    return result;
}

}  // namespace

// The switch reads false from registration until parse meets it, whatever the variable held
// before.
void OptionParser::addSwitch(std::string name, bool* target, std::string description) {
    *target = false;
    options_.push_back({std::move(name), true, target, nullptr, std::move(description)});
}

void OptionParser::addText(std::string name, std::string* target, std::string defaultValue,
                           std::string description) {
    *target = std::move(defaultValue);
    options_.push_back({std::move(name), false, nullptr, target, std::move(description)});
}

// Linear search in registration order; if a name is registered twice, the first registration wins.
const OptionParser::Option* OptionParser::find(const std::string& name) const {
    for (const Option& option : options_) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

ParseResult OptionParser::parse(const std::vector<std::string>& arguments) const {
    size_t next = 0;
    while (next < arguments.size()) {
        const std::string& argument = arguments[next];
        // A lone "-", an empty word or any word without a leading dash ends option parsing, and
        // that word becomes the first positional argument.
        if (argument.size() < 2 || argument[0] != '-') break;
        size_t dashes = 1;
        if (argument[1] == '-') {
            dashes = 2;
            // "--" itself is consumed, so everything after it is positional even if it starts with
            // a dash.
            if (argument.size() == 2) {
                ++next;
                break;
            }
        }
        std::string name = argument.substr(dashes);
        // Refuses "---x" and "-=x": after the one or two dashes the name may not begin with '-' or
        // '='.
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return failure("bad flag syntax: " + argument);
        }
        ++next;

        bool hasValue = false;
        std::string value;
        // A leading "=" was refused above, so the name is never empty here.
        if (size_t equals = name.find('=', 1); equals != std::string::npos) {
            // Splits at the first '=': "-product=a=b" gives name "product" and value "a=b".
            // "-outdir=" gives an empty value that still counts as given.
            value = name.substr(equals + 1);
            name.resize(equals);
            hasValue = true;
        }

        const Option* option = find(name);
        if (option == nullptr) {
            // help and h act as built-ins only while no option of that name is registered. They
            // end parsing at once, and options already read stay set.
            if (name == "help" || name == "h") return {ParseStatus::help, "", {}};
            return failure("flag provided but not defined: -" + name);
        }

        if (option->isSwitch) {
            bool on = true;
            // A bare switch means true, and "-verbose=false" sets false. A switch never takes the
            // next argument, so in "-verbose false" the word "false" ends parsing as a positional
            // argument.
            if (hasValue && !parseBoolWord(value, on)) {
                return failure("invalid boolean value " + quoteText(value) + " for -" + name +
                               ": parse error");
            }
            *option->switchTarget = on;
            continue;
        }
        // A text option takes the next argument when no "=" value was attached, even
        // when that argument looks like an option.
        if (!hasValue && next < arguments.size()) {
            value = arguments[next++];
            hasValue = true;
        }
        // Reached only when a text option is the last argument, as in {"-outdir"}.
        if (!hasValue) return failure("flag needs an argument: -" + name);
        *option->textTarget = value;
    }

    ParseResult result;
    // Example: {"-platform", "rhel7", "-verbose", "dl", "x"} sets platform to "rhel7" and verbose
    // to true, stops at "dl", and returns {"dl", "x"}.
    result.positional.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next),
                             arguments.end());
    return result;
}

std::vector<std::string> parseOrExit(const OptionParser& parser,
                                     const std::vector<std::string>& arguments, void (*usage)()) {
    ParseResult result = parser.parse(arguments);
    switch (result.status) {
        case ParseStatus::ok:
            return std::move(result.positional);
        case ParseStatus::help:
            usage();
            endProcess(0);
        // The complaint goes through reportError and then to standard error, the usage text
        // follows on standard output, and the exit status is 2.
        case ParseStatus::error:
            reportError(result.complaint);
            printToStderr(result.complaint + "\n");
            usage();
            endProcess(2);
    }
    // Reached only for a status outside the three enumerators.
    endProcess(2);
}

}  // namespace divuruv
