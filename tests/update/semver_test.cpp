#include <gtest/gtest.h>

#include "update/semver.hpp"

namespace wyvern::update {
namespace {

TEST(SemanticVersion, AcceptsTheGrammar) {
    struct Case {
        const char* text;
        std::uint64_t major, minor, patch;
        const char* pre;
        const char* build;
    };
    const Case cases[] = {
        {"0.2.3", 0, 2, 3, "", ""},
        {"0.10.0", 0, 10, 0, "", ""},
        {"18446744073709551615.0.1", 18446744073709551615ull, 0, 1, "", ""},
        {"1.0.0-rc.1", 1, 0, 0, "rc.1", ""},
        {"1.0.0-0.3.7-x", 1, 0, 0, "0.3.7-x", ""},
        {"1.0.0+build.007", 1, 0, 0, "", "build.007"},
        {"1.0.0-alpha+001", 1, 0, 0, "alpha", "001"},
        {"1.0.0--", 1, 0, 0, "-", ""},
    };
    for (const auto& c : cases) {
        auto v = parse_semantic_version(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().one_line();
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre_release, c.pre) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
    }
}

TEST(SemanticVersion, RejectsEverythingElse) {
    for (const char* text : {"", "v1.2.3", " 1.2.3", "1.2.3 ", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03",
                             "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-01", "1.2.3+a_b", "1.2.3-é", "a.b.c",
                             "18446744073709551616.0.0", "1..3", "-1.2.3", "+1.2.3"}) {
        auto v = parse_semantic_version(text);
        EXPECT_FALSE(v) << '"' << text << '"';
        if (!v) {
            EXPECT_TRUE(v.error().message().starts_with("Versión semántica inválida")) << text;
        }
    }
}

TEST(SemanticVersion, ComparesNumbersNotTexts) {
    auto older = *parse_semantic_version("0.2.3");
    EXPECT_TRUE(compare_core(*parse_semantic_version("0.10.0"), older) > 0);
    EXPECT_TRUE(compare_core(*parse_semantic_version("0.2.10"), older) > 0);
    EXPECT_TRUE(compare_core(*parse_semantic_version("1.0.0"), older) > 0);
    EXPECT_TRUE(compare_core(*parse_semantic_version("0.2.3"), older) == 0);
    EXPECT_TRUE(compare_core(*parse_semantic_version("0.1.99"), older) < 0);
    EXPECT_EQ(parse_semantic_version("0.10.0")->core_text(), "0.10.0");
}

}  // namespace
}  // namespace wyvern::update
