#pragma once

#include <string>
#include <vector>

namespace divuruv {

// How a parse ended: options read (positional arguments follow), a help request, or an
// error whose one-line complaint is in ParseResult::complaint.
enum class ParseStatus { ok, help, error };

struct ParseResult {
    ParseStatus status = ParseStatus::ok;
    std::string complaint;
    std::vector<std::string> positional;
};

// A command-line option parser with one or two leading dashes, "name=value" or
// "name value" for text options, bare or "name=<boolean word>" switches, stopping at the
// first argument that is not an option or after "--".
class OptionParser {
public:
    void addSwitch(std::string name, bool* target, std::string description);
    void addText(std::string name, std::string* target, std::string defaultValue,
                 std::string description);

    // Sets the registered targets; never exits.
    ParseResult parse(const std::vector<std::string>& arguments) const;

private:
    struct Option {
        std::string name;
        bool isSwitch = false;
        bool* switchTarget = nullptr;
        std::string* textTarget = nullptr;
        std::string description;
    };

    const Option* find(const std::string& name) const;

    std::vector<Option> options_;
};

// Parses, and on a help request or an error ends the process as a command-line tool does:
// help prints the usage text and exits 0; an error prints its complaint on standard error,
// the usage text on standard output, and exits 2. Returns the positional arguments.
std::vector<std::string> parseOrExit(const OptionParser& parser,
                                     const std::vector<std::string>& arguments, void (*usage)());

}  // namespace divuruv
