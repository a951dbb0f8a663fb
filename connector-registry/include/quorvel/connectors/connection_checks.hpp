#pragma once
// The checks every described connection passes before anything of it is
// offered: a connection is accepted whole, as one connector per action, or
// refused whole with one message naming the first rule it broke. Also the
// small rules other parts share: which addresses count as a service's host,
// the {name} placeholders, and the process-wide tables of connections (their
// page sign-ins and their hosts) filled while the registry loads.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/connectors/connector_file.hpp"
#include "quorvel/connectors/library_action.hpp"

namespace quorvel::connectors {

// The connectors of a passing connection, in action order, or its message:
// "\"<id>\": <text>" or "\"<id>\": action \"<action id>\": <text>".
using CheckOutcome = std::expected<std::vector<LibraryActionConnector>, std::string>;

CheckOutcome check_connector_entry(const ConnectorFileEntry& entry);

struct CheckedFile {
  std::vector<LibraryActionConnector> connectors;
  std::vector<std::string> messages;
};

// Every connection of a document, in order; each refused one adds
// "<source>: <message>". A document that cannot be read gives only
// "<source>: could not be read".
CheckedFile check_connector_file(std::string_view bytes, std::string_view source);

// The host part (lower-cased, port kept) of an address that may name a
// service: https to a named host, or http to 127.0.0.1 or localhost. None for
// anything else (no "://", an empty host, a user name, a placeholder, https
// to a local name, http to another, other schemes, schemes in capitals).
std::optional<std::string> service_host(std::string_view address);

// The names between "{" and the next "}", in order, repeats kept.
std::vector<std::string> placeholder_names(std::string_view text);
// Appends the placeholder names of every text inside a JSON value (object
// members in key order; member names are not scanned).
void body_placeholder_names(const core::json::Value& value, std::vector<std::string>& names);

// The message of an id that belongs to the program (a built-in prefix; and,
// for a library connection, an id of a shipped connection or of any
// connector registered before it).
inline constexpr std::string_view kShippedIdText = "that id belongs to a connection Quorvel ships with";

// The id prefixes of the connectors built into the program.
inline constexpr std::string_view kBuiltInIdPrefixes[] = {"fs.",       "doc.", "audio.", "mail.",
                                                          "calendar.", "app.", "core."};

// ---- the process-wide tables --------------------------------------------

// Keeps a copy of a connection's page sign-in for find_sign_in, replacing an
// earlier one of that id.
void remember_page_sign_in(std::string_view connection_id, const SignIn& sign_in);
// Drops the page sign-in kept under that id (a connection that now signs in
// with a key, or not at all).
void forget_page_sign_in(std::string_view connection_id);

// The host a registered connection reaches; grants and kept keys are bound
// to it, so that a connection that now names another host does not inherit
// what was granted or kept for the old one.
struct ConnectionHost {
  std::string host;
  // A connection of the shipped document (its host is the program's own).
  bool shipped = false;
};
void remember_connection_host(std::string_view connection_id, std::string_view host, bool shipped);
std::optional<ConnectionHost> connection_host(std::string_view connection_id);

}  // namespace quorvel::connectors
