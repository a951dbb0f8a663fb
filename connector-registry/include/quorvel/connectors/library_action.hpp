#pragma once
// One action of a checked connection (shipped or from a library file) as a
// connector, and its call to the outside service: the granted level tested,
// the key or pass taken (a page sign-in's pass renewed when it runs out),
// the settings filled into one request, the answer read and its results
// picked out.

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/connectors/connector_file.hpp"
#include "quorvel/connectors/connector_service.hpp"

namespace quorvel::connectors {

// The user agent of every request to a connection's service (and its sign-in
// addresses).
inline constexpr std::string_view kConnectionUserAgent = "Mozilla/5.0 (compatible; desktop-tool-connector/1.0)";

class LibraryActionConnector final : public ConnectorService,
                                     public std::enable_shared_from_this<LibraryActionConnector> {
 public:
  // The whole connection as it passed the checks (the same for each of its
  // actions).
  ConnectorFileEntry connection;
  // This action, its method in upper case.
  ActionEntry action;
  // The service's base address, without a trailing "/".
  std::string base_address;
  // service_host of base_address.
  std::string host;
  // What every action of the connection does, in action order.
  std::vector<core::ScopeEntry> scope;

  // "<connection id>.<action id>", or the connection id for an action
  // without an id of its own.
  std::string connector_id() const;

  // The allowed level and sign-in state are read afresh on each call.
  core::ConnectorDescriptor descriptor() const override;
  core::json::Value input_schema() const override;
  std::optional<std::string> planner_note() const override;
  // Needs a shared handle (the registry's) to keep itself alive in the task.
  ConnectorTask execute(core::json::Value settings) const override;
};

using LibraryActionHandle = std::shared_ptr<const LibraryActionConnector>;

// The action call. Ends with {changed_something, data, did, from, gives} or
// a CoreError Connector with the connector id and one sentence.
ConnectorTask call_library_action(LibraryActionHandle connector, core::json::Value settings);

// What the call needs of a page sign-in's pass; the failure is the sentence
// the call fails with.
boost::asio::awaitable<std::expected<std::string, std::string>> current_page_pass(LibraryActionHandle connector);

core::CoreError connector_error(const LibraryActionConnector& connector, std::string_view message);

// A copy of the body with every {name} of a given value replaced inside its
// texts (no encoding, no change of kind).
core::json::Value fill_body_template(const core::json::Value& body, const std::map<std::string, std::string>& given);

// The boolean, number or string a filled gives path names in the answer.
std::optional<core::json::Value> resolve_gives_path(const core::json::Value& answer, std::string_view path);

// ---- test seams -----------------------------------------------------------

// The whole-exchange limit of each request (20 seconds as shipped).
void set_action_call_timeout_for_tests(std::chrono::milliseconds limit);

}  // namespace quorvel::connectors
