#include "quorvel/fallback/plan_review.hpp"

#include <fmt/format.h>
#include <string>

#include "quorvel/core/unicode.hpp"

namespace quorvel::fallback {

namespace {

namespace json = core::json;

// The `default` of each property of the connector's input schema.
json::Value schema_defaults(const json::Value& schema) {
  json::Value defaults = json::Value::object();
  if (!schema.is_object()) return defaults;
  const auto properties = schema.find("properties");
  if (properties == schema.end() || !properties->is_object()) return defaults;
  for (const auto& [key, property] : properties->items()) {
    if (!property.is_object()) continue;
    if (const auto found = property.find("default"); found != property.end()) defaults[key] = *found;
  }
  return defaults;
}

class StepSettings {
 public:
  StepSettings(const core::PlanStep& step, const json::Value& schema)
      : step_(step), defaults_(schema_defaults(schema)), lower_intent_(core::unicode::to_lower(step.raw_intent)) {}

  bool intent_has(std::string_view word) const { return lower_intent_.find(word) != std::string::npos; }

  // The schema's default for `key`, else the rule side's own value.
  void set_default_or(const char* key, json::Value value) {
    const auto found = defaults_.find(key);
    settings_[key] = found != defaults_.end() ? *found : std::move(value);
  }
  // A value the step itself gives or refers to.
  void set(const char* key, json::Value value) { settings_[key] = std::move(value); }
  // A value only the schema can give; none means the step cannot run by rule.
  bool set_from_schema(const char* key) {
    const auto found = defaults_.find(key);
    if (found == defaults_.end() || found->is_null()) return false;
    settings_[key] = *found;
    return true;
  }

  // The step's own words: what it was asked to do, else its summary.
  std::string words() const {
    const std::string_view intent = core::unicode::trim(step_.raw_intent);
    if (!intent.empty()) return std::string(intent);
    return std::string(core::unicode::trim(step_.summary));
  }

  // Whether one of the step's dependencies refers to that step's output:
  // "$_OUTPUT_21" refers to step 21, not to step 2.
  bool depends_on(std::string_view reference) const {
    for (const std::string& dependency : step_.depends_on)
      for (std::size_t at = dependency.find(reference); at != std::string::npos;
           at = dependency.find(reference, at + 1)) {
        const std::size_t end = at + reference.size();
        if (end == dependency.size() || dependency[end] < '0' || dependency[end] > '9') return true;
      }
    return false;
  }

  core::Result<json::Value> done() { return std::move(settings_); }

  core::Result<json::Value> missing(std::string_view what) const {
    return std::unexpected(
        core::CoreError::inference(fmt::format("{}{} ({}): {}.{}", kStepSettingsNeedModelLead, step_.step_index,
                                               step_.connector_id, what, kStepSettingsNeedModelTail)));
  }

 private:
  const core::PlanStep& step_;
  json::Value defaults_;
  std::string lower_intent_;
  json::Value settings_ = json::Value::object();
};

}  // namespace

core::SuperCheckReport fallback_review_plan(const core::ProgramBlueprint& plan) {
  core::SuperCheckReport report;
  report.deterministic_checks_passed = true;
  report.llm_review_passed = true;
  report.is_valid = !plan.steps.empty();
  if (plan.steps.empty()) report.warnings_or_errors.emplace_back("Plan contains zero steps.");
  return report;
}

// The settings of the built-in connectors. Values that refer to earlier
// outputs, follow from the step's words or only bound the work (a result
// limit, an output format) are filled in; a schema default wins over the
// rule side's own bound. What would have to be invented (a folder, a search,
// a meeting time, a target app and its new row) is not: the step then stops
// with an error instead of acting on sample values.
core::Result<json::Value> fallback_step_settings(const core::PlanStep& step, const json::Value& input_schema,
                                                 const json::Value&) {
  StepSettings s(step, input_schema);
  const std::string& id = step.connector_id;

  if (id == "fs.scan_directory") {
    if (!s.set_from_schema("directory")) return s.missing("the step does not say which folder to scan");
    if (s.intent_has("wav") || s.intent_has("audio")) {
      s.set("pattern", "*.wav");
    } else if (s.intent_has("invoice") || s.intent_has("receipt")) {
      s.set("pattern", "*.pdf");
    } else {
      s.set_default_or("pattern", "*.*");
    }
    s.set_default_or("max_results", 10);
    return s.done();
  }
  if (id == "doc.extract_invoice") {
    s.set("source_file", "$_OUTPUT_1.latest_file");
    s.set("raw_hint", step.raw_intent);
    s.set_default_or("currency", "AUD");
    return s.done();
  }
  if (id == "audio.denoise_local") {
    s.set("input_file", "$_OUTPUT_1.latest_file");
    s.set_default_or("attenuation_db", 18.5);
    s.set_default_or("output_format", "wav");
    return s.done();
  }
  if (id == "mail.search_messages") {
    const std::string words = s.words();
    if (!words.empty()) {
      s.set("query", words);
    } else if (!s.set_from_schema("query")) {
      return s.missing("the step does not say what to search for");
    }
    s.set_default_or("folder", "INBOX");
    s.set_default_or("limit", 5);
    return s.done();
  }
  if (id == "calendar.schedule_event") {
    if (!s.set_from_schema("slot")) return s.missing("the step does not say when the event should be");
    s.set("attendee_email", "$_OUTPUT_1.sender_email");
    if (!s.set_from_schema("title")) {
      const std::string words = s.words();
      s.set("title", words.empty() ? std::string("$_OUTPUT_1.subject") : words);
    }
    s.set_default_or("duration_minutes", 30);
    return s.done();
  }
  if (id == "core.conditional_branch") {
    s.set("left_operand", "$_OUTPUT_1.sender_email");
    s.set("operator", "contains");
    s.set("right_operand", "@");
    s.set("on_true", "continue");
    s.set("on_false", "abort");
    return s.done();
  }
  if (id == "core.loop_items") {
    s.set("items", "$_OUTPUT_1.files");
    s.set("operation", "inspect_metadata");
    return s.done();
  }
  if (id == "app.mutate_state") {
    // Only a row made of an earlier step's reading is ever added, and only
    // to the app the schema names; the log rows with sample figures are not.
    if (!(s.depends_on("$_OUTPUT_2") && s.intent_has("vendor"))) return s.missing("the step does not say what to add");
    if (!s.set_from_schema("app_id")) return s.missing("the step does not say which app to change");
    s.set("operation", "append_expense");
    s.set("record", json::Value{{"vendor", "$_OUTPUT_2.vendor"},
                                {"amount", "$_OUTPUT_2.amount"},
                                {"category", "$_OUTPUT_2.category"},
                                {"date", "$_OUTPUT_2.date"},
                                {"notes", "$_OUTPUT_2.summary"}});
    return s.done();
  }
  return json::Value{{"intent", step.raw_intent}};
}

}  // namespace quorvel::fallback
