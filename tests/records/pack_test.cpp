/*
 * Tests read_pack, the reader for the pack manifest. It covers a full object with nested resource
 * pack, mod and extra-file records, the defaults taken for absent keys, and the edge values each
 * field accepts. It also covers the positional array form and a table of exact error messages. The
 * helpers build a document from kind, revision, minecraft and fabric plus spliced extras, and
 * narrow down to a single mod, file or file policy so each case varies one value. Messages are
 * compared without their position via message_of, except in one test that checks the full one-line
 * text with line and column.
 */
#include "records/pack.hpp"

#include <string>

#include <gtest/gtest.h>

#include "reader_message.hpp"

namespace wyvern::records {
namespace {

using testing::message_of;

// The required keys only; `extra` is spliced in before the closing brace.
std::string pack_with(std::string_view extra) {
    // revision 7 is what several edge cases check to confirm that the rest of the document still
    // read.
    std::string json = R"({"kind":"wyvernholme-pack","revision":7,"minecraft":"26.3","fabric":"0.20.0")";
    if (!extra.empty()) json += "," + std::string(extra);
    return json + "}";
}

// Each wrapper nests its argument one level deeper: a mod into a one-element `mods` array, and a
// file into `files`.
std::string pack_with_mod(std::string_view mod) { return pack_with(R"("mods":[)" + std::string(mod) + "]"); }
std::string pack_with_file(std::string_view file) { return pack_with(R"("files":[)" + std::string(file) + "]"); }
// The file object already has every other field, so the policy cases vary only the policy value.
std::string pack_with_policy(std::string_view policy) {
    return pack_with_file(R"({"path":"config/a.txt","size":1,"sha256":"s","url":"u","policy":)" + std::string(policy) + "}");
}

// The optional entry of a mod reads its id, label and default flag. Key order inside a record does
// not matter, as the file entry lists policy before size.
TEST(PackRecord, ReadsEveryFieldOfAFullManifest) {
    const auto pack = read_pack(R"({
      "kind": "wyvernholme-pack", "schema": 1, "revision": 42, "changelog": "Notas\nde parche",
      "minecraft": "26.3", "fabric": "0.20.0", "server": "mc.example.net:25570",
      "resource_pack": {"target": "resourcepacks/x.zip", "size": 10, "sha256": "aa", "sha1": "bb", "url": "https://h/x.zip"},
      "mods": [
        {"name": "a.jar", "size": 1, "sha256": "11", "url": "https://h/a.jar"},
        {"name": "b.jar", "size": 2, "sha256": "22", "url": "https://h/b.jar",
         "optional": {"id": "minimap", "label": "Minimapa", "default": true}}
      ],
      "files": [{"path": "config/c.txt", "policy": "default_once", "size": 3, "sha256": "33", "url": "https://h/c"}]
    })");
    ASSERT_TRUE(pack) << pack.error().message();
    // schema is given explicitly as 1 here; the next test shows it becomes 2 when absent.
    const Pack expected{
        .kind = "wyvernholme-pack",
        .schema = 1,
        .revision = 42,
        .changelog = "Notas\nde parche",
        .minecraft = "26.3",
        .fabric = "0.20.0",
        .server = "mc.example.net:25570",
        .resource_pack = ResourcePackFile{"resourcepacks/x.zip", 10, "aa", "bb", "https://h/x.zip"},
        .mods = {ModEntry{"a.jar", 1, "11", "https://h/a.jar", std::nullopt},
                 ModEntry{"b.jar", 2, "22", "https://h/b.jar", OptionalMeta{"minimap", "Minimapa", true}}},
        .files = {ExtraFile{"config/c.txt", FilePolicy::DefaultOnce, 3, "33", "https://h/c"}},
    };
    EXPECT_EQ(*pack, expected);
}

// Absent keys fall back: schema to 2, changelog and server to none, target to a fixed path, an
// optional mod's default to false, and a file's policy to Managed. The resource pack omits only
// target and the meta only default, so each default is seen in isolation.
TEST(PackRecord, MissingKeysTakeTheirDefaults) {
    const auto pack = read_pack(pack_with(
        R"("resource_pack":{"size":1,"sha256":"a","sha1":"b","url":"u"},)"
        R"("mods":[{"name":"m","size":1,"sha256":"s","url":"u","optional":{"id":"i","label":"l"}}],)"
        R"("files":[{"path":"p","size":1,"sha256":"s","url":"u"}])"));
    ASSERT_TRUE(pack) << pack.error().message();
    EXPECT_EQ(pack->schema, 2u);
    EXPECT_EQ(pack->changelog, std::nullopt);
    EXPECT_EQ(pack->server, std::nullopt);
    EXPECT_EQ(pack->resource_pack->target, "wyvernholme-pack/server-pack.zip");
    EXPECT_FALSE(pack->mods[0].optional->default_);
    EXPECT_EQ(pack->files[0].policy, FilePolicy::Managed);

    // With no optional keys at all, the resource pack itself is absent rather than defaulted, and
    // the lists are empty.
    const auto bare = read_pack(pack_with(""));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->resource_pack, std::nullopt);
    EXPECT_TRUE(bare->mods.empty());
    EXPECT_TRUE(bare->files.empty());
}

