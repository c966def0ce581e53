/*
 * Decodes the pack manifest JSON into Pack and its nested records. Each record has a table that
 * binds a JSON key to a struct member, a value reader, and whether the key is required.
 * decode::document runs read_pack_value over the whole payload. From there each table entry calls
 * the next level down: read_pack_value reaches read_mod_entry, read_resource_pack and
 * read_extra_file, which reach read_optional_meta and read_policy. Values are checked only for
 * their JSON type here, and json_name maps a policy back to its JSON word.
 */
#include "records/pack.hpp"

#include <array>

#include "records/decoder.hpp"

namespace wyvern::records {
namespace {

using decode::field;
using decode::Need;
using decode::Reader;

// The position of each word is what read_policy and json_name translate: index 0 is Managed and
// index 1 is DefaultOnce, so this order must stay in step with both functions.
constexpr std::array<std::string_view, 2> kPolicyNames{"managed", "default_once"};

Result<FilePolicy> read_policy(Reader& r) {
    auto index = decode::unit_variant(r, kPolicyNames);
    if (!index) return fail(index.error());
    return *index == 0 ? FilePolicy::Managed : FilePolicy::DefaultOnce;
}

Result<OptionalMeta> read_optional_meta(Reader& r) {
    static constexpr decode::FieldTable kFields[] = {
        field<&OptionalMeta::id, &decode::text>("id", Need::Required),
        field<&OptionalMeta::label, &decode::text>("label", Need::Required),
        field<&OptionalMeta::default_, &decode::boolean>("default", Need::Default),
    };
    // The count in the second name matches the table's three entries; keep the two equal when a
    // field is added or removed.
    return decode::record<OptionalMeta>(r, {"struct OptionalMeta", "struct OptionalMeta with 3 elements"}, kFields);
}

Result<ModEntry> read_mod_entry(Reader& r) {
    static constexpr decode::FieldTable kFields[] = {
        field<&ModEntry::name, &decode::text>("name", Need::Required),
        field<&ModEntry::size, &decode::u64>("size", Need::Required),
        field<&ModEntry::sha256, &decode::text>("sha256", Need::Required),
        field<&ModEntry::url, &decode::text>("url", Need::Required),
        field<&ModEntry::optional, &decode::optional<&read_optional_meta>>("optional", Need::Default),
    };
    // Only the five keys listed are read into ModEntry; optional may be absent, in which case the
    // member stays an empty optional as ModEntry initialises it.
    return decode::record<ModEntry>(r, {"struct ModEntry", "struct ModEntry with 5 elements"}, kFields);
}

Result<ResourcePackFile> read_resource_pack(Reader& r) {
    static constexpr decode::FieldTable kFields[] = {
        field<&ResourcePackFile::target, &decode::text>("target", Need::Default),
        field<&ResourcePackFile::size, &decode::u64>("size", Need::Required),
        field<&ResourcePackFile::sha256, &decode::text>("sha256", Need::Required),
        field<&ResourcePackFile::sha1, &decode::text>("sha1", Need::Required),
        field<&ResourcePackFile::url, &decode::text>("url", Need::Required),
    };
    return decode::record<ResourcePackFile>(r, {"struct ResourcePackFile", "struct ResourcePackFile with 5 elements"},
                                            kFields);
}

Result<ExtraFile> read_extra_file(Reader& r) {
    static constexpr decode::FieldTable kFields[] = {
        field<&ExtraFile::path, &decode::text>("path", Need::Required),
        field<&ExtraFile::policy, &read_policy>("policy", Need::Default),
        field<&ExtraFile::size, &decode::u64>("size", Need::Required),
        field<&ExtraFile::sha256, &decode::text>("sha256", Need::Required),
        field<&ExtraFile::url, &decode::text>("url", Need::Required),
    };
    return decode::record<ExtraFile>(r, {"struct ExtraFile", "struct ExtraFile with 5 elements"}, kFields);
}

Result<Pack> read_pack_value(Reader& r) {
    // Entries follow the member order of Pack. Keys marked Default may be missing, leaving members
    // as Pack initialises them: schema 2, no changelog, no server, no resource pack, and empty
    // mods and files.
    static constexpr decode::FieldTable kFields[] = {
        field<&Pack::kind, &decode::text>("kind", Need::Required),
        field<&Pack::schema, &decode::u32>("schema", Need::Default),
        field<&Pack::revision, &decode::u64>("revision", Need::Required),
        field<&Pack::changelog, &decode::optional<&decode::text>>("changelog", Need::Default),
        field<&Pack::minecraft, &decode::text>("minecraft", Need::Required),
        field<&Pack::fabric, &decode::text>("fabric", Need::Required),
        field<&Pack::server, &decode::optional<&decode::text>>("server", Need::Default),
        field<&Pack::resource_pack, &decode::optional<&read_resource_pack>>("resource_pack", Need::Default),
        field<&Pack::mods, &decode::list<&read_mod_entry>>("mods", Need::Default),
        field<&Pack::files, &decode::list<&read_extra_file>>("files", Need::Default),
    };
    return decode::record<Pack>(r, {"struct Pack", "struct Pack with 10 elements"}, kFields);
}

}  // namespace

// Inverse of read_policy: Managed gives "managed" and every other policy gives "default_once".
std::string_view json_name(FilePolicy policy) { return kPolicyNames[policy == FilePolicy::Managed ? 0 : 1]; }

Result<Pack> read_pack(std::string_view bytes) { return decode::document<&read_pack_value>(bytes); }

}  // namespace wyvern::records
