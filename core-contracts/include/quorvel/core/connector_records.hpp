#pragma once
// What a registered connector says about itself, as the engine and the
// commands are given it. The connector registry fills them; its JSON forms
// are written there too.

#include <optional>
#include <string>
#include <vector>

namespace quorvel::core {

// One action of a connection as the person sees it: what it does and
// whether it reads or changes.
struct ScopeEntry {
  std::string does;
  std::string access;

  bool operator==(const ScopeEntry&) const = default;
};

// The sign-in of a connection, as shown with its connectors.
struct OutsideSignIn {
  std::string label;
  std::string help;
  // A key or pass is at hand now.
  bool have = false;
  // The key or pass is kept on this computer.
  bool kept = false;
  // "key" or "page".
  std::string kind;
  // The host of the sign-in page.
  std::string at;
  std::string grants;

  bool operator==(const OutsideSignIn&) const = default;
};

// The outside service a web or library connector calls. Fields in
// declaration order.
struct ConnectorOutside {
  std::string host;
  std::string sends;
  // The connection's granted level covers what this action needs.
  bool allowed = false;
  std::string connection_id;
  std::string connection_name;
  std::string does;
  std::string access;
  // "none", "read" or "change".
  std::string allowed_level;
  // [name, help text] for each setting, in name order.
  std::vector<std::vector<std::string>> settings;
  std::vector<std::string> gives;
  std::vector<ScopeEntry> scope;
  std::optional<OutsideSignIn> sign_in = std::nullopt;

  bool operator==(const ConnectorOutside&) const = default;
};

// Fields in declaration order.
struct ConnectorDescriptor {
  // The id that plan steps name; compared byte for byte.
  std::string connector_id;
  // The connector's name for people.
  std::string display_name;
  // What the connector does, as the planner shows it to the model.
  std::string description;
  std::vector<std::string> permissions_required;
  bool sample_only = false;
  // None for the connectors built into the program.
  std::optional<ConnectorOutside> outside = std::nullopt;

  bool operator==(const ConnectorDescriptor&) const = default;
};

}  // namespace quorvel::core
