// The model looks a planned job over: three questions answered in one
// constrained request, turned into at most three plain warnings.

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "answer_json.hpp"
#include "quorvel/builder/collections/entry_lines.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/llama_http.hpp"
#include "quorvel/engine/plan_jobs.hpp"

namespace quorvel::engine {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// Has to hold the whole JSON object, including the free text of "missing_what"; the other three
// values are short enum choices.
constexpr std::uint32_t kVerdictAnswerTokens = 120;
constexpr std::size_t kMissingWhatChars = 90;

// The field names and the words "nothing", "something" and "none" are repeated in
// review_plan_schema and read back by review_from_answer, so a change to one of them has to be
// made in all three places.
constexpr std::string_view kReviewSystemPrompt =
    "You check a plan before it runs. You get the goal, what each connector used can do, and the plan's numbered "
    "steps. Reply with JSON only. Most plans are fine.\n"
    "\n"
    "Answer three questions.\n"
    "\n"
    "1. \"missing\": \"something\" only when a whole action the goal asks for (adding it, booking it, reading it, "
    "looking it up) has no step that does it. Otherwise \"nothing\". A detail is never missing: each connector "
    "returns everything its description lists, values are filled in when the step runs, how a value is picked (the "
    "newest file, the right email) need not be said, and a calendar entry needs only what it is and when, never an "
    "email address or a phone number.\n"
    "   \"missing_what\": when \"missing\" is \"something\", that part of the goal in at most eight of the user's "
    "own words. Otherwise \"\".\n"
    "2. \"out_of_order_step\": the number of a step that needs a result which only a LATER step produces. \"none\" "
    "when every step comes after what it needs.\n"
    "3. \"wrong_use_step\": the number of a step whose connector's description does not cover what the step asks of "
    "it (for example a connector that adds a row to a tool being used to post online). \"none\" when every step fits "
    "its connector. A connector that reads invoices, quotes and receipts fits any of the three. An extra harmless "
    "step is not a wrong use.\n"
    "\n"
    "Examples.\n"
    "\n"
    "Goal: Add every invoice in my Downloads folder to my renovation tracker\n"
    "Plan:\n"
    "1. fs.scan_directory -> List the files in Downloads\n"
    "2. core.loop_items -> Go through each file\n"
    "3. doc.extract_invoice -> Read the invoice\n"
    "4. app.mutate_state -> Add the invoice to the renovation tracker\n"
    "{\"missing\":\"nothing\",\"missing_what\":\"\",\"out_of_order_step\":\"none\",\"wrong_use_step\":\"none\"}\n"
    "\n"
    "Goal: Read the newest quote in Documents and book a call with the supplier on Friday\n"
    "Plan:\n"
    "1. fs.scan_directory -> Find the newest quote in Documents\n"
    "2. doc.extract_invoice -> Read the quote\n"
    "{\"missing\":\"something\",\"missing_what\":\"book a call with the supplier on "
    "Friday\",\"out_of_order_step\":\"none\",\"wrong_use_step\":\"none\"}";

using answer_json::field_text;

// The newline goes in only once there is some text, so empty lines at the start leave no trace:
// "", "a", "b" gives "a" and "b" on two lines.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// Reads a plain decimal number with at most one leading plus: "3" and "+3" give 3, while "none",
// "-1", "3a" and an empty text give no number.
std::optional<std::uint64_t> step_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  // The digits are already checked, so what can still fail here is a number too large for 64 bits,
  // which also gives none.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps the model's words to one short phrase that fits inside the warning sentence. "book a call.
// Then wait" is cut at the period and shown as "book a call".
std::string missing_warning(const json::Value& answer) {
  std::string what(unicode::trim(field_text(answer, "missing_what")));
  const std::size_t cut = what.find_first_of(".\n");
  if (cut != std::string::npos) what.resize(cut);
  // Trimmed again because the cut can leave blanks at the end, and clipped after that so that
  // blanks do not use up the limit.
  std::string shown(unicode::clip_chars(unicode::trim(what), kMissingWhatChars));
  // Reached when the model says something is missing but gives no usable words for it, for
  // instance an empty or absent "missing_what". The warning is still given, in general terms.
  if (shown.empty()) return "A part of what you asked has no step.";
  return "No step does this part of what you asked: " + shown + ".";
}

// Names the connector by its display name. The first descriptor with the step's id wins, and a
// step whose id matches none is worded with "its connection".
std::string wrong_use_warning(const core::PlanStep& step, std::span<const core::ConnectorDescriptor> connectors) {
  std::string name = "its connection";
  for (const core::ConnectorDescriptor& connector : connectors) {
    if (connector.connector_id == step.connector_id) {
      name = connector.display_name;
      break;
    }
  }
  // Periods at the end are taken off because the summary is quoted in the middle of a sentence:
  // "Read the quote." is shown as "Read the quote".
  std::string_view summary = unicode::trim(step.summary);
  while (!summary.empty() && summary.back() == '.') summary.remove_suffix(1);
  return "Step " + std::to_string(step.step_index) + " (\u201C" + std::string(summary) + "\u201D) may be asking " +
         name + " for something it does not do.";
}

}  // namespace

std::string_view review_plan_system_prompt() { return kReviewSystemPrompt; }

