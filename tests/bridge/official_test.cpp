/*
 * Tests the bridge to the official launcher. It covers putting and taking our "wyvernholme-smp"
 * entry in launcher_profiles.json documents, the Java argument string, and the embedded icon. It
 * also covers parse_outside_json, a strict reader that refuses text a rewrite could not reproduce;
 * holds_our_profile, a scan that finds the entry without building a document; and the file
 * operations up to install_official. Document functions run on in-memory ordered_json. File
 * functions run in temporary directories, where tests check that a refused file stays byte for
 * byte and that no temporary files remain. The install fixture seeds the Fabric profile cache that
 * fetch_fabric_profile reads first.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "bridge/official.hpp"
#include "prism/host_paths.hpp"
#include "prism/instance_files.hpp"
#include "records/settings.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Fields as the tests read them back: game directory, Java arguments, version id and display name.
const OfficialProfile kOurs{"C:\\data\\instances\\W\\minecraft", "-Xmx6G", "fabric-loader-0.20.0-26.3",
                            "Wyvernholme SMP"};
// A fixed timestamp so that created and lastUsed can be compared exactly.
constexpr const char* kNow = "2030-01-02T03:04:05.000Z";

std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

TEST(OfficialProfiles, ANewFileHoldsOnlyOurProfileWithItsKeysInOrder) {
    ordered_json document = new_profiles_document();
    ASSERT_TRUE(put_launcher_profile(document, kOurs, kNow));
    // A new document lists profiles, settings and version, with version set to 3.
    EXPECT_EQ(keys_of(document), (std::vector<std::string>{"profiles", "settings", "version"}));
    EXPECT_EQ(document["version"], 3);
    const ordered_json& profile = document["profiles"]["wyvernholme-smp"];
    // The profile's own keys come out in alphabetical order.
    EXPECT_EQ(keys_of(profile), (std::vector<std::string>{"created", "gameDir", "icon", "javaArgs", "lastUsed",
                                                          "lastVersionId", "name", "type"}));
    EXPECT_EQ(profile["created"], kNow);
    EXPECT_EQ(profile["lastUsed"], kNow);
    EXPECT_EQ(profile["gameDir"], kOurs.game_dir);
    EXPECT_EQ(profile["javaArgs"], "-Xmx6G");
    EXPECT_EQ(profile["lastVersionId"], "fabric-loader-0.20.0-26.3");
    EXPECT_EQ(profile["name"], "Wyvernholme SMP");
    EXPECT_EQ(profile["type"], "custom");
    EXPECT_EQ(profile["icon"], official_profile_icon_url());
}

TEST(OfficialProfiles, ARebuildKeepsPositionAndCreatedButDropsForeignKeys) {
    struct Case {
        const char* before;
        const char* created;
        std::vector<std::string> order;
    };
    // An existing string created is kept and the foreign "resolution" is dropped, in place. A
    // non-string created or a non-object entry is rebuilt in place with the new time. An absent
    // entry is appended last.
    const Case cases[] = {
        {R"({"a": {}, "wyvernholme-smp": {"created": "2020-01-01T00:00:00.000Z", "resolution": {}}, "b": {}})",
         "2020-01-01T00:00:00.000Z", {"a", "wyvernholme-smp", "b"}},
        {R"({"wyvernholme-smp": {"created": 5}, "a": {}})", kNow, {"wyvernholme-smp", "a"}},
        {R"({"wyvernholme-smp": "junk", "a": {}})", kNow, {"wyvernholme-smp", "a"}},
        {R"({"a": {}})", kNow, {"a", "wyvernholme-smp"}},
    };
    for (const Case& c : cases) {
        ordered_json document = {{"profiles", ordered_json::parse(c.before)}};
        ASSERT_TRUE(put_launcher_profile(document, kOurs, kNow)) << c.before;
        EXPECT_EQ(keys_of(document["profiles"]), c.order) << c.before;
        EXPECT_EQ(document["profiles"]["wyvernholme-smp"]["created"], c.created) << c.before;
        EXPECT_FALSE(document["profiles"]["wyvernholme-smp"].contains("resolution"));
    }
}

TEST(OfficialProfiles, ProfilesIsAddedLastOrRefusedWhenNotAnObject) {
    ordered_json document = ordered_json::parse(R"({"settings": {}, "version": 3})");
    ASSERT_TRUE(put_launcher_profile(document, kOurs, kNow));
    // A document without "profiles" gets it appended after its existing keys.
    EXPECT_EQ(keys_of(document), (std::vector<std::string>{"settings", "version", "profiles"}));

    ordered_json array_profiles = ordered_json::parse(R"({"profiles": []})");
    // An array under "profiles", or a document that is not an object, is refused with a distinct
    // message.
    auto put = put_launcher_profile(array_profiles, kOurs, kNow);
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().one_line(), "El campo 'profiles' de launcher_profiles.json no es un objeto");

    ordered_json not_object = ordered_json::array();
    put = put_launcher_profile(not_object, kOurs, kNow);
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().one_line(), "launcher_profiles.json no es un objeto JSON");
}

// Taking our profile out moves the last profile into its place; the others keep their order.
TEST(OfficialProfiles, RemovalMovesTheLastProfileIntoTheGap) {
    // Example: in a, ours, b, c, the last key c moves into our slot, giving a, c, b. When ours is
    // last, or null, nothing else moves.
    struct Case {
        std::string profiles;
        std::vector<std::string> left;
    } cases[] = {
        {R"({"a": 1, "wyvernholme-smp": {}, "b": 2, "c": 3})", {"a", "c", "b"}},
        {R"({"wyvernholme-smp": {}, "a": 1, "b": 2, "c": 3, "d": 4})", {"d", "a", "b", "c"}},
        {R"({"a": 1, "b": 2, "wyvernholme-smp": null})", {"a", "b"}},
        {R"({"wyvernholme-smp": {}})", {}},
    };
    for (const auto& c : cases) {
        ordered_json document = ordered_json::parse(R"({"profiles": )" + c.profiles + "}");
        ASSERT_TRUE(take_launcher_profile(document)) << c.profiles;
        EXPECT_EQ(keys_of(document["profiles"]), c.left) << c.profiles;
        // A second take finds nothing and reports false, as does an array under "profiles".
        EXPECT_FALSE(take_launcher_profile(document));
    }
    ordered_json no_profiles = ordered_json::parse(R"({"profiles": []})");
    EXPECT_FALSE(take_launcher_profile(no_profiles));
}

TEST(OfficialProfiles, JavaArgumentsHalveTheMemoryIntoOneOrTwoGigabytes) {
    // -Xms is half of -Xmx in whole gigabytes, held between 1 and 2. So 2 and 3 give 1, 4 gives 2,
    // and 6 and 16 are capped at 2. Extra arguments follow the G1 flags.
    EXPECT_EQ(official_java_args(2, ""), "-Xmx2G -Xms1G -XX:+UnlockExperimentalVMOptions -XX:+UseG1GC");
    EXPECT_EQ(official_java_args(3, "").substr(0, 13), "-Xmx3G -Xms1G");
    EXPECT_EQ(official_java_args(4, "").substr(0, 13), "-Xmx4G -Xms2G");
    EXPECT_EQ(official_java_args(6, "").substr(0, 13), "-Xmx6G -Xms2G");
    EXPECT_EQ(official_java_args(16, "-Da=1"), "-Xmx16G -Xms2G -XX:+UnlockExperimentalVMOptions -XX:+UseG1GC -Da=1");
}

TEST(OfficialProfiles, IconIsA128PixelRgbaPngCarriedAsBase64) {
    auto png = official_profile_icon();
    // 33 bytes covers the 8-byte PNG signature plus the IHDR chunk of length, type, 13 data bytes
    // and CRC.
    ASSERT_GT(png.size(), 33u);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    auto be32 = [&](std::size_t at) { return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
    // In IHDR, width and height are big-endian at bytes 16 and 20, followed by bit depth and
    // colour type.
    EXPECT_EQ(be32(16), 128);
    EXPECT_EQ(be32(20), 128);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 6);  // RGBA

    const std::string url = official_profile_icon_url();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    // The buffer has spare room; the decoded length is then compared with png.size(), so the spare
    // room cannot hide a short decode.
    std::vector<unsigned char> decoded(png.size() + 4);
    std::size_t length = 0;
    // libsodium returns 0 on success, and the standard base64 alphabet is used with no ignored
    // characters.
    ASSERT_EQ(sodium_base642bin(decoded.data(), decoded.size(), url.data() + prefix.size(), url.size() - prefix.size(),
                                nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    EXPECT_TRUE(std::equal(png.begin(), png.end(), decoded.begin()) && length == png.size());
}

// Whatever a rewrite could not give back unchanged is refused up front.
TEST(OutsideJson, RefusesWhatARewriteWouldAlter) {
    // Refused: duplicate keys at top level and nested, an integer beyond 64 bits, an overflowing
    // exponent, trailing text, an invalid UTF-8 byte, and empty input.
    const char* refused[] = {
        R"({"a": 1, "a": 2})",
        R"({"p": {"x": {}, "x": {}}})",
        R"([123456789012345678901234567890])",
        R"([1e999])",
        R"({"a": 1} x)",
        "{\"a\": \"\xff\"}",
        "",
    };
    for (const char* text : refused) EXPECT_FALSE(parse_outside_json(text)) << text;
    // 600 levels of nesting exceed the 512-level limit tested below.
    EXPECT_FALSE(parse_outside_json(std::string(600, '[') + std::string(600, ']')));

    // The maximum unsigned 64-bit integer, negative numbers and fractions survive. Keys keep file
    // order rather than being sorted, and the same key may appear in different objects.
    auto kept = parse_outside_json(R"({"z": [1, -2, 2.5, 18446744073709551615], "a": {"k": 1}, "k": 2})");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->dump(), R"({"z":[1,-2,2.5,18446744073709551615],"a":{"k":1},"k":2})");
}

// The one-pass reader gives exactly what a plain ordered parse gives, members in file order,
// however many; depth is refused only past 512 levels.
TEST(OutsideJson, ReadsWhatAnOrderedParseReads) {
    std::string text = R"({"version": 3, "profiles": {)";
    // 3001 is prime and 7919 is not a multiple of it, so i*7919%3001 gives 3000 distinct,
    // scrambled keys. For example, i = 1 gives p1917 and i = 0 gives p0.
    for (int i = 2999; i >= 0; --i) {
        text += "\"p" + std::to_string(i * 7919 % 3001) + "\": {\"n\": " + std::to_string(i - 1500) +
                ", \"f\": 0.5, \"u\": 18446744073709551615, \"s\": \"\\u00e9\\n\\\"x\", \"a\": [null, true, [], {}]}";
        if (i) text += ", ";
    }
    // Nested arrays, a late top-level key and an empty key finish the document.
    text += R"(}, "settings": {"b": [1, [2, [3]]], "a": false}, "" : ""})";
    auto read = parse_outside_json(text);
    ASSERT_TRUE(read) << read.error().one_line();
    EXPECT_EQ(read->dump(2), ordered_json::parse(text).dump(2));
    // A top-level scalar is accepted.
    EXPECT_EQ(parse_outside_json("7")->dump(), "7");

    // Exactly 512 levels pass and 513 fail.
    EXPECT_TRUE(parse_outside_json(std::string(512, '[') + std::string(512, ']')));
    EXPECT_FALSE(parse_outside_json(std::string(513, '[') + std::string(513, ']')));
}

// The window's instance check reads the file the way a parse would, without building it.
TEST(OutsideJson, OurProfileOnlyInTheLastTopLevelProfilesObject) {
    // Found only when the last top-level "profiles" member is an object holding our key directly.
    // Unlike parse_outside_json, duplicate "profiles" keys are tolerated and the last one decides.
    // Any syntax or UTF-8 error gives false.
    struct Case {
        std::string text;
        bool found;
    } cases[] = {
        {R"({"profiles": {"a": {}, "wyvernholme-smp": null}})", true},
        {R"({"profiles": {"wyvernholme-smp": {"profiles": {}}}, "x": [{"wyvernholme-smp": 1}]})", true},
        {R"({"profiles": {"a": {"wyvernholme-smp": {}}}})", false},
        {R"({"wyvernholme-smp": {}, "profiles": {}})", false},
        {R"({"profiles": [{"wyvernholme-smp": {}}]})", false},
        {R"({"x": {"profiles": {"wyvernholme-smp": {}}}})", false},
        {R"({"profiles": {"wyvernholme-smp": {}}, "profiles": {}})", false},
        {R"({"profiles": {}, "profiles": {"wyvernholme-smp": {}}})", true},
        {R"({"profiles": {"wyvernholme-smp": {}}, "profiles": 1})", false},
        {R"([{"profiles": {"wyvernholme-smp": {}}}])", false},
        {R"({"profiles": {"wyvernholme-smp": {}}} x)", false},
        {"{\"profiles\": {\"wyvernholme-smp\": \"\xff\"}}", false},
        {R"({"profiles": {"wyvernholme-smp": {})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(holds_our_profile(c.text), c.found) << c.text;
}

TEST(OfficialFiles, ProfilesPathsKeepTheFilesThatExist) {
    test::TempDir tmp;
    // With neither file present, the desktop path alone is returned as the place to create.
    // Otherwise only existing files are returned, desktop first.
    EXPECT_EQ(launcher_profiles_paths(tmp.path()), (std::vector<fs::path>{tmp / "launcher_profiles.json"}));
    test::write_file(tmp / "launcher_profiles_microsoft_store.json", "{}");
    EXPECT_EQ(launcher_profiles_paths(tmp.path()), (std::vector<fs::path>{tmp / "launcher_profiles_microsoft_store.json"}));
    test::write_file(tmp / "launcher_profiles.json", "{}");
    EXPECT_EQ(launcher_profiles_paths(tmp.path()),
              (std::vector<fs::path>{tmp / "launcher_profiles.json", tmp / "launcher_profiles_microsoft_store.json"}));
    // The game directory is <data>/instances/<folder>/minecraft.
    EXPECT_EQ(official_game_dir("/d", "W"), fs::path("/d/instances/W/minecraft"));
}

TEST(OfficialFiles, RemoveProfileRewritesOnlyWhenItWasThere) {
    test::TempDir tmp;
    const fs::path file = tmp / "launcher_profiles.json";
    // A missing file gives success with false, and no file is created.
    auto removed = remove_launcher_profile(file);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed);
    EXPECT_FALSE(fs::exists(file));

    // The unusual spacing and newline would show up as a byte difference if the file were
    // rewritten.
    const std::string without = "{\"profiles\" : {\"a\": {}},\n\"version\": 3}";
    test::write_file(file, without);
    removed = remove_launcher_profile(file);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed);
    EXPECT_EQ(test::read_file(file), without);

    test::write_file(file, R"({"profiles": {"a": {}, "wyvernholme-smp": {}, "b": {}, "c": {}}, "version": 3})");
    removed = remove_launcher_profile(file);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(*removed);
    // Removal writes the file back with the last profile, c, moved into the gap.
    EXPECT_EQ(ordered_json::parse(test::read_file(file)).dump(), R"({"profiles":{"a":{},"c":{},"b":{}},"version":3})");
    // A rewrite leaves no temporary files behind.
    EXPECT_TRUE(test::leftover_temp_files(tmp.path()).empty());
}

// A profiles file beyond what we read (64 MiB) is an I/O error, and stays as it was.
TEST(OfficialFiles, AProfilesFileOverTheCapIsAnErrorAndStays) {
    test::TempDir tmp;
    const fs::path file = tmp / "launcher_profiles.json";
    test::write_file(file, "");
    // Sparse: nothing needs writing for its size to pass the cap.
    fs::resize_file(file, prism::kLauncherProfilesCap + 1);
    auto removed = remove_launcher_profile(file);
    ASSERT_FALSE(removed);
    // The error carries errc::file_too_large, and the file's size is unchanged.
    EXPECT_EQ(removed.error().code(), std::make_error_code(std::errc::file_too_large)) << removed.error().one_line();
    EXPECT_EQ(fs::file_size(file), prism::kLauncherProfilesCap + 1);
}

TEST(OfficialFiles, AFileThatCannotBeReadStrictlyIsAnErrorAndStaysAsItWas) {
    test::TempDir tmp;
    const fs::path file = tmp / "launcher_profiles.json";
    const std::string duplicated = R"({"profiles": {"wyvernholme-smp": {}, "a": 1, "a": 2}})";
    // A syntax error and a duplicate key get the same message, even when our profile is present,
    // and the file is left alone.
    for (const std::string& text : {std::string("{broken"), duplicated}) {
        test::write_file(file, text);
        auto removed = remove_launcher_profile(file);
        ASSERT_FALSE(removed) << text;
        EXPECT_EQ(removed.error().message(), "launcher_profiles.json contiene JSON inválido");
        EXPECT_EQ(test::read_file(file), text);
    }
}

// A link loop cannot be examined: reading it is an error, so a writer never takes it for a
// missing file; removal writes nothing without a file and leaves it be.
TEST(OfficialFiles, ALinkLoopIsAnErrorAndStaysAsItWas) {
    test::TempDir tmp;
    const fs::path file = tmp / "launcher_profiles.json";
    // A symlink that points at its own name forms a loop.
    fs::create_symlink("launcher_profiles.json", file);
    EXPECT_FALSE(read_outside_json(file, "x", prism::kLauncherProfilesCap));
    auto removed = remove_launcher_profile(file);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed);
    EXPECT_TRUE(fs::is_symlink(file));
}

struct OfficialInstall : ::testing::Test {
    test::TempDir tmp;
    fs::path data_dir = tmp / "data";
    fs::path mc = tmp / "AppData" / ".minecraft";
    // The launcher is built from the .minecraft path and std::nullopt.
    OfficialLauncher launcher{mc, std::nullopt};
    records::Settings settings;
    // The keys are out of alphabetical order, so the version file test can show that the cached
    // order is kept.
    ordered_json fabric = ordered_json::parse(
        R"({"id": "fabric-loader-0.20.0-26.3", "inheritsFrom": "26.3", "z": [1], "mainClass": "K"})");

    void seed_fabric_cache() {
        // The same cache name fetch_fabric_profile uses for 26.3 with 0.20.0.
        test::write_file(data_dir / "cache" / "fabric-profile-26.3-0.20.0.json", fabric.dump(2));
    }
    Result<> install() {
        // Folder name, display name, versions, settings, std::nullopt and the server address. The
        // address also feeds build_jvm_properties in the expected javaArgs.
        return install_official(launcher, data_dir, "Wyvernholme-SMP", "Wyvernholme SMP", "26.3", "0.20.0", settings,
                                std::nullopt, std::string("play.example.net:25565"));
    }
    ordered_json profile_in(const char* file) {
        return ordered_json::parse(test::read_file(mc / file))["profiles"]["wyvernholme-smp"];
    }
    // Every test starts with the Fabric cache seeded.
    void SetUp() override { seed_fabric_cache(); }
};

TEST_F(OfficialInstall, WithoutProfilesFilesCreatesTheDesktopOneAndTheVersionFile) {
    ASSERT_TRUE(install());
    EXPECT_TRUE(fs::is_directory(data_dir / "instances" / "Wyvernholme-SMP" / "minecraft"));
    // The version JSON goes to versions/<id>/<id>.json and matches the cached profile dumped with
    // two-space indent.
    EXPECT_EQ(test::read_file(mc / "versions" / "fabric-loader-0.20.0-26.3" / "fabric-loader-0.20.0-26.3.json"),
              fabric.dump(2));
    const ordered_json document = ordered_json::parse(test::read_file(mc / "launcher_profiles.json"));
    EXPECT_EQ(keys_of(document), (std::vector<std::string>{"profiles", "settings", "version"}));
    EXPECT_EQ(keys_of(document["profiles"]), (std::vector<std::string>{"wyvernholme-smp"}));
    const ordered_json profile = document["profiles"]["wyvernholme-smp"];
    EXPECT_EQ(profile["gameDir"], (data_dir / "instances" / "Wyvernholme-SMP" / "minecraft").string());
    EXPECT_EQ(profile["lastVersionId"], "fabric-loader-0.20.0-26.3");
    // Default settings give 6 GB, with the server's JVM properties appended.
    EXPECT_EQ(profile["javaArgs"],
              official_java_args(6, prism::build_jvm_properties(std::nullopt, std::string("play.example.net:25565"))));
    // A missing Store file is not created.
    EXPECT_FALSE(fs::exists(mc / "launcher_profiles_microsoft_store.json"));
}

TEST_F(OfficialInstall, WritesEveryExistingProfilesFileAndKeepsCreated) {
    // With only the Store file present, only that file is written, and its created value is kept.
    test::write_file(mc / "launcher_profiles_microsoft_store.json",
                     R"({"profiles": {"wyvernholme-smp": {"created": "2020-01-01T00:00:00.000Z"}, "b": {}}, "x": 1})");
    ASSERT_TRUE(install());
    EXPECT_FALSE(fs::exists(mc / "launcher_profiles.json"));
    EXPECT_EQ(profile_in("launcher_profiles_microsoft_store.json")["created"], "2020-01-01T00:00:00.000Z");

    test::write_file(mc / "launcher_profiles.json", R"({"profiles": {}})");
    ASSERT_TRUE(install());
    ordered_json desktop = profile_in("launcher_profiles.json");
    ordered_json store = profile_in("launcher_profiles_microsoft_store.json");
    // Both files get the same lastUsed. created differs because only the Store entry had an
    // earlier one. All other fields match.
    EXPECT_EQ(desktop["lastUsed"], store["lastUsed"]);
    EXPECT_NE(desktop["created"], store["created"]);
    desktop.erase("created");
    store.erase("created");
    EXPECT_EQ(desktop, store);
    EXPECT_TRUE(test::leftover_temp_files(tmp.path()).empty());
}

TEST_F(OfficialInstall, AProfilesFileItCannotUseFailsAndStaysByteForByte) {
    const std::string not_utf8 = Error::from_errno(EILSEQ).one_line();
    // A lone 0xE9 byte is not valid UTF-8 and yields the EILSEQ error text.
    const std::string texts[] = {"{\"profiles\": {\"a\": 1, \"a\": 2}}", "{\"profiles\": []}", "[]", "{oops",
                                 "{\"profiles\": {\"a\": {\"name\": \"Caf\xe9\"}}}"};
    const std::string errors[] = {"launcher_profiles.json contiene JSON inválido",
                                  "El campo 'profiles' de launcher_profiles.json no es un objeto",
                                  "launcher_profiles.json no es un objeto JSON",
                                  "launcher_profiles.json contiene JSON inválido", not_utf8};
    // Each failure leaves the file exactly as written.
    for (int i = 0; i < 5; ++i) {
        test::write_file(mc / "launcher_profiles.json", texts[i]);
        auto installed = install();
        ASSERT_FALSE(installed) << texts[i];
        EXPECT_EQ(installed.error().message(), errors[i]);
        EXPECT_EQ(test::read_file(mc / "launcher_profiles.json"), texts[i]);
    }
}

// The profile's id becomes a folder name; "." or ".." would name "versions" or ".minecraft".
TEST_F(OfficialInstall, AVersionIdOfDotsNeverNamesAFolder) {
    // "." and ".." are refused before the versions folder or any profiles file is written, so the
    // .minecraft folder stays empty.
    for (const char* id : {".", ".."}) {
        fabric["id"] = id;
        seed_fabric_cache();
        auto installed = install();
        ASSERT_FALSE(installed) << id;
        EXPECT_EQ(installed.error().one_line(), std::string("ID de versión de Fabric inválido: ") + id);
        EXPECT_FALSE(fs::exists(mc / "versions"));
        EXPECT_FALSE(fs::exists(mc / "launcher_profiles.json"));
        EXPECT_TRUE(fs::is_empty(mc));
    }
}

}  // namespace
}  // namespace wyvern::bridge
