#include "files/url.hpp"

#include <gtest/gtest.h>

#include "platform/config.hpp"

namespace wyvern::files {
namespace {

using namespace std::string_literals;

constexpr const char* kNotPlain = "Se requiere una URL HTTPS sin credenciales";

// One parse: either the serialization it must give, or the validation error its failure names.
struct Case {
    std::string input;
    std::string href;   // empty: the parse fails
    std::string error;  // the start of the failure message
};

void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        if (c.href.empty()) {
            ASSERT_FALSE(url) << c.input << " parsed as " << url->text();
            EXPECT_TRUE(url.error().one_line().starts_with(c.error))
                << c.input << ": " << url.error().one_line() << " (expected " << c.error << ")";
        } else {
            ASSERT_TRUE(url) << c.input << ": " << url.error().one_line();
            EXPECT_EQ(url->text(), c.href) << c.input;
            // The serialization reads back as itself.
            auto again = parse_url(url->text());
            ASSERT_TRUE(again) << url->text() << ": " << again.error().one_line();
            EXPECT_EQ(*again, *url) << c.input;
        }
    }
}

// The host written between "https://" and "/", and the host the parser records (or the error).
void expect_hosts(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto url = parse_url("https://" + c.input + "/");
        if (c.href.empty()) {
            ASSERT_FALSE(url) << c.input << " gave the host " << url->host();
            EXPECT_TRUE(url.error().one_line().starts_with(c.error))
                << c.input << ": " << url.error().one_line() << " (expected " << c.error << ")";
        } else {
            ASSERT_TRUE(url) << c.input << ": " << url.error().one_line();
            EXPECT_EQ(url->host(), c.href) << c.input;
            EXPECT_EQ(url->text(), "https://" + c.href + "/") << c.input;
        }
    }
}

TEST(UrlParserTest, SchemeAndTheTextAroundIt) {
    expect_cases({
        {" \t https://example.com/x\n ", "https://example.com/x", ""},
        {"\x01https://example.com/\x1f", "https://example.com/", ""},
        {"\0https://example.com/x\0"s, "https://example.com/x", ""},
        {"https://exa\tmp\nle.com/x\r", "https://example.com/x", ""},
        {"h\nt\ttps://example.com/", "https://example.com/", ""},
        {"HTTPS://EXAMPLE.COM/Mods/A.jar", "https://example.com/Mods/A.jar", ""},
        {"http://example.com", "http://example.com/", ""},
        {"https:example.org", "https://example.org/", ""},
        {"https:/example.org", "https://example.org/", ""},
        {"https://////example.com///", "https://example.com///", ""},
        {"https:\\\\example.com\\a", "https://example.com/a", ""},
        {"example.com/mods/a.jar", "", "missing-scheme-non-relative-URL"},
        {"", "", "missing-scheme-non-relative-URL"},
        {"  \t\n", "", "missing-scheme-non-relative-URL"},
        {"https", "", "missing-scheme-non-relative-URL"},
        {"1https://example.com/", "", "missing-scheme-non-relative-URL"},
        {"ht tps://example.com/", "", "missing-scheme-non-relative-URL"},
        {"//example.com/", "", "missing-scheme-non-relative-URL"},
        {"ftp://example.com/", "", "unsupported scheme \"ftp\""},
        {"HTTPS+X://example.com/", "", "unsupported scheme \"https+x\""},
        {"mailto:someone@example.com", "", "unsupported scheme \"mailto\""},
        {"localhost:8080", "", "unsupported scheme \"localhost\""},
        {"https://example.com/\xff", "", "the text is not UTF-8"},
    });
}

