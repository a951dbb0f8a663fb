#pragma once
// The sign-in texts of connections: a key the person typed, or a page
// sign-in record "page:{"pass":...,"renew":...,"until":...}". Every text set
// in a run is held in memory for the run; a kept one is also sealed
// (kept_secrets.hpp), bound to the connection's id and host, and written as
// hexadecimal to connection_sign_ins.json:
//   {"kept": {"<connection id>": "<hex>", ...}, "protected_by": "<store>"}
// A file that does not read as that keeps nothing, and the next change keeps
// it aside as it is ("connection_sign_ins.json.unreadable-<ms>") before the
// file is written anew or removed.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::connectors {

inline constexpr std::string_view kNotAKeyText =
    "That does not look like a key: it is empty, too long or has a line break in it.";
inline constexpr std::string_view kNotKeptText = "The sign-in could not be kept on this computer.";
inline constexpr std::string_view kPassTooLongText = "The pass the service gave is too long to keep on this computer.";
// The longest page sign-in record kept: a service's passes are often far
// longer than a typed key, but never near this.
inline constexpr std::size_t kMaxPageSignInBytes = 64 * 1024;

// Trims the text; refuses (Validation kNotAKeyText) one that is then empty,
// over 4000 bytes or holds a control character. Sets it for this run; with
// `keep`, seals it into the file (Storage kNotKeptText when it cannot be
// sealed; the text stays in use for the run), without, drops any kept copy.
[[nodiscard]] core::Result<void> store_connection_sign_in(std::string_view connection_id, std::string_view text,
                                                          bool keep);
// A page sign-in record "page:{...}" made from a service's token answer,
// kept as store_connection_sign_in keeps a key; refused (Validation
// kPassTooLongText) only past kMaxPageSignInBytes.
[[nodiscard]] core::Result<void> store_page_sign_in(std::string_view connection_id, std::string_view record, bool keep);
// This run's text, else the kept one (when it opens for the connection's
// host now), else none.
std::optional<std::string> connection_sign_in(std::string_view connection_id);

struct SignInState {
  // connection_sign_in gives a text.
  bool available = false;
  // The file holds an entry for the connection, readable or not.
  bool kept = false;
};
SignInState sign_in_state(std::string_view connection_id);

// Drops the connection's text of this run and its kept copy (the file is
// written only when it held one).
[[nodiscard]] core::Result<void> forget_sign_in(std::string_view connection_id);

// Connection id to the hexadecimal sealed text; read afresh, never fails.
using KeptSignIns = std::map<std::string, std::string>;
KeptSignIns load_connection_sign_ins();
// Writes the file (deletes it when the map is empty).
[[nodiscard]] core::Result<void> save_connection_sign_ins(const KeptSignIns& kept);

// The protection step of a kept text: sealing or opening it with this
// user's key (kept_secrets.hpp), bound to `context`. None when it fails.
enum class ProtectDirection { protect, unprotect };
std::optional<std::string> dpapi_transform(std::string_view bytes, ProtectDirection direction,
                                           std::string_view context);

std::string hex_lower(std::string_view bytes);
std::optional<std::string> hex_decode(std::string_view text);

// Test seam: forgets every text of this run (the file is left alone).
void forget_run_sign_ins_for_tests();

}  // namespace quorvel::connectors
