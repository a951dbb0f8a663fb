// The eight built-in connectors' fixed descriptors and their registration
// order.

#include <charconv>

#include "builtin_connector.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/written.hpp"

namespace quorvel::connectors {

namespace builtin {

// Copies the views into strings of its own, so the descriptor does not depend on info. The example
// notice is not carried over; SimpleConnector gives it out through example_notice().
core::ConnectorDescriptor descriptor_of(const BuiltinInfo& info) {
  core::ConnectorDescriptor d;
  d.connector_id = std::string(info.id);
  d.display_name = std::string(info.display_name);
  d.description = std::string(info.description);
  for (std::string_view p : info.permissions) d.permissions_required.emplace_back(p);
  d.sample_only = info.sample_only;
  return d;
}

// The static is built at the first call and lives until the program ends. SimpleConnector keeps
// only a reference to such an object, so a value returned from here would leave it dangling. The
// same holds for the other info functions below.
const BuiltinInfo& scan_info() {
  static const BuiltinInfo info{
      "fs.scan_directory",
      "Folders and files",
      "List the files in a folder on your computer (PDFs, Word and Excel documents, emails, images and more).",
      {"fs:read_workspace"},
      false};
  return info;
}

const BuiltinInfo& invoice_info() {
  static const BuiltinInfo info{
      "doc.extract_invoice",
      "Invoice and receipt reader",
      "Read one invoice, quote or receipt file on your computer and pull out the supplier, date, total and "
      "category.",
      {"doc:ocr_parse"},
      false};
  return info;
}

// The last two values belong together: SimpleConnector returns the notice only when sample_only is
// true, and true without a text would give an empty notice instead of none.
const BuiltinInfo& denoise_info() {
  static const BuiltinInfo info{"audio.denoise_local",
                                "Voice clean-up",
                                "Clean up background noise in a voice recording.",
                                {"audio:dsp_process", "fs:write_workspace"},
                                true,
                                "Example answer: nothing will be cleaned."};
  return info;
}

const BuiltinInfo& mail_info() {
  static const BuiltinInfo info{
      "mail.search_messages",
      "Email",
      "Search your email for a message, such as a quote, booking or invoice. It cannot send email.",
      {"mail:read_headers"},
      true,
      "Example answer: no mailbox will be searched, and nothing will be sent."};
  return info;
}

const BuiltinInfo& calendar_info() {
  static const BuiltinInfo info{"calendar.schedule_event",
                                "Calendar",
                                "Add an event, meeting, call or reminder to your calendar at a date and time.",
                                {"calendar:write_events"},
                                true,
                                "Example answer: nothing will be booked."};
  return info;
}

const BuiltinInfo& mutate_info() {
  static const BuiltinInfo info{"app.mutate_state",
                                "Your tools",
                                "Add a row to one of your tools, filled in from the goal or from earlier steps.",
                                {"app:mutate_data_json"},
                                false};
  return info;
}

// run_conditional_branch puts this id into its errors too, reading it from here so that the two
// cannot differ.
const BuiltinInfo& branch_info() {
  static const BuiltinInfo info{
      "core.conditional_branch",
      "Only if",
      "Carry on with the following steps only if a condition is true, such as an amount being over a limit.",
      {"runtime:control_flow"},
      false};
  return info;
}

const BuiltinInfo& loop_info() {
  static const BuiltinInfo info{"core.loop_items",
                                "For each",
                                "Repeat the following steps once for each file or row in a list.",
                                {"runtime:control_flow"},
                                false};
  return info;
}

// The pointer leads into settings, so it is valid only while that object lives unchanged. A key
// that is present with a JSON null gives a pointer, not nullptr, and callers must check the kind
// themselves.
const json::Value* setting(const json::Value& settings, const char* key) {
  if (!settings.is_object()) return nullptr;
  const auto it = settings.find(key);
  return it == settings.end() ? nullptr : &*it;
}

// Converts nothing: the number 42 gives no value, not "42", while an empty string counts as a text
// and is returned.
std::optional<std::string> text_setting(const json::Value& settings, const char* key) {
  const json::Value* v = setting(settings, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

json::Value property(std::string_view type, std::string_view description) {
  return json::Value{{"type", std::string(type)}, {"description", std::string(description)}};
}

json::Value object_schema(json::Value properties, std::vector<std::string_view> required) {
  // Starts as an array so that a schema with no required names gets [] and not null.
  json::Value names = json::Value::array();
  for (std::string_view r : required) names.push_back(std::string(r));
  return json::Value{{"type", "object"},
                     {"properties", std::move(properties)},
                     {"required", std::move(names)},
                     {"additionalProperties", false}};
}

// from_chars stops at the first character that does not fit, so the end is checked too: "007.5"
// gives 7.5, but "12abc" stops after 12 and gives none. An empty text, a leading blank or "+", and
// a value out of range such as "1e999" give none as well. That is why whole_number drops a "+" and
// the commas before it calls this.
std::optional<double> decimal_number(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string today_date() {
  return core::written::iso_text(core::written::today());
}

}  // namespace builtin

// The vector keeps the order written here. Only the app.mutate_state connector takes the factory,
// so the pointer can be moved into it.
std::vector<SharedConnector> builtin_connectors(std::shared_ptr<factory::EphemeralFactory> factory) {
  return {
      builtin::make_fs_scan_directory(),       builtin::make_doc_extract_invoice(),
      builtin::make_audio_denoise_local(),     builtin::make_mail_search_messages(),
      builtin::make_calendar_schedule_event(), builtin::make_app_mutate_state(std::move(factory)),
      builtin::make_conditional_branch(),      builtin::make_loop_items(),
  };
}

}  // namespace quorvel::connectors
