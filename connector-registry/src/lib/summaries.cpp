/*
 * Turns connector descriptors into the JSON the rest of the program reads, in two ways: written
 * straight to text, or built as JSON values. Both ways use the same member names, so a member
 * added to one has to be added to the other. Full summaries also carry the input schema and the
 * grammar made from it, while the list for tools leaves those two empty. An absent outside part or
 * sign-in becomes null in both, not a missing member.
 */
#include "quorvel/connectors/summaries.hpp"

#include "quorvel/connectors/registry.hpp"
#include "quorvel/engine/gbnf.hpp"

namespace quorvel::connectors {

namespace json = core::json;

namespace {

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& t : texts) w.string(t);
  w.end_array();
}

// An explicit null keeps the "sign_in" key paired with a value; writing nothing after the key
// would break the JSON.
void write_sign_in(json::Writer& w, const std::optional<core::OutsideSignIn>& s) {
  if (!s) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("label");
  w.string(s->label);
  w.key("help");
  w.string(s->help);
  w.key("have");
  w.boolean(s->have);
  w.key("kept");
  w.boolean(s->kept);
  w.key("kind");
  w.string(s->kind);
  w.key("at");
  w.string(s->at);
  w.key("grants");
  w.string(s->grants);
  w.end_object();
}

void write_outside(json::Writer& w, const std::optional<core::ConnectorOutside>& o) {
  if (!o) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("host");
  w.string(o->host);
  w.key("sends");
  w.string(o->sends);
  w.key("allowed");
  w.boolean(o->allowed);
  w.key("connection_id");
  w.string(o->connection_id);
  w.key("connection_name");
  w.string(o->connection_name);
  w.key("does");
  w.string(o->does);
  w.key("access");
  w.string(o->access);
  w.key("allowed_level");
  w.string(o->allowed_level);
  w.key("settings");
  w.begin_array();
  // Each setting is itself a list of texts and is written as an inner array, so the result is an
  // array of arrays.
  for (const auto& pair : o->settings) write_texts(w, pair);
  w.end_array();
  w.key("gives");
  write_texts(w, o->gives);
  w.key("scope");
  w.begin_array();
  for (const core::ScopeEntry& e : o->scope) {
    w.begin_object();
    w.key("does");
    w.string(e.does);
    w.key("access");
    w.string(e.access);
    w.end_object();
  }
  w.end_array();
  w.key("sign_in");
  write_sign_in(w, o->sign_in);
  w.end_object();
}

void write_descriptor(json::Writer& w, const core::ConnectorDescriptor& d) {
  w.begin_object();
  w.key("connector_id");
  w.string(d.connector_id);
  w.key("display_name");
  w.string(d.display_name);
  w.key("description");
  w.string(d.description);
  w.key("permissions_required");
  write_texts(w, d.permissions_required);
  w.key("sample_only");
  w.boolean(d.sample_only);
  w.key("outside");
  write_outside(w, d.outside);
  w.end_object();
}

}  // namespace

// Writes into one string as it goes, without building a JSON tree first; only the parameter schema
// is already a value and is written as such.
std::string connector_summary_list_json(const std::vector<ConnectorSummary>& summaries) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const ConnectorSummary& s : summaries) {
    w.begin_object();
    w.key("summary");
    write_descriptor(w, s.summary);
    w.key("parameter_schema");
    w.value(s.parameter_schema);
    w.key("gbnf_grammar");
    w.string(s.gbnf_grammar);
    w.end_object();
  }
  w.end_array();
  // Every text of a summary comes from checked documents or the program; a
  // text that is not UTF-8 cannot reach here, but the list stays JSON.
  if (w.failed()) return "[]";
  return out;
}

json::Value scope_entry_to_value(const core::ScopeEntry& entry) {
  return json::Value{{"does", entry.does}, {"access", entry.access}};
}

// Must give the same seven members as write_sign_in.
json::Value outside_sign_in_to_value(const std::optional<core::OutsideSignIn>& s) {
  if (!s) return nullptr;
  return json::Value{{"label", s->label}, {"help", s->help}, {"have", s->have},    {"kept", s->kept},
                     {"kind", s->kind},   {"at", s->at},     {"grants", s->grants}};
}

// The value form of write_outside. The nested lists are built first and then moved in, and the
// member names have to stay the same as there.
json::Value connector_outside_to_value(const std::optional<core::ConnectorOutside>& o) {
  if (!o) return nullptr;
  json::Value settings = json::Value::array();
  for (const auto& pair : o->settings) settings.push_back(pair);
  json::Value scope = json::Value::array();
  for (const core::ScopeEntry& e : o->scope) scope.push_back(scope_entry_to_value(e));
  json::Value v = json::Value::object();
  v["host"] = o->host;
  v["sends"] = o->sends;
  v["allowed"] = o->allowed;
  v["connection_id"] = o->connection_id;
  v["connection_name"] = o->connection_name;
  v["does"] = o->does;
  v["access"] = o->access;
  v["allowed_level"] = o->allowed_level;
  v["settings"] = std::move(settings);
  v["gives"] = o->gives;
  v["scope"] = std::move(scope);
  v["sign_in"] = outside_sign_in_to_value(o->sign_in);
  return v;
}

// The value form of write_descriptor; a null "outside" marks a connector that contacts no outside
// service.
json::Value connector_summary_to_value(const core::ConnectorDescriptor& d) {
  json::Value v = json::Value::object();
  v["connector_id"] = d.connector_id;
  v["display_name"] = d.display_name;
  v["description"] = d.description;
  v["permissions_required"] = d.permissions_required;
  v["sample_only"] = d.sample_only;
  v["outside"] = connector_outside_to_value(d.outside);
  return v;
}

std::vector<ConnectorSummary> connector_summaries(const SharedConnectorRegistry& registry) {
  std::vector<ConnectorSummary> out;
  // The list is a copy taken under the registry's lock, and each lookup takes the lock anew.
  // Nothing is held while schemas and grammars are made.
  for (core::ConnectorDescriptor& d : list_registered_connectors(registry)) {
    auto connector = get_connector(registry, d.connector_id);
    // An id that is no longer found is left out, so one missing connector does not fail the whole
    // list.
    if (!connector) continue;
    ConnectorSummary s;
    s.parameter_schema = (*connector)->input_schema();
    // The grammar is derived from the very schema stored beside it, so the two describe the same
    // input.
    s.gbnf_grammar = engine::schema_to_gbnf(s.parameter_schema);
    // The descriptor is moved only now, because its id was needed for the lookup above.
    s.summary = std::move(d);
    out.push_back(std::move(s));
  }
  return out;
}

// Needs only the descriptors, so no connector is looked up and no grammar is built. The empty
// schema and grammar keep the shape of the entries the same as in the full list.
json::Value connector_summaries_for_tools(const SharedConnectorRegistry& registry) {
  json::Value out = json::Value::array();
  for (const core::ConnectorDescriptor& d : list_registered_connectors(registry)) {
    out.push_back(json::Value{
        {"summary", connector_summary_to_value(d)}, {"parameter_schema", json::Value::object()}, {"gbnf_grammar", ""}});
  }
  return out;
}

}  // namespace quorvel::connectors
