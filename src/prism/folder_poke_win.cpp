#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/temp_file.hpp"
#include "platform/text.hpp"
#include "prism/instance_files.hpp"

namespace wyvern::prism {
namespace fs = std::filesystem;

void poke_instances_folder(const fs::path& folder) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path marker =
            folder / platform::path_from_utf8(".wyvernholme-rescan-" + platform::random_name_part());
        // Deleted as the handle closes: the marker never outlives this call, even when we crash.
        HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            return;
        }
        ::CloseHandle(file);
        return;
    }
}

}  // namespace wyvern::prism
