/*
 * Describes the signed envelope, the artifact and the release manifest as field tables, and reads
 * each from a whole document through decode::document, which rejects anything after the value.
 * Each table lists its fields in the order the array form expects, and the same table drives the
 * object form by key. Artifacts are read through read_artifact and nested in the manifest either
 * alone, with null allowed, or as a list.
 */
#include "records/envelope.hpp"

#include "records/decoder.hpp"

namespace wyvern::records {
namespace {

using decode::field;
using decode::Need;
using decode::Reader;

// The array form of these records needs every element (the release manifest's trailing
// artifact fields excepted); a short array reports how many elements it had.

Result<Envelope> read_envelope_value(Reader& r) {
    // Static constexpr, so the table is built once; its order is the array form's element order.
    static constexpr decode::FieldTable kFields[] = {
        field<&Envelope::payload, &decode::text>("payload", Need::Required),
        field<&Envelope::signature, &decode::text>("signature", Need::Required),
    };
    // Accepts {"payload":...,"signature":...} or a two-element array in that order.
    return decode::record<Envelope>(r, {"struct Envelope", "struct Envelope with 2 elements"}, kFields);
}

Result<Artifact> read_artifact(Reader& r) {
    static constexpr decode::FieldTable kFields[] = {
        field<&Artifact::platform, &decode::text>("platform", Need::Required),
        field<&Artifact::arch, &decode::text>("arch", Need::Required),
        field<&Artifact::url, &decode::text>("url", Need::Required),
        field<&Artifact::size, &decode::u64>("size", Need::Required),
        field<&Artifact::sha256, &decode::text>("sha256", Need::Required),
    };
    // size is read through u64, so a negative size is an invalid value and a fractional one an
    // invalid type.
    return decode::record<Artifact>(r, {"struct Artifact", "struct Artifact with 5 elements"}, kFields);
}

Result<Manifest> read_manifest_value(Reader& r) {
    // artifact reads null as none. Both trailing fields may be absent in either form, leaving an
    // empty optional and an empty list.
    static constexpr decode::FieldTable kFields[] = {
        field<&Manifest::kind, &decode::text>("kind", Need::Required),
        field<&Manifest::version, &decode::text>("version", Need::Required),
        field<&Manifest::artifact, &decode::optional<&read_artifact>>("artifact", Need::Default),
        field<&Manifest::artifacts, &decode::list<&read_artifact>>("artifacts", Need::Default),
    };
    return decode::record<Manifest>(r, {"struct Manifest", "struct Manifest with 4 elements"}, kFields);
}

}  // namespace

// Any error is the reader's located message, passed up unchanged.
Result<Envelope> read_envelope(std::string_view bytes) { return decode::document<&read_envelope_value>(bytes); }
Result<Manifest> read_manifest(std::string_view bytes) { return decode::document<&read_manifest_value>(bytes); }

}  // namespace wyvern::records
