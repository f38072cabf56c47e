/*
 * OptionParser binds each named switch or text option to a caller's variable, sets its default
 * when it is registered, and parse fills the variables from the arguments. The ParseResult carries
 * a status of ok, error or help, the positional arguments, and a one-line complaint when the
 * status is error. Options take one or two dashes; text values come after "=" or as the next
 * argument. Because the parser keeps pointers into Values, Values must outlive it.
 */
#include "divuruv/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace divuruv {
namespace {

struct Values {
    bool verbose = false;
    // quiet starts true so RegistersDefaults can show that registering a switch resets it to
    // false.
    bool quiet = true;
    std::string product;
    std::string platform;
};

OptionParser makeParser(Values& values) {
    OptionParser parser;
    parser.addSwitch("verbose", &values.verbose, "");
    parser.addSwitch("quiet", &values.quiet, "");
    // The default is written into product at registration, before parse is called.
    parser.addText("product", &values.product, "ORV11.7RU8", "");
    parser.addText("platform", &values.platform, "", "");
    return parser;
}

using Args = std::vector<std::string>;

TEST(OptionParser, RegistersDefaults) {
    Values values;
    OptionParser parser = makeParser(values);
    EXPECT_FALSE(values.quiet);
    EXPECT_EQ(values.product, "ORV11.7RU8");
    ParseResult result = parser.parse({});
    EXPECT_EQ(result.status, ParseStatus::ok);
    EXPECT_TRUE(result.positional.empty());
}

TEST(OptionParser, AcceptsEveryOptionForm) {
    struct Case {
        Args args;
        bool verbose;
        std::string product;
        std::string platform;
        Args positional;
    };
    // "--platform=a=b" splits at the first "=" only, and an empty string ends option parsing like
    // any other non-option.
    const Case cases[] = {
        {{"-verbose", "ls"}, true, "ORV11.7RU8", "", {"ls"}},
        {{"--verbose", "--platform", "rhel7 rhel8", "dl"},
         true,
         "ORV11.7RU8",
         "rhel7 rhel8",
         {"dl"}},
        {{"-platform=el7", "--product=ru5"}, false, "ru5", "el7", {}},
        {{"--platform=a=b"}, false, "ORV11.7RU8", "a=b", {}},
        {{"--platform="}, false, "ORV11.7RU8", "", {}},
        // A text option takes the next argument even when it looks like an option.
        {{"--platform", "--verbose", "ls"}, false, "ORV11.7RU8", "--verbose", {"ls"}},
        // A later value replaces an earlier one.
        {{"--product", "ru4", "-product", "ru6"}, false, "ru6", "", {}},
        // A switch never takes the next argument.
        {{"--verbose", "false", "x"}, true, "ORV11.7RU8", "", {"false", "x"}},
        // Parsing stops at the first non-option, at a lone "-", and after "--".
        {{"ls", "--verbose"}, false, "ORV11.7RU8", "", {"ls", "--verbose"}},
        {{"-", "--verbose"}, false, "ORV11.7RU8", "", {"-", "--verbose"}},
        {{"--", "--verbose", "ls"}, false, "ORV11.7RU8", "", {"--verbose", "ls"}},
        {{"--verbose", "--", "--"}, true, "ORV11.7RU8", "", {"--"}},
        {{"", "--verbose"}, false, "ORV11.7RU8", "", {"", "--verbose"}},
    };
    for (const Case& c : cases) {
        Values values;
        OptionParser parser = makeParser(values);
        ParseResult result = parser.parse(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(result.status, ParseStatus::ok);
        EXPECT_EQ(values.verbose, c.verbose);
        EXPECT_EQ(values.product, c.product);
        EXPECT_EQ(values.platform, c.platform);
        EXPECT_EQ(result.positional, c.positional);
    }
}

TEST(OptionParser, SwitchTakesBooleanWordsAfterEquals) {
    for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
        Values values;
        ASSERT_EQ(makeParser(values).parse({std::string("--verbose=") + word}).status,
                  ParseStatus::ok);
        EXPECT_TRUE(values.verbose) << word;
    }
    for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
        Values values;
        // Setting verbose first means the false word is seen to clear it.
        ASSERT_EQ(makeParser(values).parse({"--verbose", std::string("-verbose=") + word}).status,
                  ParseStatus::ok);
        EXPECT_FALSE(values.verbose) << word;
    }
}

TEST(OptionParser, ComplainsInOneLine) {
    struct Case {
        Args args;
        std::string complaint;
    };
    // The name in a complaint always has a single dash, whatever dashes were given, and names are
    // case-sensitive. Three dashes, or an empty name before "=", is bad syntax. Inside a quoted
    // value, a quote is escaped with a backslash, and "%s" is passed through as plain text.
    const Case cases[] = {
        {{"--bogus"}, "flag provided but not defined: -bogus"},
        {{"-bogus=1", "ls"}, "flag provided but not defined: -bogus"},
        {{"--Platform", "x"}, "flag provided but not defined: -Platform"},
        {{"--a%sb"}, "flag provided but not defined: -a%sb"},
        {{"--platform"}, "flag needs an argument: -platform"},
        {{"--verbose", "-product"}, "flag needs an argument: -product"},
        {{"---x"}, "bad flag syntax: ---x"},
        {{"-=x"}, "bad flag syntax: -=x"},
        {{"--=x"}, "bad flag syntax: --=x"},
        {{"---"}, "bad flag syntax: ---"},
        {{"--verbose=yes"}, "invalid boolean value \"yes\" for -verbose: parse error"},
        {{"--quiet="}, "invalid boolean value \"\" for -quiet: parse error"},
        {{"-verbose=a\"b"}, "invalid boolean value \"a\\\"b\" for -verbose: parse error"},
        // The first bad argument is the one reported.
        {{"--bogus", "--platform"}, "flag provided but not defined: -bogus"},
    };
    for (const Case& c : cases) {
        Values values;
        ParseResult result = makeParser(values).parse(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(result.status, ParseStatus::error);
        EXPECT_EQ(result.complaint, c.complaint);
    }
}

TEST(OptionParser, RecognisesHelpRequests) {
    // "--help=no" still asks for help. In the last set, help is reported even though an unknown
    // option follows, so the help request is met before "--bogus" is judged.
    for (const Args& args : {Args{"-h"}, Args{"-help"}, Args{"--h"}, Args{"--help"},
                             Args{"--help=no"}, Args{"--verbose", "-h", "--bogus"}}) {
        Values values;
        EXPECT_EQ(makeParser(values).parse(args).status, ParseStatus::help)
            << ::testing::PrintToString(args);
    }
    // After the first positional argument a help word is just an argument.
    Values values;
    // Parsing stops at "ls", so "-h" becomes a positional argument.
    EXPECT_EQ(makeParser(values).parse({"ls", "-h"}).status, ParseStatus::ok);
}

}  // namespace
}  // namespace divuruv
