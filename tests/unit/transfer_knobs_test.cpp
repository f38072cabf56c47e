#include "repository/transfer_knobs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace divuruv {
namespace {

EnvironmentLookup lookupIn(const std::map<std::string, std::string>& variables) {
    return [&variables](const char* name) -> const char* {
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
}

std::pair<TransferSettings, Error> readFrom(const std::map<std::string, std::string>& variables) {
    return readTransferSettings(lookupIn(variables));
}

TEST(TransferKnobs, DefaultsWhenUnset) {
    auto [settings, error] = readFrom({});
    EXPECT_FALSE(error);
    EXPECT_EQ(settings.parallel, 4);
    EXPECT_EQ(settings.retries, 3);
    EXPECT_EQ(settings.stallSeconds, 30);
    EXPECT_EQ(settings.connectSeconds, 30);
    EXPECT_EQ(settings.retryBaseMs, 1000);
}

TEST(TransferKnobs, WholeNumbersWithinTheirRanges) {
    auto [settings, error] = readFrom({{"DIVURUV_PARALLEL", "16"},
                                       {"DIVURUV_RETRIES", "0"},
                                       {"DIVURUV_STALL_SECONDS", "1"},
                                       {"DIVURUV_CONNECT_SECONDS", "3600"},
                                       {"DIVURUV_RETRY_BASE_MS", "007"}});
    EXPECT_FALSE(error);
    EXPECT_EQ(settings.parallel, 16);
    EXPECT_EQ(settings.retries, 0);
    EXPECT_EQ(settings.stallSeconds, 1);
    EXPECT_EQ(settings.connectSeconds, 3600);
    EXPECT_EQ(settings.retryBaseMs, 7);
}

TEST(TransferKnobs, AnythingElseNamesTheVariable) {
    struct Case {
        const char* name;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"DIVURUV_PARALLEL", "0", R"(DIVURUV_PARALLEL="0" is not a whole number from 1 to 16)"},
        {"DIVURUV_PARALLEL", "17", R"(DIVURUV_PARALLEL="17" is not a whole number from 1 to 16)"},
        {"DIVURUV_RETRIES", "11", R"(DIVURUV_RETRIES="11" is not a whole number from 0 to 10)"},
        {"DIVURUV_RETRIES", "+1", R"(DIVURUV_RETRIES="+1" is not a whole number from 0 to 10)"},
        {"DIVURUV_RETRIES", "", R"(DIVURUV_RETRIES="" is not a whole number from 0 to 10)"},
        {"DIVURUV_STALL_SECONDS", "3601",
         R"(DIVURUV_STALL_SECONDS="3601" is not a whole number from 1 to 3600)"},
        {"DIVURUV_CONNECT_SECONDS", "1e3",
         R"(DIVURUV_CONNECT_SECONDS="1e3" is not a whole number from 1 to 3600)"},
        {"DIVURUV_RETRY_BASE_MS", "18446744073709551617",
         R"(DIVURUV_RETRY_BASE_MS="18446744073709551617" is not a whole number from 0 to 60000)"},
        {"DIVURUV_RETRY_BASE_MS", "5\n",
         R"(DIVURUV_RETRY_BASE_MS="5\n" is not a whole number from 0 to 60000)"},
    };
    for (const Case& c : cases) {
        auto [settings, error] = readFrom({{c.name, c.value}});
        EXPECT_EQ(error.text(), c.error) << c.name << "=" << c.value;
    }
}

TEST(CacheKnobs, ValuesAndTheirErrors) {
    struct Case {
        std::map<std::string, std::string> variables;
        const char* directory;
        int maxMib;
        const char* error;
    };
    const Case cases[] = {
        {{}, "", 10240, ""},
        {{{"DIVURUV_CACHE_DIR", "/c"}, {"DIVURUV_CACHE_MAX_MIB", "1073741824"}}, "/c", 1 << 30, ""},
        {{{"DIVURUV_CACHE_MAX_MIB", "01"}}, "", 1, ""},
        {{{"DIVURUV_CACHE_DIR", ""}}, "", 0, R"(DIVURUV_CACHE_DIR="" is not an absolute path)"},
        {{{"DIVURUV_CACHE_DIR", "~/c"}},
         "",
         0,
         R"(DIVURUV_CACHE_DIR="~/c" is not an absolute path)"},
        {{{"DIVURUV_CACHE_MAX_MIB", "0"}},
         "",
         0,
         R"(DIVURUV_CACHE_MAX_MIB="0" is not a whole number from 1 to 1073741824)"},
        {{{"DIVURUV_CACHE_MAX_MIB", "1073741825"}},
         "",
         0,
         R"(DIVURUV_CACHE_MAX_MIB="1073741825" is not a whole number from 1 to 1073741824)"},
        {{{"DIVURUV_CACHE_MAX_MIB", "1.5"}},
         "",
         0,
         R"(DIVURUV_CACHE_MAX_MIB="1.5" is not a whole number from 1 to 1073741824)"},
        {{{"DIVURUV_CACHE_MAX_MIB", ""}},
         "",
         0,
         R"(DIVURUV_CACHE_MAX_MIB="" is not a whole number from 1 to 1073741824)"},
    };
    for (const Case& c : cases) {
        auto [settings, error] = readCacheSettings(lookupIn(c.variables));
        EXPECT_EQ(error.text(), c.error);
        if (!error) {
            EXPECT_EQ(settings.directory, c.directory);
            EXPECT_EQ(settings.maxMib, c.maxMib);
        }
    }
}

}  // namespace
}  // namespace divuruv
