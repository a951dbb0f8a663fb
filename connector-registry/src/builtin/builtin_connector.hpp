#pragma once
// What the built-in connectors share: their fixed descriptors, the lenient
// reading of settings, and the frame of the ones whose step is one
// synchronous computation.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/connectors/connector_service.hpp"

namespace quorvel::factory {
class EphemeralFactory;
}

namespace quorvel::connectors::builtin {

namespace json = core::json;

struct BuiltinInfo {
  std::string_view id;
  std::string_view display_name;
  std::string_view description;
  std::vector<std::string_view> permissions;
  bool sample_only = false;
  // A sample-only connector's notice for the plan ("… will not be done").
  std::string_view example_notice = {};
};

core::ConnectorDescriptor descriptor_of(const BuiltinInfo& info);

// The descriptors' fixed values.
const BuiltinInfo& scan_info();
const BuiltinInfo& invoice_info();
const BuiltinInfo& denoise_info();
const BuiltinInfo& mail_info();
const BuiltinInfo& calendar_info();
const BuiltinInfo& mutate_info();
const BuiltinInfo& branch_info();
const BuiltinInfo& loop_info();

// A setting counts only when the settings are an object and the value has
// the expected kind.
const json::Value* setting(const json::Value& settings, const char* key);
std::optional<std::string> text_setting(const json::Value& settings, const char* key);

// A property of a schema: {"type", "description"}.
json::Value property(std::string_view type, std::string_view description);
// {"type": "object", "properties", "required", "additionalProperties": false}.
json::Value object_schema(json::Value properties, std::vector<std::string_view> required);

// A decimal text read whole (sign, digits, point, exponent; leading zeros
// allowed), never through the locale.
std::optional<double> decimal_number(std::string_view text);

// The person's date today (the computer's local date, as every way in
// reads it), "%Y-%m-%d".
std::string today_date();

// A connector whose step computes its output at once from the settings.
class SimpleConnector final : public ConnectorService {
 public:
  using Schema = json::Value (*)();
  using Note = std::optional<std::string> (*)();
  using Run = core::Result<json::Value> (*)(const json::Value& settings);

  SimpleConnector(const BuiltinInfo& info, Schema schema, Note note, Run run)
      : info_(info), schema_(schema), note_(note), run_(run) {}

  core::ConnectorDescriptor descriptor() const override { return descriptor_of(info_); }
  json::Value input_schema() const override { return schema_(); }
  std::optional<std::string> planner_note() const override { return note_(); }
  std::optional<std::string> example_notice() const override {
    if (!info_.sample_only) return std::nullopt;
    return std::string(info_.example_notice);
  }
  ConnectorTask execute(json::Value settings) const override { return run_once(run_, std::move(settings)); }

 private:
  static ConnectorTask run_once(Run run, json::Value settings) { co_return run(settings); }

  const BuiltinInfo& info_;
  Schema schema_;
  Note note_;
  Run run_;
};

// What the file connectors say of a hidden folder or file (a name that
// starts with ".") that the person's words do not name; the path or the
// file's name and a full stop follow.
inline constexpr std::string_view kHiddenFolderText =
    "Quorvel does not look in hidden folders (their names start with a dot) unless you name them, so it did not look "
    "in ";
inline constexpr std::string_view kHiddenFileText =
    "Quorvel does not read hidden files or files in hidden folders (their names start with a dot) unless you name "
    "them, so it did not read ";

// The steps of the connectors that read files; `words` are the person's
// own words that asked for the step (a task's goal), which may name a hidden
// folder or file to go into (path_reach); empty when no person's words ask
// for it.
ConnectorTask run_fs_scan_directory(json::Value settings, std::string words = {});
ConnectorTask run_doc_extract_invoice(json::Value settings, std::string words = {});

// One object of each built-in.
SharedConnector make_audio_denoise_local();
SharedConnector make_mail_search_messages();
SharedConnector make_calendar_schedule_event();
SharedConnector make_conditional_branch();
SharedConnector make_loop_items();
SharedConnector make_fs_scan_directory();
SharedConnector make_doc_extract_invoice();
SharedConnector make_app_mutate_state(std::shared_ptr<factory::EphemeralFactory> factory);

}  // namespace quorvel::connectors::builtin
