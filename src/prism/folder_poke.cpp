#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/temp_file.hpp"
#include "prism/instance_files.hpp"

namespace wyvern::prism {
namespace fs = std::filesystem;

void poke_instances_folder(const fs::path& folder) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path marker = folder / (".wyvernholme-rescan-" + platform::random_name_part());
        int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return;
        }
        ::close(fd);
        ::unlink(marker.c_str());
        return;
    }
}

}  // namespace wyvern::prism
