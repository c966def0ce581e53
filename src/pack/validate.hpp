#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/error.hpp"
#include "platform/text.hpp"
#include "records/pack.hpp"

namespace wyvern::pack {

// Where the resource pack and the extra files may go inside the game folder, in this order.
inline constexpr std::string_view kResourcePackRootList[] = {"wyvernholme-pack", "resourcepacks"};
inline constexpr std::string_view kExtraFileRootList[] = {"config", "shaderpacks", "resourcepacks",
                                                          "wyvernholme-pack"};
inline constexpr std::span<const std::string_view> kResourcePackRoots{kResourcePackRootList};
inline constexpr std::span<const std::string_view> kExtraFileRoots{kExtraFileRootList};

// Our own files in the game folder's "wyvernholme-pack": the client state we write for the
// game-side mod and the lock the game holds. Nothing from a pack may take their place.
inline constexpr std::string_view kPackFolder = "wyvernholme-pack";
inline constexpr std::string_view kClientStateFile = "client-state.json";
inline constexpr std::string_view kGameLockFile = "game.lock";

inline constexpr std::uint64_t kMaxPackFileSize = 536'870'912;

using platform::is_lower_hex;

// Verifies the signed bytes with the built-in key, reads the `Pack` and checks every value the
// installer, the bridges and the game side rely on. The first broken rule is the error.
Result<records::Pack> parse_and_validate_pack(std::string_view bytes);

}  // namespace wyvern::pack
