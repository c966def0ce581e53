#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace wyvern::platform {

// An error value: the outermost message first, then each cause down to the root.
class Error {
public:
    explicit Error(std::string message);

    // Wraps this error under a new outer message.
    [[nodiscard]] Error context(std::string text) const&;
    [[nodiscard]] Error context(std::string text) &&;

    [[nodiscard]] const std::string& message() const { return chain_.front(); }
    [[nodiscard]] const std::string& root_cause() const { return chain_.back(); }
    [[nodiscard]] const std::vector<std::string>& chain() const { return chain_; }
    // The message and every cause joined with ": ".
    [[nodiscard]] std::string one_line() const;

    // The operating-system code of an I/O error at the root, empty otherwise.
    [[nodiscard]] std::error_code code() const { return code_; }
    [[nodiscard]] bool is_not_found() const;

    static Error from_code(std::error_code code);
    static Error from_errno(int err);

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::vector<std::string> chain_;
    std::error_code code_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
inline std::unexpected<Error> fail_io(std::error_code code) { return std::unexpected(Error::from_code(code)); }
inline std::unexpected<Error> fail_errno(int err) { return std::unexpected(Error::from_errno(err)); }

}  // namespace wyvern::platform

namespace wyvern {
using platform::Error;
using platform::fail;
using platform::fail_errno;
using platform::fail_io;
using platform::Result;
}  // namespace wyvern
