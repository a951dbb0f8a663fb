#pragma once
// Handing addresses and folders to the desktop's own handler (xdg-open):
// started from an argument vector, never a shell, so nothing inside an
// address is ever read as a command. The opener is not waited for and no
// handle to it is kept; the only failure reported is that it could not be
// started.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quorvel/core/error.hpp"

namespace quorvel::platform {

inline constexpr std::string_view kRefusedAddressText = "That is not an address a tool can open.";
inline constexpr std::string_view kAddressNotOpenedText = "The address could not be opened on this computer.";
inline constexpr std::string_view kFolderNotOpenedText = "The folder could not be opened on this computer.";
// The longest address (in UTF-8 bytes) handed outside.
inline constexpr std::size_t kMaxOutsideAddressBytes = 6000;

// The opener program: QUORVEL_OPENER when set and not empty (tests point it
// at a stand-in), else "xdg-open". Read afresh on each call.
std::string opener_program();

// The trimmed address when it may be opened outside: its lower-cased form
// starts with "https://", "http://", "mailto:", "tel:", "sms:" or
// "ms-windows-store://"; it is at most 6000 bytes; it holds no control
// character (below 32 or 127 to 159), no space and no " ' or `. None
// otherwise.
std::optional<std::string> checked_outside_address(std::string_view address);

// Checks the address as above (a Validation error of kRefusedAddressText,
// nothing started) and hands the trimmed address, case kept, to the opener as
// its one argument (a Process error of kAddressNotOpenedText when it cannot
// be started). Both errors are marked Worded: shown as they stand.
core::Result<void> open_address_outside(std::string_view address);

// Hands the folder to the opener as its one argument; a Process error of
// kFolderNotOpenedText when it cannot be started. The folder is not created
// or checked here.
core::Result<void> open_folder_outside(const std::filesystem::path& folder);

// Starts `program` (a path, or a name looked up in PATH) with `args`, in a
// session of its own and with stdio on /dev/null, and lets it go: the
// program is reparented away from the app at once, so it is neither waited
// for nor killed with the app. Fails when the program cannot be found or
// executed.
std::expected<void, std::error_code> start_detached(const std::string& program,
                                                    const std::vector<std::string>& args);


}  // namespace quorvel::platform
