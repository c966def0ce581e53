#pragma once

#include <filesystem>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/error.hpp"

namespace wyvern::files {

// Turns a manifest path ("config/options.txt": "/"-separated, relative to the game folder)
// into a relative file-system path of at least two plain components whose first one is one
// of `allowed_roots` (compared case-sensitively). Touches no file. The error messages name the
// path as given ("Ruta inválida en el manifiesto: …", "Segmento de ruta inválido: …", "La ruta
// debe estar dentro de una subcarpeta permitida: …", "Ruta relativa no segura: …"), except the
// root check, which names the first segment ("Carpeta destino no permitida: …").
// Segments Windows would not keep as written count as bad segments too: a device name ("CON",
// "nul.txt", "COM1.cfg", any case, any extension) or a name ending in a dot or a space.
Result<std::filesystem::path> validate_manifest_path(std::string_view text,
                                                     std::span<const std::string_view> allowed_roots);
Result<std::filesystem::path> validate_manifest_path(std::string_view text,
                                                     std::initializer_list<std::string_view> allowed_roots);

}  // namespace wyvern::files
