#include "platform/error.hpp"

#include <cerrno>

namespace wyvern::platform {

Error::Error(std::string message) { chain_.push_back(std::move(message)); }

Error Error::context(std::string text) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(text));
}

Error Error::context(std::string text) && {
    chain_.insert(chain_.begin(), std::move(text));
    return std::move(*this);
}

std::string Error::one_line() const {
    std::string out;
    for (const auto& part : chain_) {
        if (!out.empty()) out += ": ";
        out += part;
    }
    return out;
}

bool Error::is_not_found() const { return code_ == std::errc::no_such_file_or_directory; }

Error Error::from_code(std::error_code code) {
    Error e(code.message() + " (os error " + std::to_string(code.value()) + ")");
    e.code_ = code;
    return e;
}

Error Error::from_errno(int err) { return from_code(std::error_code(err, std::generic_category())); }

}  // namespace wyvern::platform
