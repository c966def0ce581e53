/*
 * Checks the readers of three record kinds (the signed envelope, the release manifest with its
 * artifacts, and the server status reply) against both accepted JSON shapes: an object with named
 * keys, or a positional array. It also checks the exact error text each failure yields.
 * manifest_with builds manifest text by splicing extra keys into a fixed two-key object, so each
 * case varies only what it adds. The last test runs every reader first and compares its message
 * with the position suffix removed by message_of. One table therefore covers both success ("ok")
 * and each failure kind.
 */
#include <string>

#include <gtest/gtest.h>

#include "reader_message.hpp"
#include "records/envelope.hpp"
#include "records/status.hpp"

namespace wyvern::records {
namespace {

using testing::message_of;

// One artifact in object form, spliced twice below, so that the single `artifact` and an element
// of `artifacts` can both be compared with the same expected Artifact built from these values.
constexpr std::string_view kArtifact =
    R"({"platform":"windows","arch":"x86_64","url":"https://h/l.exe","size":123,"sha256":"ab"})";

// `extra` is one or more "key":value pairs with no leading comma; for example "artifact":null
// yields {"kind":"wyvernholme-launcher","version":"0.3.0","artifact":null}.
std::string manifest_with(std::string_view extra) {
    std::string json = R"({"kind":"wyvernholme-launcher","version":"0.3.0")";
    // The comma is added only for a non-empty extra, since an object ending in `,}` would fail as
    // a trailing comma.
    if (!extra.empty()) json += "," + std::string(extra);
    return json + "}";
}

// Keys match case-exactly, so "Payload" and the array under "v" are skipped as unknown keys. The
// payload keeps its surrounding spaces because values are not trimmed.
TEST(EnvelopeRecord, ReadsBothFormsAndSkipsOtherKeys) {
    const auto object = read_envelope(R"({"payload":" eyJ9 ","signature":"c2ln","Payload":"x","v":[1]})");
    ASSERT_TRUE(object) << object.error().message();
    EXPECT_EQ(*object, (Envelope{" eyJ9 ", "c2ln"}));  // taken as they stand

    // In array form the two elements fill payload, then signature, by position.
    const auto array = read_envelope(R"(["p", "s"])");
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(*array, (Envelope{"p", "s"}));
}

// A missing key and an explicit null both leave `artifact` empty, while a missing `artifacts`
// reads as an empty list; the two keys may also appear together.
TEST(ReleaseManifestRecord, ArtifactsAreOptionalInTwoWays) {
    const auto none = read_manifest(manifest_with(""));
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_EQ(none->kind, "wyvernholme-launcher");
    EXPECT_EQ(none->version, "0.3.0");
    EXPECT_FALSE(none->artifact);
    EXPECT_TRUE(none->artifacts.empty());

    const auto null_artifact = read_manifest(manifest_with(R"("artifact":null)"));
    ASSERT_TRUE(null_artifact);
    EXPECT_FALSE(null_artifact->artifact);

    // `artifacts` mixes both forms: the first element is an object, the second a five-element
    // array in the order platform, arch, url, size, sha256.
    const auto both = read_manifest(manifest_with(std::string(R"("artifact":)") + std::string(kArtifact) +
                                                  R"(,"artifacts":[)" + std::string(kArtifact) + R"(,["linux","aarch64","u",0,"cd"]])"));
    ASSERT_TRUE(both) << both.error().message();
    const Artifact windows{"windows", "x86_64", "https://h/l.exe", 123, "ab"};
    EXPECT_EQ(both->artifact, windows);
    ASSERT_EQ(both->artifacts.size(), 2u);
    EXPECT_EQ(both->artifacts[0], windows);
    EXPECT_EQ(both->artifacts[1], (Artifact{"linux", "aarch64", "u", 0, "cd"}));  // size 0 reads

    // Two of the four manifest positions are enough here, so the positions after kind and version
    // can be left off; the error table shows that one element is too few.
    const auto array = read_manifest(R"(["k", "1.0.0"])");
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(array->version, "1.0.0");
    EXPECT_TRUE(array->artifacts.empty());
}

// Everything but `players` is skipped whatever it holds. PlayersPayload is built as {online, max},
// and online is a signed 32-bit value, so -5 is accepted as written.
TEST(StatusRecord, ReadsOnlyThePlayersOfAServerReply) {
    const auto full = read_status_payload(R"({
      "version": {"name": "26.3", "protocol": 800},
      "description": {"text": "Wyvernholme", "extra": [{"text": "SMP", "bold": true}]},
      "favicon": "data:image/png;base64,AAAA",
      "players": {"max": 100, "online": -5, "sample": [{"name": "Alex", "id": "0000"}]},
      "enforcesSecureChat": false
    })");
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->players, (PlayersPayload{-5, 100}));

    // No players key, players null, and an array form whose single element is null all read as a
    // status without players.
    for (std::string_view no_players : {R"({"version":{}})", R"({"players":null})", "[null]"}) {
        const auto status = read_status_payload(no_players);
        ASSERT_TRUE(status) << no_players << ": " << status.error().message();
        EXPECT_FALSE(status->players) << no_players;
    }
    // The array form nests: the outer array is the status and the inner one holds players in the
    // order online, max. Both limits, -2^31 and 2^31-1, are accepted.
    const auto extremes = read_status_payload(R"([[-2147483648, 2147483647]])");
    ASSERT_TRUE(extremes) << extremes.error().message();
    EXPECT_EQ(extremes->players, (PlayersPayload{-2147483648, 2147483647}));
}