TEST(UrlParserTest, UserInformationIsSplitAndPercentEncoded) {
    expect_cases({
        {"https://user:pass@h.example/", "https://user:pass@h.example/", ""},
        {"https://@h.example/", "https://h.example/", ""},
        {"https://:@h.example/", "https://h.example/", ""},
        {"https://user:@h.example/", "https://user@h.example/", ""},
        {"https://:pw@h.example/", "https://:pw@h.example/", ""},
        {"https://a@b@h.example/", "https://a%40b@h.example/", ""},
        {"https://a:b:c@h.example/", "https://a:b%3Ac@h.example/", ""},
        {"https://a b:c\"d;f=g[h]i|j@h.example/", "https://a%20b:c%22d%3Bf%3Dg%5Bh%5Di%7Cj@h.example/", ""},
        {"https://ü:é@h.example/", "https://%C3%BC:%C3%A9@h.example/", ""},
        {"https://user\0:pw@h.example/"s, "https://user%00:pw@h.example/", ""},
        // The authority ends at the first "/", "\", "?" or "#": what follows is not user information.
        {"https://h.example\\@evil.example/", "https://h.example/@evil.example/", ""},
        {"https://h.example?@evil.example/", "https://h.example/?@evil.example/", ""},
        {"https://h.example#@evil.example/", "https://h.example/#@evil.example/", ""},
        {"https://@/", "", "host-missing"},
        {"https://user@/x", "", "host-missing"},
        {"https://user@", "", "host-missing"},
        {"https://", "", "host-missing"},
        {"https:///", "", "host-missing"},
        {"https://?x", "", "host-missing"},
    });

    auto url = parse_url("https://a%2:b%zz@h.example/");
    ASSERT_TRUE(url) << url.error().one_line();
    EXPECT_EQ(url->username(), "a%2");
    EXPECT_EQ(url->password(), "b%zz");
}

TEST(UrlParserTest, DomainsAreDecodedAndMappedToAscii) {
    expect_hosts({
        {"EXAMPLE.COM", "example.com", ""},
        {"ex%61mple.com", "example.com", ""},
        {"example%2Ecom", "example.com", ""},
        {"example.com.", "example.com.", ""},
        {"a..b", "a..b", ""},
        {"under_score.example", "under_score.example", ""},
        {"1.2.3.4.x", "1.2.3.4.x", ""},
        {"0xg", "0xg", ""},
        {"faß.example", "xn--fa-hia.example", ""},
        {"Bücher.example", "xn--bcher-kva.example", ""},
        {"%C3%BC", "xn--tda", ""},
        {"ｅｘａｍｐｌｅ．ｃｏｍ", "example.com", ""},
        {"example。com", "example.com", ""},
        {"a\u00ADb.example", "ab.example", ""},
        {"\uFEFFexample.com", "example.com", ""},
        {"xn--fa-hia.example", "xn--fa-hia.example", ""},
        {"XN--TDA.example", "xn--tda.example", ""},
        {"ｘｎ--tda", "xn--tda", ""},
        {"xn--!x-wka", "xn--!x-wka", ""},
        {"-x.ß", "-x.xn--zca", ""},
        {"x..ß", "x..xn--zca", ""},
        // Non-transitional: the deviation characters ß, ZWJ and ZWNJ are kept.
        {"\u0DC1\u0DCA\u200D\u0DBB\u0DD3", "xn--10cl1a0b660p", ""},
        {"\u0646\u0627\u0645\u0647\u200C\u0627\u06CC", "xn--mgba3gch31f060k", ""},
        {"1.\u064A", "1.xn--mhb", ""},
        {"≠", "xn--1ch", ""},
        {"<\u0338", "xn--gdh", ""},
        // ASCII labels have no length limit here, next to Unicode ones too.
        {std::string(70, 'a') + ".ü", std::string(70, 'a') + ".xn--tda", ""},

        {"ex ample.org", "", "domain-invalid-code-point"},
        {"example^example", "", "domain-invalid-code-point"},
        {"exa%mple", "", "domain-invalid-code-point"},
        {"a%00b", "", "domain-invalid-code-point"},
        {"a%7Fb", "", "domain-invalid-code-point"},
        {"a%2Fb", "", "domain-invalid-code-point"},
        {"a\x01" "b", "", "domain-invalid-code-point"},
        {"evil.example\0.good.example"s, "", "domain-invalid-code-point"},
        {"ü\0.example"s, "", "domain-invalid-code-point"},
        {"a＜b.ü", "", "domain-invalid-code-point"},
        {"h[::1]", "", "domain-invalid-code-point"},
        {"%C2%AD", "", "domain-to-ASCII"},
        {"%FF.example", "", "domain-to-ASCII"},
        {"xn--a.example", "", "domain-to-ASCII"},
        {"xn--.example", "", "domain-to-ASCII"},
        {"xn--tda-.example", "", "domain-to-ASCII"},
        // A-labels whose Unicode form is upper case, begins with a combining mark, or is not NFC.
        {"xn--7ba.example", "", "domain-to-ASCII"},
        {"xn--a-wbb.example", "", "domain-to-ASCII"},
        {"xn--a-ccb.example", "", "domain-to-ASCII"},
        {"a\u200Db.example", "", "domain-to-ASCII"},
        {"xn--1ug.example", "", "domain-to-ASCII"},
        {"\u064Aa", "", "domain-to-ASCII"},
        {"\uFFFD.com", "", "domain-to-ASCII"},
        {"xn--zn7c.com", "", "domain-to-ASCII"},
        {"\uE000.example", "", "domain-to-ASCII"},
    });
}