// Each document is paired with a predicate, so one loop checks results of different shapes. A null
// and an empty changelog stay distinct, revision accepts its full u64 range, and schema accepts
// its full u32 range.
TEST(PackRecord, AcceptsTheEdgesOfEachType) {
    struct Case {
        std::string json;
        // A plain function pointer works because none of the lambdas capture anything.
        bool (*check)(const Pack&);
    };
    const Case cases[] = {
        {pack_with(R"("changelog":null)"), [](const Pack& p) { return !p.changelog; }},
        {pack_with(R"("changelog":"")"), [](const Pack& p) { return p.changelog == ""; }},
        {pack_with(R"("server":null,"resource_pack":null)"), [](const Pack& p) { return !p.server && !p.resource_pack; }},
        {R"({"kind":"k","revision":18446744073709551615,"minecraft":"m","fabric":"f"})",
         [](const Pack& p) { return p.revision == 18446744073709551615u; }},
        {R"({"kind":"k","revision":0,"minecraft":"m","fabric":"f","schema":4294967295})",
         [](const Pack& p) { return p.revision == 0 && p.schema == 4294967295u; }},
        {pack_with_mod(R"({"name":"m","size":1,"sha256":"s","url":"u","optional":null})"),
         [](const Pack& p) { return !p.mods[0].optional; }},
        {pack_with_policy(R"("default_once")"), [](const Pack& p) { return p.files[0].policy == FilePolicy::DefaultOnce; }},
        {pack_with_policy(R"({"default_once":null})"),
         [](const Pack& p) { return p.files[0].policy == FilePolicy::DefaultOnce; }},
        {pack_with_policy(R"({ "managed" : null })"), [](const Pack& p) { return p.files[0].policy == FilePolicy::Managed; }},
        // Keys compare after escapes are decoded; unknown keys are skipped whatever they hold.
        {R"({"\u006bind":"k","revision":1,"minecraft":"m","fabric":"f"})", [](const Pack& p) { return p.kind == "k"; }},
        {pack_with(R"("extra":{"a":[1,{"b":[null,true,"x",-0.5e-3]}],"kind":5},"Kind":"other")"),
         [](const Pack& p) { return p.kind == "wyvernholme-pack"; }},
        {pack_with(R"("deep":)" + std::string(100, '[') + std::string(100, ']')),
         [](const Pack& p) { return p.revision == 7; }},
        {" \t\r\n" + pack_with("") + "\n\n ", [](const Pack& p) { return p.revision == 7; }},
    };
    // ASSERT stops at the first document that fails to read, since check needs a value to inspect.
    for (const auto& c : cases) {
        const auto pack = read_pack(c.json);
        ASSERT_TRUE(pack) << c.json << "\n" << pack.error().message();
        EXPECT_TRUE(c.check(*pack)) << c.json;
    }
}

