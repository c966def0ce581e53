#include "files/url.hpp"

#include <gtest/gtest.h>

#include "platform/config.hpp"

namespace wyvern::files {
namespace {

constexpr const char* kNotPlain = "Se requiere una URL HTTPS sin credenciales";

TEST(UrlTest, HttpsRuleAcceptsPlainHttpsUrls) {
    struct Case {
        std::string input;
        std::string text;
        std::string host;
        std::optional<std::uint16_t> port;
        std::string path;
        std::optional<std::string> query;
    };
    const Case cases[] = {
        {"https://example.com/a?b=c", "https://example.com/a?b=c", "example.com", {}, "/a", "b=c"},
        {"HTTPS://EXAMPLE.COM/Mods/A.jar", "https://example.com/Mods/A.jar", "example.com", {}, "/Mods/A.jar", {}},
        {" \t https://example.com/x\n ", "https://example.com/x", "example.com", {}, "/x", {}},
        {"https://exa\tmp\nle.com/x", "https://example.com/x", "example.com", {}, "/x", {}},
        {"https://example.com:443/x", "https://example.com/x", "example.com", {}, "/x", {}},
        {"https://example.com:8443/x", "https://example.com:8443/x", "example.com", 8443, "/x", {}},
        {"https://@example.com/x", "https://example.com/x", "example.com", {}, "/x", {}},
        {"https:example.com/x", "https://example.com/x", "example.com", {}, "/x", {}},
        {"https://127.0.0.1:9/a b", "https://127.0.0.1:9/a%20b", "127.0.0.1", 9, "/a%20b", {}},
    };
    for (const auto& c : cases) {
        auto url = check_https_url(c.input);
        ASSERT_TRUE(url) << c.input << ": " << url.error().one_line();
        EXPECT_EQ(url->text(), c.text) << c.input;
        EXPECT_EQ(url->scheme(), "https") << c.input;
        EXPECT_EQ(url->host(), c.host) << c.input;
        EXPECT_EQ(url->port(), c.port) << c.input;
        EXPECT_EQ(url->path(), c.path) << c.input;
        EXPECT_EQ(url->query(), c.query) << c.input;
    }
}

TEST(UrlTest, HttpsRuleRejectsEverythingElse) {
    struct Case {
        std::string input;
        bool parses;  // false: "URL inválida" over the parser's message
    };
    const Case cases[] = {
        {"https://example.com/a#frag", true},
        {"https://example.com/a#", true},
        {"https://example.com/a?x#", true},
        {"https://user@example.com/", true},
        {"https://user:pw@example.com/", true},
        {"https://:pw@example.com/", true},
        {"http://example.com/", true},
        {"ftp://example.com/", true},
        {"mailto:someone@example.com", true},
        {"example.com/mods/a.jar", false},
        {"https://", false},
        {"https://exa mple.com/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto url = check_https_url(c.input);
        ASSERT_FALSE(url) << c.input << " passed as " << url->text();
        if (c.parses) {
            EXPECT_EQ(url.error().one_line(), kNotPlain) << c.input;
        } else {
            ASSERT_EQ(url.error().chain().size(), 2u) << c.input << ": " << url.error().one_line();
            EXPECT_EQ(url.error().message(), "URL inválida") << c.input;
        }
    }
}

TEST(UrlTest, ParsedPartsOfUrlsTheRuleRefuses) {
    auto url = Url::parse("HTTP://User:@Example.COM:80/p?q#");
    ASSERT_TRUE(url) << url.error().one_line();
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->user(), "User");
    EXPECT_EQ(url->password(), std::nullopt) << "an empty password is none";
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), std::nullopt);
    EXPECT_EQ(url->port_or_default(), 80);
    EXPECT_EQ(url->fragment(), "");
    EXPECT_EQ(url->text(), "http://User@example.com/p?q#");
}

TEST(UrlTest, SameOriginFillsInDefaultPorts) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {"https://pack.example/pack.json", "https://pack.example:443/mods/a.jar", true},
        {"https://pack.example/pack.json", "https://PACK.example/x?y", true},
        {"https://pack.example/pack.json", "https://pack.example:8443/x", false},
        {"https://pack.example/pack.json", "https://cdn.pack.example/x", false},
        {"https://pack.example/pack.json", "http://pack.example:443/x", false},
        {"https://pack.example:8443/", "https://pack.example:8443/x", true},
    };
    for (const auto& c : cases) {
        auto a = Url::parse(c.a);
        auto b = Url::parse(c.b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(same_origin(*a, *b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(same_origin(*b, *a), c.same) << c.b << " vs " << c.a;
    }
}

TEST(UrlTest, ReleaseUrlOnTheReleaseHost) {
    const std::string expected =
        "https://github.com/Brannock/wyvernholme-launcher/releases/latest/download/launcher.json";
    for (std::optional<std::string_view> custom : {std::optional<std::string_view>(), std::optional<std::string_view>("  \t")}) {
        auto url = resolve_release_url(custom, "latest/download/launcher.json");
        ASSERT_TRUE(url) << url.error().one_line();
        ASSERT_TRUE(url->has_value());
        EXPECT_EQ((*url)->text(), expected);
        EXPECT_EQ((*url)->path(), "/Brannock/wyvernholme-launcher/releases/latest/download/launcher.json");
    }

    auto custom = resolve_release_url(" https://pack.example/pack.json ", "download/pack/pack.json");
    ASSERT_TRUE(custom && custom->has_value());
    EXPECT_EQ((*custom)->text(), "https://pack.example/pack.json");

    auto insecure = resolve_release_url("http://pack.example/pack.json", "download/pack/pack.json");
    ASSERT_FALSE(insecure);
    EXPECT_EQ(insecure.error().one_line(), kNotPlain);
}

TEST(UrlTest, ReleaseRepositoryMustBeOwnerSlashRepository) {
    struct Case {
        std::string repository;
        bool gives_url;
        bool fails;
    };
    const Case cases[] = {
        {"Owner-1/repo_name.v2", true, false},
        {"", false, false},
        {"   ", false, false},
        {"wyvernholme-launcher", false, true},
        {"Brannock/wyvern launcher", false, true},
        {"Brannock/", false, true},
        {"Brannock/a/b", false, true},
        {"/repo", false, true},
    };
    for (const auto& c : cases) {
        auto config = platform::builtin_config();
        config.release_repository = c.repository;
        platform::ScopedConfig scoped(config);
        auto url = resolve_release_url(std::nullopt, "latest/download/launcher.json");
        if (c.fails) {
            ASSERT_FALSE(url) << c.repository;
            EXPECT_EQ(url.error().one_line(), "El repositorio de lanzamientos debe ser propietario/repositorio");
            continue;
        }
        ASSERT_TRUE(url) << c.repository << ": " << url.error().one_line();
        EXPECT_EQ(url->has_value(), c.gives_url) << c.repository;
    }
}

}  // namespace
}  // namespace wyvern::files