TEST(UrlParserTest, HostsEndingInANumberAreIpv4Addresses) {
    expect_hosts({
        {"0", "0.0.0.0", ""},
        {"0x", "0.0.0.0", ""},
        {"%30", "0.0.0.0", ""},
        {"0xffffffff", "255.255.255.255", ""},
        {"4294967295", "255.255.255.255", ""},
        {"0xc0.0250.01", "192.168.0.1", ""},
        {"0XC0.0X00A80001", "192.168.0.1", ""},
        {"192.168.257", "192.168.1.1", ""},
        {"192.168.257.", "192.168.1.1", ""},
        {"1.2.3.4.", "1.2.3.4", ""},
        {"0x.0x.0", "0.0.0.0", ""},
        {"127.1", "127.0.0.1", ""},
        {"1.0x", "1.0.0.0", ""},
        {"000000000000000000000000127.0.0.1", "87.0.0.1", ""},
        {"%31%32%37.0.0.1", "127.0.0.1", ""},
        {"１２７．０．０．１", "127.0.0.1", ""},
        {"1.2.3.08", "", "IPv4-non-numeric-part"},
        {"09", "", "IPv4-non-numeric-part"},
        {"example.255", "", "IPv4-non-numeric-part"},
        {"foo.0x", "", "IPv4-non-numeric-part"},
        {"1..2", "", "IPv4-non-numeric-part"},
        {"\u064A.1", "", "IPv4-non-numeric-part"},
        {"256.0.0.1", "", "IPv4-out-of-range-part"},
        {"1.2.3.256", "", "IPv4-out-of-range-part"},
        {"1.2.65536", "", "IPv4-out-of-range-part"},
        {"4294967296", "", "IPv4-out-of-range-part"},
        {"0x100000000", "", "IPv4-out-of-range-part"},
        {"999999999999999999999999999999", "", "IPv4-out-of-range-part"},
        {"1.2.3.4.5", "", "IPv4-too-many-parts"},
    });
}

TEST(UrlParserTest, BracketedHostsAreIpv6Addresses) {
    expect_hosts({
        {"[0:0::1]", "[::1]", ""},
        {"[::]", "[::]", ""},
        {"[1::]", "[1::]", ""},
        {"[ABCD:0:0:0:0:0:0:1]", "[abcd::1]", ""},
        {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]", ""},
        {"[0:f:0:0:f:f:0:0]", "[0:f::f:f:0:0]", ""},
        {"[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]", ""},
        {"[0001:02:3:4:5:6:7:8]", "[1:2:3:4:5:6:7:8]", ""},
        {"[::1.2.3.4]", "[::102:304]", ""},
        {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]", ""},
        {"[::%31]", "", "IPv6-invalid-code-point"},
        {"[0:0::%31]", "", "IPv6-invalid-code-point"},
        {"[0:0::1%5D", "", "IPv6-unclosed"},
        {"[::1]x", "", "IPv6-unclosed"},
        {"[:1]", "", "IPv6-invalid-compression"},
        {"[1:2:3:4:5:6:7:8:9]", "", "IPv6-too-many-pieces"},
        {"[1::2::3]", "", "IPv6-multiple-compression"},
        {"[1:2]", "", "IPv6-too-few-pieces"},
        {"[]", "", "IPv6-too-few-pieces"},
        {"[1:]", "", "IPv6-invalid-code-point"},
        {"[12345::]", "", "IPv6-invalid-code-point"},
        {"[www.example.com]", "", "IPv6-invalid-code-point"},
        {"[::.1.2.3]", "", "IPv4-in-IPv6-invalid-code-point"},
        {"[::01.2.3.4]", "", "IPv4-in-IPv6-invalid-code-point"},
        {"[::1.2.3.4.5]", "", "IPv4-in-IPv6-invalid-code-point"},
        {"[::1.2.3]", "", "IPv4-in-IPv6-too-few-parts"},
        {"[::1.2.3.256]", "", "IPv4-in-IPv6-out-of-range-part"},
        {"[1:2:3:4:5:6:7:1.2.3.4]", "", "IPv4-in-IPv6-too-many-pieces"},
    });
}