// Array elements fill fields in the order kind, schema, revision, changelog, minecraft, fabric,
// server, resource_pack, mods, files. Six elements suffice, and the rest are left unset or empty.
TEST(PackRecord, ArrayFormFollowsTheTableOrder) {
    const auto six = read_pack(R"(["wyvernholme-pack", 2, 9, null, "26.3", "0.20.0"])");
    ASSERT_TRUE(six) << six.error().message();
    EXPECT_EQ(six->revision, 9u);
    EXPECT_EQ(six->fabric, "0.20.0");
    EXPECT_FALSE(six->server);
    EXPECT_FALSE(six->resource_pack);
    EXPECT_TRUE(six->mods.empty());

    // Nested records use arrays too. The resource pack takes the order target, size, sha256, sha1,
    // url. A four-element mod leaves optional empty, and a file takes its policy second.
    const auto nested = read_pack(
        R"(["k", 2, 9, null, "m", "f", "srv", ["rp.zip", 5, "a", "b", "u"], [["m.jar", 1, "s", "u"]], [["p", "managed", 1, "s", "u"]]])");
    ASSERT_TRUE(nested) << nested.error().message();
    EXPECT_EQ(nested->resource_pack, (ResourcePackFile{"rp.zip", 5, "a", "b", "u"}));
    EXPECT_EQ(nested->mods[0].name, "m.jar");
    EXPECT_FALSE(nested->mods[0].optional);
    EXPECT_EQ(nested->files[0].path, "p");

    // Two elements are enough for the optional meta, and default then reads false.
    const auto meta = read_pack(pack_with_mod(R"(["m", 1, "s", "u", ["id", "label"]])"));
    ASSERT_TRUE(meta) << meta.error().message();
    EXPECT_EQ(meta->mods[0].optional, (OptionalMeta{"id", "label", false}));
}

