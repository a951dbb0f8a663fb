#pragma once
// A connector as the front end lists it: its descriptor, the schema of its
// settings and the grammar made from that schema. Two JSON forms: the
// command's compact text with every record's fields in declaration order,
// and the value form (members in name order, as every free value) that a
// tool's page is given without schema or grammar.

#include <string>
#include <vector>

#include "quorvel/core/connector_records.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::connectors {

struct SharedConnectorRegistry;

struct ConnectorSummary {
  core::ConnectorDescriptor summary;
  core::json::Value parameter_schema = core::json::Value::object();
  std::string gbnf_grammar;
};

// [{"summary": {...}, "parameter_schema": ..., "gbnf_grammar": "..."}, ...]
std::string connector_summary_list_json(const std::vector<ConnectorSummary>& summaries);

core::json::Value connector_summary_to_value(const core::ConnectorDescriptor& descriptor);
core::json::Value connector_outside_to_value(const std::optional<core::ConnectorOutside>& outside);
core::json::Value outside_sign_in_to_value(const std::optional<core::OutsideSignIn>& sign_in);
core::json::Value scope_entry_to_value(const core::ScopeEntry& entry);

// Every registered connector (sorted by id) with its input schema and the
// grammar compiled from it; a connector that cannot be looked up is left
// out.
std::vector<ConnectorSummary> connector_summaries(const SharedConnectorRegistry& registry);
// The tool page's list: each descriptor's value form with an empty schema
// and grammar.
core::json::Value connector_summaries_for_tools(const SharedConnectorRegistry& registry);

}  // namespace quorvel::connectors