TEST(UrlParserTest, PortsAreNumbersAndTheDefaultIsDropped) {
    expect_cases({
        {"https://h.example:443/", "https://h.example/", ""},
        {"https://h.example:00443/", "https://h.example/", ""},
        {"https://h.example:/", "https://h.example/", ""},
        {"https://h.example:80/", "https://h.example:80/", ""},
        {"http://h.example:80/", "http://h.example/", ""},
        {"http://h.example:443/", "http://h.example:443/", ""},
        {"https://h.example:0/", "https://h.example:0/", ""},
        {"https://h.example:65535?q", "https://h.example:65535/?q", ""},
        {"https://[::1]:8443/", "https://[::1]:8443/", ""},
        {"https://h.example:65536/", "", "port-out-of-range"},
        {"https://h.example:99999999999999999999/", "", "port-out-of-range"},
        {"https://h.example:8a/", "", "port-invalid"},
        {"https://h.example:-1/", "", "port-invalid"},
        {"https://example.com:demo", "", "port-invalid"},
        {"https://:443/", "", "host-missing"},
    });

    auto url = parse_url("https://h.example:8443/x");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->port_or_default(), 8443);
    url = parse_url("HTTP://h.example:0080/x");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->port(), std::nullopt);
    EXPECT_EQ(url->port_or_default(), 80);
}

TEST(UrlParserTest, PathsLoseDotSegmentsAndArePercentEncoded) {
    expect_cases({
        {"https://h.example", "https://h.example/", ""},
        {"https://h.example/a/./b", "https://h.example/a/b", ""},
        {"https://h.example/a/../b", "https://h.example/b", ""},
        {"https://h.example/../../a", "https://h.example/a", ""},
        {"https://h.example/a/..", "https://h.example/", ""},
        {"https://h.example/a/.", "https://h.example/a/", ""},
        {"https://h.example/a/%2e/b", "https://h.example/a/b", ""},
        {"https://h.example/a/%2E%2e/b", "https://h.example/b", ""},
        {"https://h.example/a/.%2E/b", "https://h.example/b", ""},
        {"https://h.example/a/%2e./b", "https://h.example/b", ""},
        {"https://h.example/a/b/%2e%2e?q", "https://h.example/a/?q", ""},
        {"https://h.example/a/...", "https://h.example/a/...", ""},
        {"https://h.example/a/%2e%2f..", "https://h.example/a/%2e%2f..", ""},
        {"https://h.example/a\\b\\..\\c", "https://h.example/a/c", ""},
        {"https://h.example//a//", "https://h.example//a//", ""},
        {"https://h.example/a b\"<>`{}^|[]'", "https://h.example/a%20b%22%3C%3E%60%7B%7D%5E|[]'", ""},
        {"https://h.example/é", "https://h.example/%C3%A9", ""},
        {"https://h.example/%zz%2F%", "https://h.example/%zz%2F%", ""},
        {"https://h.example/a\x7f" "b", "https://h.example/a%7Fb", ""},
        {"https://h.example/a\0b"s, "https://h.example/a%00b", ""},
    });
}

