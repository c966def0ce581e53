#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/platform.hpp"
#include "prism/discovery.hpp"

namespace wyvern::prism {

// Prism Launcher's command: its executable, with "-d" and the data folder unless Prism
// Launcher would pick that folder by itself.
platform::Command prism_command(const PrismInstall& prism);

// Starts Prism Launcher for the user (sign-in, instance choice); never waits for it.
Result<> open_prism(const PrismInstall& prism);

// Starts the instance, optionally joining a server, and watches Prism Launcher for about a
// second: an early non-zero exit is an error carrying its last line of standard error.
Result<> launch_prism_instance(const PrismInstall& prism, std::string_view instance_name,
                               const std::optional<std::string>& server_address, bool fresh_instance);

// "exit code: 1", or "exit code: 0xc0000005" when the highest bit is set.
std::string exit_status_text(std::uint32_t exit_code);
// The last line of standard error with text on it, or the hint to check the account and Java.
std::string prism_error_line(std::string_view stderr_bytes);
Error err_prism_start_failed(std::uint32_t exit_code, std::string_view line);

bool has_prism_account(const PrismInstall& prism);

// Removes our instance folder when it is a real folder holding our instance (its display name
// `display_name`); false when there was none, or the folder there is not ours and stays.
Result<bool> remove_prism_instance(const PrismInstall& prism, std::string_view instance_name,
                                   std::string_view display_name);

}  // namespace wyvern::prism
