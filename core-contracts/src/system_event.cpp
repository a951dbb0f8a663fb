// The application event as one compact JSON text, payload fields in order.

#include "quorvel/core/system_event.hpp"

#include <mutex>

namespace quorvel::core {

// Holds the JSON text of one state event, so that events pointing to the same cell share one
// write. `system_event_text` fills it once; after that its fields are only read.
struct EventTextCell {
  std::once_flag written;
  // A failed write is kept here too, so later calls get the same error without another try.
  Result<std::shared_ptr<const std::string>> text;
  // What the text was written from: a copy of the event whose fields were
  // changed since is not what the text says. The data is held, so that no
  // other value takes its place in memory.
  std::string app_id;
  json::SharedValue state;
  std::string source;

  // The state is compared by address, which costs nothing however large it is. An equal state
  // stored elsewhere counts as different; that costs a fresh write but never gives a wrong text.
  bool written_from(const events::MiniAppStateMutated& e) const {
    return &state.get() == &e.updated_state.get() && app_id == e.app_id && source == e.source;
  }
};

std::shared_ptr<EventTextCell> new_event_text_cell() {
  return std::make_shared<EventTextCell>();
}

namespace {

using json::Writer;

// The `write_payload` overloads write only keys and values: `system_event_to_json` has already
// opened the payload object and closes it afterwards. `std::visit` picks the overload by the
// event's type, so a new event type needs one here as well as a name in `kNames`. The order of the
// calls is the order of the fields in the text.
void write_payload(Writer& w, const events::BlueprintCreated& e) {
  w.key("program_id"); w.string(e.program_id);
  w.key("goal"); w.string(e.goal);
  w.key("step_count"); w.number(e.step_count);
}
void write_payload(Writer& w, const events::ManifestApprovalRequired& e) {
  w.key("program_id"); w.string(e.program_id);
  w.key("connectors");
  w.begin_array();
  for (const auto& c : e.connectors) w.string(c);
  w.end_array();
}
void write_payload(Writer& w, const events::StepExecuting& e) {
  w.key("program_id"); w.string(e.program_id);
  w.key("step_index"); w.number(e.step_index);
  w.key("connector_id"); w.string(e.connector_id);
  w.key("summary"); w.string(e.summary);
}
void write_payload(Writer& w, const events::PipeResolved& e) {
  w.key("program_id"); w.string(e.program_id);
  w.key("step_index"); w.number(e.step_index);
  w.key("resolved_args"); w.value(e.resolved_args);
}
void write_payload(Writer& w, const events::StepCompleted& e) {
  w.key("program_id"); w.string(e.program_id);
  w.key("step_index"); w.number(e.step_index);
  w.key("output"); w.value(e.output);
}
void write_payload(Writer& w, const events::ProgramCompleted& e) { w.key("program_id"); w.string(e.program_id); }
void write_payload(Writer& w, const events::MiniAppStateMutated& e) {
  w.key("app_id"); w.string(e.app_id);
  w.key("updated_state"); w.value(e.updated_state);
  w.key("source"); w.string(e.source);
}
void write_payload(Writer& w, const events::OutboxItemProcessed& e) {
  w.key("item_id"); w.string(e.item_id);
  w.key("target_app_id"); w.string(e.target_app_id);
  w.key("status"); w.string(e.status);
  w.key("extracted"); w.value(e.extracted);
}
void write_payload(Writer& w, const events::BuildProgress& e) {
  w.key("app_id"); w.string(e.app_id);
  w.key("done"); w.number(e.done);
  w.key("total"); w.number(e.total);
  w.key("label"); w.string(e.label);
}
void write_payload(Writer& w, const events::ModelDownloadProgress& e) {
  w.key("artifact_key"); w.string(e.artifact_key);
  w.key("repo_id"); w.string(e.repo_id);
  w.key("filename"); w.string(e.filename);
  w.key("downloaded_bytes"); w.number(e.downloaded_bytes);
  w.key("total_bytes");
  // An unknown total is written as null, so the key is present in either case.
  if (e.total_bytes) {
    w.number(*e.total_bytes);
  } else {
    w.null();
  }
  w.key("status"); w.string(e.status);
}
void write_payload(Writer& w, const events::SidecarStateChanged& e) {
  w.key("running"); w.boolean(e.running);
  w.key("port"); w.number(e.port);
  w.key("reason"); w.string(e.reason);
}
void write_payload(Writer& w, const events::WorkerProgressLog& e) {
  w.key("phase"); w.string(e.phase);
  w.key("message"); w.string(e.message);
  w.key("detail"); w.optional_string(e.detail);
  w.key("timestamp"); w.string(e.timestamp);
}
void write_payload(Writer& w, const events::BlueprintUpdated& e) {
  w.key("app_id"); w.string(e.app_id);
  w.key("blueprint"); write_app_blueprint(w, e.blueprint);
  w.key("updated_state"); w.value(e.updated_state);
}

// The names stand in the order of the alternatives in `SystemEvent`, because `system_event_name`
// picks by index. The assertion below checks only the count: two names in swapped places would
// compile and label events wrongly.
constexpr std::string_view kNames[] = {
    "BlueprintCreated",    "ManifestApprovalRequired", "StepExecuting",     "PipeResolved",
    "StepCompleted",       "ProgramCompleted",         "MiniAppStateMutated", "OutboxItemProcessed",
    "BuildProgress",       "ModelDownloadProgress",    "SidecarStateChanged", "WorkerProgressLog",
    "BlueprintUpdated",
};
static_assert(std::size(kNames) == std::variant_size_v<SystemEvent>);

}  // namespace

std::string_view system_event_name(const SystemEvent& event) { return kNames[event.index()]; }

// Gives, for example, {"event_type":"ProgramCompleted","payload":{"program_id":"p1"}}. The
// writer's failure is asked for once, after the last field, and a text begun before it is dropped.
Result<std::string> system_event_to_json(const SystemEvent& event) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("event_type");
  w.string(system_event_name(event));
  w.key("payload");
  w.begin_object();
  std::visit([&](const auto& e) { write_payload(w, e); }, event);
  w.end_object();
  w.end_object();
  if (w.failed()) return std::unexpected(CoreError::validation(w.error()));
  return out;
}

// Only a state event that carries a cell reuses its text; any other event is written anew at each
// call.
Result<std::shared_ptr<const std::string>> system_event_text(const SystemEvent& event) {
  const auto fresh = [&event]() -> Result<std::shared_ptr<const std::string>> {
    auto text = system_event_to_json(event);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::make_shared<const std::string>(std::move(*text));
  };
  const auto* mutated = std::get_if<events::MiniAppStateMutated>(&event);
  if (mutated == nullptr || !mutated->text) return fresh();
  EventTextCell& cell = *mutated->text;
  // Callers that arrive together wait here until the first has filled the cell, so the reads below
  // need no lock. If the write throws, the flag stays unset and the next caller tries again.
  std::call_once(cell.written, [&] {
    cell.app_id = mutated->app_id;
    cell.state = mutated->updated_state;
    cell.source = mutated->source;
    cell.text = fresh();
  });
  // This must come after `call_once`, as the fields it compares are set there. An event whose
  // `source` was changed after the first write gets a text of its own, and the cell keeps the old
  // one for the others.
  if (!cell.written_from(*mutated)) return fresh();
  return cell.text;
}

}  // namespace quorvel::core