TEST(UrlParserTest, QueriesAndFragmentsKeepTheirOwnEncodeSets) {
    expect_cases({
        {"https://h.example?", "https://h.example/?", ""},
        {"https://h.example/?a b", "https://h.example/?a%20b", ""},
        {"https://h.example/?'\"<>`{}|^", "https://h.example/?%27%22%3C%3E`{}|^", ""},
        {"https://h.example/?é%zz", "https://h.example/?%C3%A9%zz", ""},
        {"https://h.example/?a?b/../c\\d", "https://h.example/?a?b/../c\\d", ""},
        {"https://h.example/#", "https://h.example/#", ""},
        {"https://h.example/#a b\"<>`'{}", "https://h.example/#a%20b%22%3C%3E%60'{}", ""},
        {"https://h.example/?q#a#b?c", "https://h.example/?q#a#b?c", ""},
        {"https://h.example/#é", "https://h.example/#%C3%A9", ""},
    });

    auto url = parse_url("https://h.example/p?q=1&r#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), "/p");
    EXPECT_EQ(url->query(), "q=1&r");
    EXPECT_EQ(url->fragment(), "frag");
    url = parse_url("https://h.example/p");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->query(), std::nullopt);
    EXPECT_EQ(url->fragment(), std::nullopt);
}

TEST(UrlTest, HttpsRuleAcceptsPlainHttpsUrls) {
    struct Accepted {
        std::string input;
        std::string text;
        std::string host;
        std::optional<std::uint16_t> port;
        std::string path;
        std::optional<std::string> query;
    };
    const Accepted cases[] = {
        {"https://example.com/a?b=c", "https://example.com/a?b=c", "example.com", {}, "/a", "b=c"},
        {"HTTPS://EXAMPLE.COM/Mods/A.jar", "https://example.com/Mods/A.jar", "example.com", {}, "/Mods/A.jar", {}},
        {"https://example.com:443/x", "https://example.com/x", "example.com", {}, "/x", {}},
        {"https://example.com:8443/x", "https://example.com:8443/x", "example.com", 8443, "/x", {}},
        {"https://@example.com/x", "https://example.com/x", "example.com", {}, "/x", {}},
        {"https://127.0.0.1:9/a b", "https://127.0.0.1:9/a%20b", "127.0.0.1", 9, "/a%20b", {}},
        {"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1", {}, "/", {}},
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
    struct Rejected {
        std::string input;
        bool parses;  // false: "URL inválida" over the parser's message
    };
    const Rejected cases[] = {
        {"https://example.com/a#frag", true},
        {"https://example.com/a#", true},
        {"https://example.com/a?x#", true},
        {"https://user@example.com/", true},
        {"https://user:pw@example.com/", true},
        {"https://:pw@example.com/", true},
        {"https://user\0:pw@example.com/"s, true},
        {"http://example.com/", true},
        {"ftp://example.com/", false},
        {"mailto:someone@example.com", false},
        {"example.com/mods/a.jar", false},
        {"https://", false},
        {"https://exa mple.com/", false},
        {"https://evil.example\0.good.example/x"s, false},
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

TEST(UrlTest, SameOriginComparesTheParsedHosts) {
    struct Pair {
        std::string a, b;
        bool same;
    };
    const Pair cases[] = {
        {"https://pack.example/pack.json", "https://pack.example:443/mods/a.jar", true},
        {"https://pack.example/pack.json", "https://PACK.example/x?y", true},
        {"https://pack.example/pack.json", "https://pack.example:8443/x", false},
        {"https://pack.example/pack.json", "https://cdn.pack.example/x", false},
        {"https://pack.example/pack.json", "http://pack.example:443/x", false},
        {"https://pack.example/pack.json", "https://pack.example./x", false},
        {"https://pack.example:8443/", "https://pack.example:8443/x", true},
        {"https://192.168.0.1/", "https://0xc0.0250.01/x", true},
        {"https://192.168.0.1/", "https://3232235521/x", true},
        {"https://[::1]/", "https://[0:0:0:0:0:0:0:1]:443/x", true},
        {"https://xn--fa-hia.example/", "https://FAß.example/x", true},
        {"https://xn--fa-hia.example/", "https://fass.example/x", false},
        {"https://pack.example/", "https://pack%2Eexample/x", true},
    };
    for (const auto& c : cases) {
        auto a = parse_url(c.a);
        auto b = parse_url(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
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
    struct Repository {
        std::string repository;
        bool gives_url;
        bool fails;
    };
    const Repository cases[] = {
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
