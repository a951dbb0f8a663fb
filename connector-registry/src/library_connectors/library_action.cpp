// An action of a checked connection as the registry shows it: its
// descriptor (with the connection's level and sign-in state of the moment),
// its settings' schema and its planner note.

#include "quorvel/connectors/library_action.hpp"

#include "connection_text.hpp"
#include "quorvel/connectors/allowed_connections.hpp"
#include "quorvel/connectors/page_sign_in.hpp"
#include "quorvel/connectors/sign_ins.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::connectors {

namespace json = core::json;
using detail::trimmed;

namespace {

// Makes a setting's name readable: "due_date" becomes "due date". It works on a copy, so the name
// used as a key elsewhere is not touched.
std::string with_blanks(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

// Ranks an access word on the scale that descriptor() holds against the connection's level: "read"
// needs 1 and "change" needs 2, so level 1 lets a read through but not a change.
int needed_level(std::string_view access) {
  if (access == "read") return 1;
  if (access == "change") return 2;
  return 0;
}

}  // namespace

// An empty action id stands for the connection itself and gives the bare connection id. Otherwise
// a dot joins the two: connection "mail" and action "send" give "mail.send".
std::string LibraryActionConnector::connector_id() const {
  if (action.id.empty()) return connection.id;
  return connection.id + "." + action.id;
}

core::CoreError connector_error(const LibraryActionConnector& connector, std::string_view message) {
  return connector_error(connector.connector_id(), message);
}

core::ConnectorDescriptor LibraryActionConnector::descriptor() const {
  const bool own_id = !action.id.empty();
  core::ConnectorDescriptor d;
  d.connector_id = connector_id();
  d.display_name = own_id ? trimmed(connection.name) + ": " + trimmed(action.name) : connection.name;
  d.description = own_id ? trimmed(action.does) : connection.about;
  d.permissions_required = {"network:" + host};
  d.sample_only = false;

  // The levels are loaded again on each call, so a descriptor held from earlier does not follow a
  // later change. A connection with no entry counts as level none, not as an error.
  const AllowedConnections allowed = load_allowed_connections();
  const auto found = allowed.find(connection.id);
  const ConnectionLevel level = found == allowed.end() ? ConnectionLevel::none : found->second;

  core::ConnectorOutside o;
  o.host = host;
  // The connection's own wording of what is sent serves only the connection itself. An action, or
  // a connection whose wording is blank, lists its settings instead: "title" and "due_date" give
  // "title, due date".
  if (!own_id && !trimmed(connection.sends).empty()) {
    o.sends = trimmed(connection.sends);
  } else {
    for (const auto& [name, help] : action.settings) {
      if (!o.sends.empty()) o.sends += ", ";
      o.sends += with_blanks(name);
    }
  }
  // This compares the enum's numbers with needed_level(), so the values of ConnectionLevel are
  // part of the rule and cannot be renumbered alone.
  o.allowed = static_cast<int>(level) >= needed_level(action.access);
  o.connection_id = connection.id;
  o.connection_name = trimmed(connection.name);
  o.does = trimmed(action.does);
  o.access = action.access;
  o.allowed_level = std::string(connection_level_text(level));
  for (const auto& [name, help] : action.settings) o.settings.push_back({name, help});
  for (const auto& [name, path] : action.gives) o.gives.push_back(name);
  o.scope = scope;
  // The descriptor tells whether a sign-in is available and whether it is kept, but the sign-in's
  // text is not copied into it.
  if (connection.sign_in) {
    const SignIn& s = *connection.sign_in;
    const SignInState state = sign_in_state(connection.id);
    core::OutsideSignIn shown;
    shown.label = trimmed(s.label);
    shown.help = trimmed(s.help);
    shown.have = state.available;
    shown.kept = state.kept;
    shown.kind = s.kind;
    shown.at = url_host(s.authorize);
    shown.grants = trimmed(s.grants);
    o.sign_in = std::move(shown);
  }
  d.outside = std::move(o);
  return d;
}

json::Value LibraryActionConnector::input_schema() const {
  json::Value properties = json::Value::object();
  json::Value required = json::Value::array();
  // Every setting is a required string, and no other member is allowed, so a setting added to an
  // action must be given in each call.
  for (const auto& [name, help] : action.settings) {
    json::Value property = {{"type", "string"}, {"description", help}};
    // A setting with listed options is narrowed to them by "enum"; one without stays free text.
    if (const auto options = action.options.find(name); options != action.options.end())
      property["enum"] = options->second;
    properties[name] = std::move(property);
    required.push_back(name);
  }
  return json::Value{{"type", "object"},
                     {"properties", std::move(properties)},
                     {"required", std::move(required)},
                     {"additionalProperties", false}};
}

// The wording hangs on the same access word that needed_level() ranks, so a new word has to be
// dealt with in both places.
std::optional<std::string> LibraryActionConnector::planner_note() const {
  if (action.access == "change")
    return "It changes something at " + host + ": " + trimmed(action.does) +
           " Use it only when the goal asks for exactly that.";
  return "It only looks something up at " + host + "; it cannot send, post or change anything there.";
}

ConnectorTask LibraryActionConnector::execute(json::Value settings) const {
  // The task needs a handle that outlives this call. A connector owned by a shared_ptr hands out
  // that ownership; one built on the stack has none to lock, so a copy is made and shared instead.
  LibraryActionHandle self = weak_from_this().lock();
  if (!self) self = std::make_shared<LibraryActionConnector>(*this);
  return call_library_action(std::move(self), std::move(settings));
}

}  // namespace quorvel::connectors