// Numbers must be plain integers within the field's width: 2.0, 2e0 and -0 are rejected as floats
// even though their values fit. A policy must be a string or a single-key object whose value is
// null, and any other shape yields "expected value". When several keys are missing, the first in
// field order is named.
TEST(PackRecord, ReportsTheReadersMessages) {
    struct Case {
        std::string json;
        std::string_view error;
    };
    const Case cases[] = {
        // Integer widths and forms.
        {pack_with(R"("schema":null)"), "invalid type: null, expected u32"},
        {pack_with(R"("schema":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
        {pack_with(R"("schema":-1)"), "invalid value: integer `-1`, expected u32"},
        {pack_with(R"("schema":2.0)"), "invalid type: floating point `2.0`, expected u32"},
        {pack_with(R"("schema":2e0)"), "invalid type: floating point `2.0`, expected u32"},
        {pack_with(R"("schema":-0)"), "invalid type: floating point `-0.0`, expected u32"},
        {pack_with(R"("schema":"2")"), "invalid type: string \"2\", expected u32"},
        {R"({"kind":"k","revision":18446744073709551616})",
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {R"({"kind":"k","revision":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"kind":"k","revision":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {pack_with_mod(R"({"name":"m","size":-0,"sha256":"s","url":"u"})"),
         "invalid type: floating point `-0.0`, expected u64"},
        // Nulls and other types where a value is needed.
        {pack_with(R"("mods":null)"), "invalid type: null, expected a sequence"},
        {pack_with(R"("mods":{})"), "invalid type: map, expected a sequence"},
        {pack_with(R"("files":null)"), "invalid type: null, expected a sequence"},
        {R"({"kind":["k"]})", "invalid type: sequence, expected a string"},
        {R"({"kind":true})", "invalid type: boolean `true`, expected a string"},
        {pack_with_mod(R"({"name":"m","size":1,"sha256":"s","url":"u","optional":true})"),
         "invalid type: boolean `true`, expected struct OptionalMeta"},
        {pack_with_mod(R"({"name":"m","size":1,"sha256":"s","url":"u","optional":{"id":"i","label":"l","default":"yes"}})"),
         "invalid type: string \"yes\", expected a boolean"},
        {pack_with_mod(R"({"name":"m","size":1,"sha256":"s","url":"u","optional":{"id":"i","label":"l","default":null}})"),
         "invalid type: null, expected a boolean"},
        {pack_with(R"("resource_pack":{"target":null,"size":1,"sha256":"a","sha1":"b","url":"u"})"),
         "invalid type: null, expected a string"},
        {pack_with(R"("mods":["m.jar"])"), "invalid type: string \"m.jar\", expected struct ModEntry"},
        {"\"manifest\"", "invalid type: string \"manifest\", expected struct Pack"},
        // Missing and repeated keys.
        {R"({"Kind":"k","revision":1,"minecraft":"m","fabric":"f"})", "missing field `kind`"},
        {R"({"minecraft":"m","fabric":"f"})", "missing field `kind`"},
        {R"({"kind":"k","minecraft":"m","fabric":"f"})", "missing field `revision`"},
        {pack_with_mod(R"({"name":"m","size":1,"url":"u"})"), "missing field `sha256`"},
        {pack_with(R"("kind":"wyvernholme-pack")"), "duplicate field `kind`"},
        {pack_with(R"("changelog":null,"changelog":null)"), "duplicate field `changelog`"},
        {pack_with(R"("mods":[],"mods":[])"), "duplicate field `mods`"},
        // The policy enumeration.
        {pack_with_policy(R"("Managed")"), "unknown variant `Managed`, expected `managed` or `default_once`"},
        {pack_with_policy(R"({"Managed":null})"), "unknown variant `Managed`, expected `managed` or `default_once`"},
        // The text given stands in the one-line error with its control characters escaped.
        {pack_with_policy(R"("ma\nna\tged\u0001")"),
         "unknown variant `ma\\nna\\tged\\u0001`, expected `managed` or `default_once`"},
        {pack_with_policy(R"({"a\"\\\r":null})"), "unknown variant `a\"\\\\r`, expected `managed` or `default_once`"},
        {pack_with_policy("null"), "expected value"},
        {pack_with_policy("1"), "expected value"},
        {pack_with_policy("true"), "expected value"},
        {pack_with_policy(R"(["managed"])"), "expected value"},
        {pack_with_policy(R"({"managed":1})"), "invalid type: integer `1`, expected unit"},
        {pack_with_policy(R"({"managed":null,"default_once":null})"), "expected value"},
        // Array form.
        {R"(["k"])", "invalid length 2, expected struct Pack with 10 elements"},
        {R"(["k", 2, 3, null])", "invalid length 4, expected struct Pack with 10 elements"},
        {R"(["k", 2, 3, null, "m", "f", null, null, [], [], 1])", "trailing characters"},
        {R"(["k", 2, 3, null, "m", "f",])", "trailing comma"},
        {pack_with_mod(R"(["m", 1, "s"])"), "invalid length 3, expected struct ModEntry with 5 elements"},
        {pack_with_mod(R"(["m", 1, "s", "u", ["id"]])"), "invalid length 1, expected struct OptionalMeta with 3 elements"},
        {pack_with(R"("resource_pack":[])"), "invalid length 1, expected struct ResourcePackFile with 5 elements"},
        {pack_with_file(R"(["config/a.txt"])"), "invalid length 2, expected struct ExtraFile with 5 elements"},
        // Document level.
        {pack_with("") + "x", "trailing characters"},
        {pack_with("") + "{}", "trailing characters"},
        {pack_with(R"("mods":[],)"), "trailing comma"},
        {pack_with(R"("unknown":[1,2,])"), "trailing comma"},
        {pack_with(R"("unknown":[1,2,)"), "expected value"},
    };
    // message_of strips the position, so these rows pin only the message text.
    for (const auto& c : cases) EXPECT_EQ(message_of(read_pack(c.json)), c.error) << c.json;
}

TEST(PackRecord, ErrorIsOneLineWithThePositionAndNoContext) {
    const auto pack = read_pack("{\n  \"kind\": \"k\",\n  \"revision\": 2.5\n}");
    ASSERT_FALSE(pack);
    EXPECT_EQ(pack.error().chain().size(), 1u);
    EXPECT_EQ(pack.error().message(), "invalid type: floating point `2.5`, expected u64 at line 3 column 15");

    const auto missing = read_pack("{\"kind\": \"k\"\n}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "missing field `revision` at line 2 column 1");
}

// These are the same spellings the reader accepts for each policy.
TEST(PackRecord, PolicyHasItsJsonNames) {
    EXPECT_EQ(json_name(FilePolicy::Managed), "managed");
    EXPECT_EQ(json_name(FilePolicy::DefaultOnce), "default_once");
}

}  // namespace
}  // namespace wyvern::records
