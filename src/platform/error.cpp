#include "platform/error.hpp"

#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include "platform/windows_layer.hpp"
#endif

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

namespace {

std::string code_text(std::error_code code) {
#ifdef _WIN32
    // libstdc++ takes the system's text through FormatMessageA, in the ANSI code page.
    if (code.category() == std::system_category()) {
        if (auto text = windows::system_message(static_cast<std::uint32_t>(code.value())); !text.empty())
            return text;
    }
#endif
    return code.message();
}

}  // namespace

Error Error::from_code(std::error_code code) {
    Error e(code_text(code) + " (os error " + std::to_string(code.value()) + ")");
    e.code_ = code;
    return e;
}

Error Error::from_errno(int err) { return from_code(std::error_code(err, std::generic_category())); }

}  // namespace wyvern::platform