// Builds the message in the layout that the system prompt's examples follow: the goal, then the
// plan as numbered lines, with the connector descriptions between them.
std::string review_plan_user_text(const core::ProgramBlueprint& plan,
                                  std::span<const core::ConnectorDescriptor> connectors) {
  // One id for each step, repeats included; these tell the line builder which connectors the plan
  // uses.
  std::vector<std::string> step_connectors;
  step_connectors.reserve(plan.steps.size());
  for (const core::PlanStep& step : plan.steps) step_connectors.push_back(step.connector_id);
  // A connector the registry lists twice is described once.
  std::vector<core::ConnectorDescriptor> distinct;
  // The first listing of an id is kept, in the registry's order, and later ones are ignored even
  // if their text differs.
  for (const core::ConnectorDescriptor& connector : connectors) {
    const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const core::ConnectorDescriptor& d) {
      return d.connector_id == connector.connector_id;
    });
    if (!seen) distinct.push_back(connector);
  }
  const std::string connector_lines = joined_lines(builder::plan_connector_lines(distinct, step_connectors));
  const std::string plan_lines = joined_lines(builder::plan_step_lines(plan.steps));
  return "Goal: " + plan.user_goal + "\n\nWhat each connector used can do:\n" + connector_lines + "\n\nPlan:\n" +
         plan_lines;
}

// Ties the answer to this plan: a step can only be named by a number the plan has, or by "none".
// The numbers are offered as texts so that they can share one enum with "none".
json::Value review_plan_schema(const core::ProgramBlueprint& plan) {
  // Put in before the step numbers, so the enum has a valid choice even for a plan without steps.
  std::vector<std::string> choices = {"none"};
  builder::step_numbers_as_texts(choices, plan.steps);
  json::Value numbers = choices;
  json::Value properties = json::Value::object();
  properties["missing"] = json::Value::object({{"type", "string"}, {"enum", json::Value::array({"nothing", "something"})}});
  properties["missing_what"] = json::Value::object({{"type", "string"}});
  properties["out_of_order_step"] = json::Value::object({{"type", "string"}, {"enum", numbers}});
  properties["wrong_use_step"] = json::Value::object({{"type", "string"}, {"enum", numbers}});
  json::Value schema = json::Value::object();
  schema["type"] = "object";
  schema["additionalProperties"] = false;
  schema["properties"] = std::move(properties);
  // All four are required, so the model also has to give "missing_what" when nothing is missing;
  // the prompt asks for an empty text then.
  schema["required"] = json::Value::array({"missing", "missing_what", "out_of_order_step", "wrong_use_step"});
  return schema;
}

// Looks the step up by its step_index and not by its place in the list. "none", an absent field
// and a number that no step has all give no step, and so no warning. The step is returned as a
// copy.
std::optional<core::PlanStep> find_step_by_number(const json::Value& answer, const core::ProgramBlueprint& plan,
                                                  std::string_view field) {
  // Kept in a local because the trimmed view on the next line points into it.
  const std::string text = field_text(answer, field);
  const auto number = step_number(unicode::trim(text));
  if (!number) return std::nullopt;
  for (const core::PlanStep& step : plan.steps)
    if (step.step_index == *number) return step;
  return std::nullopt;
}

// Turns each of the three answers into at most one warning, in a fixed order. It reads every field
// leniently: an answer that is not an object, or lacks the fields, gives no warnings and therefore
// a valid report.
core::SuperCheckReport review_from_answer(const json::Value& answer, const core::ProgramBlueprint& plan,
                                          std::span<const core::ConnectorDescriptor> connectors) {
  core::SuperCheckReport report;
  if (unicode::trim(field_text(answer, "missing")) == "something")
    report.warnings_or_errors.push_back(missing_warning(answer));
  if (auto step = find_step_by_number(answer, plan, "out_of_order_step"))
    report.warnings_or_errors.push_back("Step " + std::to_string(step->step_index) +
                                        " needs something that a later step finds.");
  if (auto step = find_step_by_number(answer, plan, "wrong_use_step"))
    report.warnings_or_errors.push_back(wrong_use_warning(*step, connectors));
  // Set whatever the model answered. The other two flags follow from the warnings: one warning is
  // enough to make both false.
  report.deterministic_checks_passed = true;
  report.is_valid = report.warnings_or_errors.empty();
  report.llm_review_passed = report.is_valid;
  return report;
}

// The plan and connectors are held by reference and read again after the await, so the caller must
// keep them alive until the coroutine finishes.
boost::asio::awaitable<core::Result<core::SuperCheckReport>> review_plan(
    ModelAccess& engine, const core::ProgramBlueprint& plan, std::span<const core::ConnectorDescriptor> connectors) {
  const std::string user_text = review_plan_user_text(plan, connectors);
  const json::Value schema = review_plan_schema(plan);
  auto answer = co_await ask_model_json(engine, kReviewSystemPrompt, user_text, "superintendent_verdict", schema,
                                        kVerdictAnswerTokens);
  // A failed request goes back as an error and not as a report, so it cannot be mistaken for a
  // plan that passed.
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return review_from_answer(*answer, plan, connectors);
}

}  // namespace quorvel::engine