// Each row stores the actual message beside the expected one, so every reader runs before any
// comparison and a mismatch is labelled by `name`.
TEST(EnvelopeReleaseStatusRecords, ReportTheReadersMessages) {
    struct Case {
        std::string name;
        std::string error;  // "ok" when it reads
        std::string actual;
    };
    // Wraps a size literal in an otherwise complete artifact object, so the size cases differ only
    // in that number's text; the u64 maximum still reads as "ok".
    const auto artifact_with_size = [](std::string_view size) {
        return manifest_with(R"("artifact":{"platform":"windows","arch":"x86_64","url":"u","size":)" + std::string(size) +
                             R"(,"sha256":"s"})");
    };
    // A repeated key fails even when both values are equal. An array with more elements than the
    // record fails as trailing characters, not as a length error, while too few elements report
    // "invalid length N".
    const Case cases[] = {
        // Envelope.
        {"payload only in other case", "missing field `payload`",
         message_of(read_envelope(R"({"PAYLOAD":"p","signature":"s"})"))},
        {"signature twice, equal", "duplicate field `signature`",
         message_of(read_envelope(R"({"payload":"p","signature":"s","signature":"s"})"))},
        {"one element", "invalid length 1, expected struct Envelope with 2 elements",
         message_of(read_envelope(R"(["p"])"))},
        {"three elements", "trailing characters", message_of(read_envelope(R"(["p","s","x"])"))},
        {"payload not text", "invalid type: integer `5`, expected a string",
         message_of(read_envelope(R"({"payload":5,"signature":"s"})"))},
        {"payload null", "invalid type: null, expected a string",
         message_of(read_envelope(R"({"payload":null,"signature":"s"})"))},
        {"not a record", "invalid type: floating point `1.5`, expected struct Envelope", message_of(read_envelope("1.5"))},
        {"text after it", "trailing characters", message_of(read_envelope(R"({"payload":"p","signature":"s"} ,)"))},
        // Release manifest.
        {"version missing", "missing field `version`", message_of(read_manifest(R"({"kind":"k"})"))},
        {"kind and version missing", "missing field `kind`", message_of(read_manifest(R"({"artifacts":[]})"))},
        {"artifacts null", "invalid type: null, expected a sequence", message_of(read_manifest(manifest_with(R"("artifacts":null)")))},
        {"artifact not a record", "invalid type: string \"x\", expected struct Artifact",
         message_of(read_manifest(manifest_with(R"("artifact":"x")")))},
        {"size -1", "invalid value: integer `-1`, expected u64", message_of(read_manifest(artifact_with_size("-1")))},
        {"size 1.5", "invalid type: floating point `1.5`, expected u64", message_of(read_manifest(artifact_with_size("1.5")))},
        {"size max", "ok", message_of(read_manifest(artifact_with_size("18446744073709551615")))},
        {"artifact lacking sha256", "missing field `sha256`",
         message_of(read_manifest(manifest_with(R"("artifact":{"platform":"w","arch":"a","url":"u","size":1})")))},
        {"short artifact array", "invalid length 3, expected struct Artifact with 5 elements",
         message_of(read_manifest(manifest_with(R"("artifacts":[["w","a","u"]])")))},
        {"manifest array of one", "invalid length 1, expected struct Manifest with 4 elements",
         message_of(read_manifest(R"(["k"])"))},
        {"manifest array of five", "trailing characters", message_of(read_manifest(R"(["k","v",null,[],1])"))},
        // Status reply.
        {"players lacking max", "missing field `max`", message_of(read_status_payload(R"({"players":{"online":1}})"))},
        {"online above i32", "invalid value: integer `2147483648`, expected i32",
         message_of(read_status_payload(R"({"players":{"online":2147483648,"max":1}})"))},
        {"online below i32", "invalid value: integer `-2147483649`, expected i32",
         message_of(read_status_payload(R"({"players":{"online":-2147483649,"max":1}})"))},
        {"online fractional", "invalid type: floating point `1.0`, expected i32",
         message_of(read_status_payload(R"({"players":{"online":1.0,"max":1}})"))},
        {"players not a record", "invalid type: boolean `false`, expected struct PlayersPayload",
         message_of(read_status_payload(R"({"players":false})"))},
        {"empty array", "invalid length 0, expected struct StatusPayload with 1 element", message_of(read_status_payload("[]"))},
        {"players array of one", "invalid length 1, expected struct PlayersPayload with 2 elements",
         message_of(read_status_payload("[[1]]"))},
        {"status not a record", "invalid type: string \"x\", expected struct StatusPayload", message_of(read_status_payload("\"x\""))},
        // A hostile reply nested far deeper than any stack would take fails cleanly, inside a skipped key too.
        {"deeply nested skipped key", "recursion limit exceeded",
         message_of(read_status_payload("{\"description\":" + std::string(200'000, '[')))},
        {"deeply nested players", "recursion limit exceeded",
         message_of(read_status_payload([] {
             // Opens 100,000 objects under `sample`, an unknown key of players that is only
             // skipped, and never closes them; the reader must hit its depth limit before reaching
             // the missing end.
             std::string deep = R"({"players":{"online":1,"sample":)";
             for (int i = 0; i < 100'000; ++i) deep += R"({"a":)";
             return deep;
         }()))},
    };
    // EXPECT_EQ does not stop the loop, so every failing row is reported with its name.
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.error) << c.name;
}

}  // namespace
}  // namespace wyvern::records
