/*
 * Feeds parse_and_validate_pack signed envelopes built from a valid manifest with one edit
 * applied. Each limit is checked from both sides: at the limit the manifest must pass, and just
 * past it the first broken rule must be the error text. The edge cases are paired: 31 against 32
 * characters, 200 against 201 mods, 48 against 49 characters in an id, 500 against 501 files.
 * Every test keeps a test::ScopedTestKey member alive for its whole run.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pack/validate.hpp"
#include "support/signer.hpp"

namespace wyvern::pack {
namespace {

using Json = nlohmann::ordered_json;

// The hashes have the right lengths and lowercase digits; the upper-case variants below are
// refused.
const std::string kSha256(64, 'a');
const std::string kSha1(40, 'b');

// The url is built from the name, and the size of 10 bytes is well inside the limits.
Json mod(const std::string& name) {
    return {{"name", name}, {"size", 10}, {"sha256", kSha256}, {"url", "https://cdn.example/m/" + name}};
}

Json file(const std::string& path) {
    return {{"path", path}, {"size", 3}, {"sha256", kSha256}, {"url", "https://cdn.example/f?x=1"}};
}

// The baseline every case edits. The mod name uses +, _, - and . to show those characters are
// allowed, and the server uses an underscore, a hyphen and a port.
Json valid_manifest() {
    return {{"kind", "wyvernholme-pack"},
            {"revision", 7},
            {"minecraft", "1.21.4"},
            {"fabric", "0.16.10"},
            {"server", "srv_01-a:25566"},
            {"resource_pack",
             {{"size", 5}, {"sha256", kSha256}, {"sha1", kSha1}, {"url", "https://cdn.example/rp.zip"}}},
            {"mods", Json::array({mod("a+b_c-1.2.jar")})},
            {"files", Json::array({file("config/a.txt")})}};
}

Result<records::Pack> validate(const Json& manifest) {
    // The envelope is built from the dumped text, unlike SignatureIsCheckedFirst, which passes its
    // own signature.
    return parse_and_validate_pack(test::make_envelope(manifest.dump()));
}

class PackValidation : public ::testing::Test {
    test::ScopedTestKey key_;
};

TEST_F(PackValidation, AcceptsAValidManifestUnchanged) {
    auto pack = validate(valid_manifest());
    ASSERT_TRUE(pack) << pack.error().one_line();
    EXPECT_EQ(pack->revision, 7u);
    EXPECT_EQ(pack->schema, 2u);  // absent reads as 2
    // With no target given, the resource pack goes to this default path.
    EXPECT_EQ(pack->resource_pack->target, "wyvernholme-pack/server-pack.zip");
}

TEST_F(PackValidation, LimitsThatPass) {
    // Each edit sits at an edge that must still pass; 536870912 is 512 MiB.
    const std::function<void(Json&)> edits[] = {
        [](Json& m) { m.erase("server"); },
        [](Json& m) { m["server"] = "[2001:db8::1]:25565"; },
        [](Json& m) { m["schema"] = 1; },
        [](Json& m) { m["minecraft"] = std::string(31, '1'); },
        [](Json& m) {
            m["mods"] = Json::array();
            for (int i = 0; i < 200; ++i) m["mods"].push_back(mod("m" + std::to_string(i) + ".jar"));
        },
        [](Json& m) { m["mods"][0]["size"] = 536870912; },
        [](Json& m) {
            m["mods"][0]["optional"] = {{"id", std::string(48, 'x')}, {"label", "Shaders"}};
        },
        [](Json& m) {
            m["files"] = Json::array();
            for (int i = 0; i < 500; ++i) m["files"].push_back(file("config/f" + std::to_string(i)));
        },
        [](Json& m) { m["files"] = Json::array(); },
        [](Json& m) { m["resource_pack"]["target"] = "resourcepacks/pack.zip"; },
    };
    // The index names the failing edit in the message, since the lambdas cannot be printed.
    int i = 0;
    for (const auto& edit : edits) {
        auto manifest = valid_manifest();
        edit(manifest);
        auto pack = validate(manifest);
        EXPECT_TRUE(pack) << "edit " << i << ": " << pack.error().one_line();
        ++i;
    }
}

TEST_F(PackValidation, FirstBrokenRuleIsTheError) {
    struct Case {
        std::function<void(Json&)> edit;
        std::string error;
    };
    // Each edit breaks one rule, and the expected text is the whole one-line error.
    const Case cases[] = {
        {[](Json& m) { m["kind"] = "Wyvernholme-pack"; }, "Manifiesto del pack inválido"},
        {[](Json& m) { m["revision"] = 0; }, "Manifiesto del pack inválido"},
        {[](Json& m) { m["schema"] = 0; }, "Manifiesto del pack inválido"},
        {[](Json& m) { m["schema"] = 3; }, "Manifiesto del pack inválido"},
        {[](Json& m) { m["minecraft"] = std::string(32, '1'); }, "Versiones de Minecraft o Fabric inválidas"},
        {[](Json& m) { m["minecraft"] = "1.21 "; }, "Versiones de Minecraft o Fabric inválidas"},
        {[](Json& m) { m["fabric"] = ""; }, "Versiones de Minecraft o Fabric inválidas"},
        {[](Json& m) { m["server"] = "srv 1"; }, "Dirección de servidor inválida en el manifiesto"},
        {[](Json& m) { m["server"] = "srv/1"; }, "Dirección de servidor inválida en el manifiesto"},
        {[](Json& m) { m["server"] = ""; }, "Dirección de servidor inválida en el manifiesto"},
        {[](Json& m) { m["mods"] = Json::array(); }, "El manifiesto debe contener entre 1 y 200 mods"},
        {[](Json& m) {
             // Appends 200 to the baseline's one mod, making 201.
             for (int i = 0; i < 200; ++i) m["mods"].push_back(mod("m" + std::to_string(i) + ".jar"));
         },
         "El manifiesto debe contener entre 1 y 200 mods"},
        {[](Json& m) { m["mods"] = Json::array({mod("Sodium.jar"), mod("sodium.jar")}); },
         "Mod inválido en el pack: sodium.jar"},
        {[](Json& m) { m["mods"][0] = mod(".jar"); }, "Mod inválido en el pack: .jar"},
        {[](Json& m) { m["mods"][0] = mod(".hidden.jar"); }, "Mod inválido en el pack: .hidden.jar"},
        {[](Json& m) { m["mods"][0] = mod("mod.JAR"); }, "Mod inválido en el pack: mod.JAR"},
        {[](Json& m) { m["mods"][0] = mod("a/b.jar"); }, "Mod inválido en el pack: a/b.jar"},
        {[](Json& m) { m["mods"][0]["size"] = 536870913; }, "Mod inválido en el pack: a+b_c-1.2.jar"},
        {[](Json& m) { m["mods"][0]["size"] = 0; }, "Mod inválido en el pack: a+b_c-1.2.jar"},
        {[](Json& m) { m["mods"][0]["sha256"] = "A" + kSha256.substr(1); }, "Mod inválido en el pack: a+b_c-1.2.jar"},
        {[](Json& m) { m["mods"][0]["url"] = "http://cdn.example/x.jar"; },
         "Se requiere una URL HTTPS sin credenciales"},
        {[](Json& m) {
             // Optional ids also collide regardless of case.
             m["mods"] = Json::array({mod("a.jar"), mod("b.jar")});
             m["mods"][0]["optional"] = {{"id", "Shaders"}, {"label", "S"}};
             m["mods"][1]["optional"] = {{"id", "shaders"}, {"label", "S"}};
         },
         "Metadatos de mod opcional inválidos: shaders"},
        {[](Json& m) { m["mods"][0]["optional"] = {{"id", std::string(49, 'x')}, {"label", "S"}}; },
         "Metadatos de mod opcional inválidos: " + std::string(49, 'x')},
        {[](Json& m) { m["mods"][0]["optional"] = {{"id", "x"}, {"label", " \u3000 "}}; },
         "Metadatos de mod opcional inválidos: x"},
        {[](Json& m) { m["resource_pack"]["target"] = "config/pack.zip"; }, "Carpeta destino no permitida: config"},
        {[](Json& m) { m["resource_pack"]["sha1"] = std::string(40, 'B'); }, "Resource Pack inválido en el manifiesto"},
        {[](Json& m) { m["resource_pack"]["url"] = "https://u@cdn.example/rp.zip"; },
         "Se requiere una URL HTTPS sin credenciales"},
        {[](Json& m) {
             // 1 + 500 makes 501 files, one past the 500 that pass above.
             for (int i = 0; i < 500; ++i) m["files"].push_back(file("config/f" + std::to_string(i)));
         },
         "Demasiados archivos auxiliares en el pack"},
        {[](Json& m) { m["files"] = Json::array({file("config/a.txt"), file("config/A.txt")}); },
         "Archivo auxiliar inválido: config/A.txt"},
        {[](Json& m) { m["files"][0]["path"] = "mods/x.jar"; }, "Carpeta destino no permitida: mods"},
        {[](Json& m) { m["files"][0]["path"] = "CONFIG/x"; }, "Carpeta destino no permitida: CONFIG"},
        {[](Json& m) { m["files"][0]["path"] = "config/../x"; }, "Segmento de ruta inválido: config/../x"},
        {[](Json& m) { m["files"][0]["size"] = 0; }, "Archivo auxiliar inválido: config/a.txt"},
        {[](Json& m) { m["files"][0]["url"] = "https://cdn.example/f#"; }, "Se requiere una URL HTTPS sin credenciales"},
        // Windows names that are devices, for mods as for any other file.
        {[](Json& m) { m["mods"][0] = mod("CON.jar"); }, "Mod inválido en el pack: CON.jar"},
        {[](Json& m) { m["mods"][0] = mod("nul.jar"); }, "Mod inválido en el pack: nul.jar"},
        {[](Json& m) { m["files"][0]["path"] = "config/com1.txt"; }, "Segmento de ruta inválido: config/com1.txt"},
        // Nothing may take the place of the resource pack or of our own files.
        {[](Json& m) { m["resource_pack"]["target"] = "wyvernholme-pack/client-state.json"; },
         "Resource Pack inválido en el manifiesto"},
        {[](Json& m) { m["resource_pack"]["target"] = "wyvernholme-pack/Game.lock"; },
         "Resource Pack inválido en el manifiesto"},
        {[](Json& m) { m["files"].push_back(file("wyvernholme-pack/Server-Pack.zip")); },
         "Archivo auxiliar inválido: wyvernholme-pack/Server-Pack.zip"},
        {[](Json& m) {
             // A file may not take the target's name either, compared regardless of case.
             m["resource_pack"]["target"] = "resourcepacks/x.zip";
             m["files"].push_back(file("resourcepacks/X.zip"));
         },
         "Archivo auxiliar inválido: resourcepacks/X.zip"},
        {[](Json& m) { m["files"][0]["path"] = "wyvernholme-pack/client-state.json"; },
         "Archivo auxiliar inválido: wyvernholme-pack/client-state.json"},
        {[](Json& m) { m["files"][0]["path"] = "wyvernholme-pack/GAME.LOCK"; },
         "Archivo auxiliar inválido: wyvernholme-pack/GAME.LOCK"},
        // Reading and signature errors pass unchanged.
        {[](Json& m) { m.erase("kind"); }, "missing field `kind` at line 1 column 585"},
    };
    // Each case starts from a fresh baseline, so only one rule is broken at a time.
    for (const auto& c : cases) {
        auto manifest = valid_manifest();
        c.edit(manifest);
        auto pack = validate(manifest);
        // ASSERT ends the loop at the first edit that wrongly passes, printing the error it
        // expected.
        ASSERT_FALSE(pack) << c.error;
        EXPECT_EQ(pack.error().one_line(), c.error);
    }
}

TEST_F(PackValidation, SignatureIsCheckedFirst) {
    // The crafted signature accompanies a manifest that is otherwise valid, so the signature error
    // is the only one that can come out.
    auto bytes = test::make_envelope(valid_manifest().dump(), test::crafted::s_plus_l(valid_manifest().dump()));
    auto pack = parse_and_validate_pack(bytes);
    ASSERT_FALSE(pack);
    EXPECT_EQ(pack.error().message(), "Firma de manifiesto inválida");
}

}  // namespace
}  // namespace wyvern::pack
