// Planning a job: the model answers the steps of a program over the
// connectors that exist; a condition step the goal gives no reason for is
// dropped, and each step's needs become "$_OUTPUT_n" references (the plan
// check judges whether they point back).

#include <string>
#include <utility>
#include <vector>

#include "answer_json.hpp"
#include "quorvel/builder/collections/entry_lines.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/llama_http.hpp"
#include "quorvel/engine/plan_jobs.hpp"

namespace quorvel::engine {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

constexpr std::uint32_t kAnswerTokens = 900;
constexpr std::string_view kConditionalBranch = "core.conditional_branch";
// Stands in when the model refuses, or gives no steps, without a reason of its own.
constexpr std::string_view kCannotPlanText = "Quorvel can't do this with the connections it has.";
// How many removed steps a reference may pass through to reach a kept one.
constexpr int kMaxRemovedHops = 8;

// Each entry carries its own blanks, so that it matches whole words only: " paid " is not found in
// "unpaid", nor " over " in "overdue". A new entry must be lower case, have a blank at both ends
// and hold none of the punctuation that goal_words_a_condition turns into blanks, or it will never
// match.
constexpr std::string_view kConditionWords[] = {
    " only ",      " over ",      " under ",     " above ",    " below ",     " more than ", " less than ",
    " at least ",  " at most ",   " greater ",   " bigger ",   " smaller ",   " cheaper ",   " dearer ",
    " if ",        " unless ",    " except ",    " but not ",  " not ",       " whose ",     " where ",
    " that are ",  " that is ",   " which are ", " before ",   " after ",     " since ",     " between ",
    " unpaid ",    " overdue ",   " paid ",      " from ",     " this month ", " this week ", " this year ",
    " last month ",
    // The same conditions in other common forms: a goal that says "of $200
    // or more" or "yesterday's" asks for its rows as plainly, and the step
    // that keeps to them must not be taken away.
    " or more ",   " or less ",   " higher than ", " lower than ", " fewer than ", " larger than ", " exceeding ",
    " exceeds ",   " today ",     " yesterday ", " last week ",  " last year "};

// Comparison signs state a condition wherever they stand.
constexpr std::string_view kConditionSigns[] = {">", "<", "\u2265", "\u2264"};

// The reply keys shown here are the ones plan_job_schema enforces and plan_steps_from_answer
// reads. Step numbers count from 1 in the order of "steps", and that is how "depends_on" is
// understood below. Rule 5 is not left to the model alone: apply_condition_word_rule removes a
// condition step when the goal has no condition wording.
constexpr std::string_view kSystemPrompt =
    "You plan small jobs for Quorvel, a desktop app. You get the user's goal and the CONNECTORS, which are the only "
    "actions that exist. Reply with JSON only.\n"
    "\n"
    "Rules:\n"
    "1. Use the fewest steps that do the job. Most jobs need 1 to 4 steps. Never add a step to check, validate, "
    "confirm, look around, or store something for later.\n"
    "2. Each step uses one connector, chosen because its description says it does exactly that. Never bend a "
    "connector to do something else.\n"
    "3. If the goal already gives the values (who, how much, what date), do not read files or email to find them.\n"
    "4. core.loop_items: use it only when the goal says each, every or all of several files. Put it straight after "
    "the step that lists them. Every step after it runs once per item.\n"
    "5. core.conditional_branch: use it only when the goal states a condition, such as \"only the ones over $500\". "
    "Every step after it runs only when the condition is true.\n"
    "6. depends_on lists the numbers of the earlier steps whose results this step needs. The first step has [].\n"
    "7. If the connectors cannot do the goal (for example posting to social media, sending an email, browsing the "
    "web, weather), set can_do to false, say in one plain sentence in \"reason\" what is missing, and give no steps. "
    "Do not approximate it with other connectors.\n"
    "8. An email search result already holds the sender, their address, the subject, the date and the text, so the "
    "next step uses it directly. doc.extract_invoice is only for a file found by fs.scan_directory.\n"
    "9. \"approach\" is one short sentence. \"summary\" is one short plain sentence for the user, with no ids. "
    "\"raw_intent\" is the exact instruction for the step and repeats the names, amounts, dates and folders from the "
    "goal.\n"
    "\n"
    "Examples.\n"
    "\n"
    "Goal: Add a $120 call-out fee from Sparky & Co to my renovation tracker\n"
    "{\"approach\":\"The values are in the goal, so one step adds the row.\",\"can_do\":true,\"reason\":\"\","
    "\"steps\":[{\"connector_id\":\"app.mutate_state\",\"depends_on\":[],\"raw_intent\":\"Add a row to the renovation "
    "tool: vendor Sparky & Co, amount 120, category Electrical, notes call-out fee.\",\"summary\":\"Add the $120 "
    "call-out fee to the renovation tool.\"}]}\n"
    "\n"
    "Goal: Read the newest quote in my Documents folder and add it to the renovation tracker\n"
    "{\"approach\":\"List the folder, read the newest file, add the row.\",\"can_do\":true,\"reason\":\"\","
    "\"steps\":[{\"connector_id\":\"fs.scan_directory\",\"depends_on\":[],\"raw_intent\":\"List the files in the "
    "Documents folder whose names contain quote.\",\"summary\":\"Look for quotes in Documents.\"},"
    "{\"connector_id\":\"doc.extract_invoice\",\"depends_on\":[1],\"raw_intent\":\"Read the newest file from step 1 "
    "(latest_file) and get the supplier, date and total.\",\"summary\":\"Read the newest quote.\"},"
    "{\"connector_id\":\"app.mutate_state\",\"depends_on\":[2],\"raw_intent\":\"Add a row to the renovation tool with "
    "the supplier, total, category and date from step 2.\",\"summary\":\"Add it to the renovation tool.\"}]}\n"
    "\n"
    "Goal: Go through every receipt in the Receipts folder and add the ones over $200 to the renovation tracker\n"
    "{\"approach\":\"List the folder, then for each file read it, keep it only if over 200, and add it.\","
    "\"can_do\":true,\"reason\":\"\",\"steps\":[{\"connector_id\":\"fs.scan_directory\",\"depends_on\":[],"
    "\"raw_intent\":\"List the files in the Receipts folder.\",\"summary\":\"Look in Receipts.\"},"
    "{\"connector_id\":\"core.loop_items\",\"depends_on\":[1],\"raw_intent\":\"Repeat the next steps for each file "
    "from step 1.\",\"summary\":\"Go through each receipt.\"},{\"connector_id\":\"doc.extract_invoice\","
    "\"depends_on\":[2],\"raw_intent\":\"Read the current file and get the supplier, date and total.\","
    "\"summary\":\"Read the receipt.\"},{\"connector_id\":\"core.conditional_branch\",\"depends_on\":[3],"
    "\"raw_intent\":\"Continue only if the amount from step 3 is greater than 200.\",\"summary\":\"Keep it only if "
    "it is over $200.\"},{\"connector_id\":\"app.mutate_state\",\"depends_on\":[3],\"raw_intent\":\"Add a row to the "
    "renovation tool with the supplier, total, category and date from step 3.\",\"summary\":\"Add it to the "
    "renovation tool.\"}]}\n"
    "\n"
    "Goal: Find the electrician's email about the site visit and put the visit in my calendar for Thursday at 9am\n"
    "{\"approach\":\"Search email, then add the calendar event using what the email says.\",\"can_do\":true,"
    "\"reason\":\"\",\"steps\":[{\"connector_id\":\"mail.search_messages\",\"depends_on\":[],\"raw_intent\":\"Search "
    "email for the electrician's message about the site visit.\",\"summary\":\"Find the electrician's email.\"},"
    "{\"connector_id\":\"calendar.schedule_event\",\"depends_on\":[1],\"raw_intent\":\"Add a calendar event for the "
    "site visit on Thursday at 9am with the sender from step 1.\",\"summary\":\"Add the site visit to your "
    "calendar.\"}]}\n"
    "\n"
    "Goal: Email the builder to say we are running late\n"
    "{\"approach\":\"Nothing here can send an email.\",\"can_do\":false,\"reason\":\"Quorvel can search your email "
    "but it can't send messages yet.\",\"steps\":[]}";

using answer_json::field_text;

// A JSON integer of 0 or more (never a float, whatever its value).
std::optional<std::uint64_t> whole_number(const json::Value& value) {
  // The parser stores integers of 0 or more as unsigned. The signed branch below is for values
  // stored as signed, where -1 is refused. 2.0 is a float and gives none.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// Gives null alike for an element that is no object, lacks the key, or holds something other than
// an array there. The pointer leads into the element, so it is valid only while that element lives
// unchanged.
const json::Value* depends_array(const json::Value& element) {
  if (!element.is_object()) return nullptr;
  auto it = element.find("depends_on");
  if (it == element.end() || !it->is_array()) return nullptr;
  return &*it;
}

bool is_conditional(const json::Value& element) {
  if (!element.is_object()) return false;
  auto it = element.find("connector_id");
  return it != element.end() && it->is_string() && it->get_ref<const std::string&>() == kConditionalBranch;
}

// Decides whether a condition step may stay. "Add invoices over $500" matches " over ", and "Add
// the ones that are unpaid." matches " unpaid " once its period has become a blank. A goal such as
// "Add every invoice in Downloads" matches nothing.
bool goal_words_a_condition(std::string_view goal) {
  // The added blanks let the first and the last word of the goal match entries that have a blank
  // on both sides.
  std::string text = " " + unicode::to_lower(goal) + " ";
  for (char& c : text)
    if (c == ',' || c == '.' || c == '(' || c == ')' || c == ':' || c == ';' || c == '\'') c = ' ';
  // A possessive ("this month's") is read as its word: the curly apostrophe
  // goes as the straight one does.
  for (std::size_t at = text.find("\u2019"); at != std::string::npos; at = text.find("\u2019", at))
    text.replace(at, std::string_view("\u2019").size(), " ");
  // A plain search through the text, so one hit anywhere in the goal is enough, whatever the word
  // refers to there.
  for (std::string_view word : kConditionWords)
    if (text.find(word) != std::string::npos) return true;
  // These carry no blanks, so a sign written against its number, as in ">200", is found too.
  for (std::string_view sign : kConditionSigns)
    if (text.find(sign) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string_view plan_job_system_prompt() { return kSystemPrompt; }

// Puts the date first, then the connectors, then the goal. The date is passed in and not read
// here, so the same arguments give the same text as long as the connector lines do.
std::string plan_job_user_text(std::string_view goal, std::span<const core::ConnectorDescriptor> connectors,
                               std::string_view date) {
  std::string lines;
  for (const std::string& line : builder::connector_lines(connectors)) {
    if (!lines.empty()) lines += '\n';
    lines += line;
  }
  std::string text = "Today is ";
  text += date;
  text += ".\n\nCONNECTORS (the only actions that exist):\n";
  text += lines;
  text += "\n\nGoal: ";
  text += goal;
  return text;
}

// The enum holds the ids of the connectors passed in, so the model cannot name an action that does
// not exist. Nothing here limits the numbers in "depends_on": a reference to a later or absent
// step can still come back and is handled after the answer.
json::Value plan_job_schema(std::span<const core::ConnectorDescriptor> connectors) {
  json::Value ids = json::Value::array();
  for (const core::ConnectorDescriptor& connector : connectors) ids.push_back(connector.connector_id);

  json::Value step_properties = json::Value::object();
  step_properties["connector_id"] = json::Value::object({{"type", "string"}, {"enum", std::move(ids)}});
  step_properties["depends_on"] =
      json::Value::object({{"type", "array"}, {"items", json::Value::object({{"type", "integer"}})}});
  step_properties["raw_intent"] = json::Value::object({{"type", "string"}});
  step_properties["summary"] = json::Value::object({{"type", "string"}});
  json::Value step = json::Value::object();
  step["type"] = "object";
  step["additionalProperties"] = false;
  step["properties"] = std::move(step_properties);
  // Every step must carry all four keys, so a step that needs nothing says so with an empty
  // "depends_on".
  step["required"] = json::Value::array({"connector_id", "depends_on", "raw_intent", "summary"});

  json::Value properties = json::Value::object();
  properties["approach"] = json::Value::object({{"type", "string"}});
  properties["can_do"] = json::Value::object({{"type", "boolean"}});
  properties["reason"] = json::Value::object({{"type", "string"}});
  properties["steps"] = json::Value::object({{"type", "array"}, {"items", std::move(step)}});
  json::Value schema = json::Value::object();
  schema["type"] = "object";
  schema["additionalProperties"] = false;
  schema["properties"] = std::move(properties);
  schema["required"] = json::Value::array({"approach", "can_do", "reason", "steps"});
  return schema;
}

// Removes condition steps the goal gives no reason for, and renumbers the references of the steps
// that stay. Take three steps where step 2 is a condition that needs 1, and step 3 needs 2. Step 2
// goes, old step 3 becomes step 2, and its need is followed through the removed step to 1, so the
// result is two steps with the second needing [1].
json::Value apply_condition_word_rule(std::string_view goal, const json::Value& steps) {
  // A goal with condition wording keeps all its condition steps; they are not matched one by one
  // against the words.
  if (!steps.is_array() || goal_words_a_condition(goal)) return steps;
  const std::size_t total = steps.size();
  std::vector<bool> removed(total, false);
  bool any = false;
  for (std::size_t i = 0; i < total; ++i) {
    removed[i] = is_conditional(steps[i]);
    any = any || removed[i];
  }
  // With nothing removed the old numbers still hold, so the steps go back untouched, including any
  // odd entries in "depends_on".
  if (!any) return steps;

  // New numbers (from 1) of the kept elements, by old position.
  std::vector<std::uint64_t> new_number(total, 0);
  // After the loop this is one more than the count of kept steps, and the code below relies on
  // that when it uses next - 1. Removed positions keep the number 0.
  std::uint64_t next = 1;
  for (std::size_t i = 0; i < total; ++i)
    if (!removed[i]) new_number[i] = next++;

  json::Value out = json::Value::array();
  for (std::size_t i = 0; i < total; ++i) {
    if (removed[i]) continue;
    const json::Value& element = steps[i];
    json::Value deps = json::Value::array();
    if (const json::Value* old = depends_array(element)) {
      for (const json::Value& entry : *old) {
        auto d = whole_number(entry);
        // An entry that is not a whole number of 0 or more cannot name a step and is left out.
        if (!d) continue;
        std::uint64_t k = *d;
        int hops = 0;
        // Follows one reference until it reaches a kept step, a number outside the plan, or a dead
        // end. Only the first two add something to the new list.
        while (true) {
          // A step the plan does not have stays named, beyond the kept
          // steps, so that the plan check says so.
          if (k == 0 || k > total) {
            // Shifts a number past the old end by as much as the plan shrank. With 4 steps of
            // which 3 are kept, a reference to 6 becomes 6 - 4 + 3 = 5, still past the end. Left
            // as it was, a reference to 5 would also be past the end, but the distance would be
            // lost. The result is never larger than k, so the sum cannot overflow. 0 stays 0.
            const std::uint64_t number = k == 0 ? 0 : k - total + (next - 1);
            bool held = false;
            for (const json::Value& have : deps) held = held || have.get<std::uint64_t>() == number;
            if (!held) deps.push_back(number);
            break;
          }
          if (!removed[k - 1]) {
            const std::uint64_t number = new_number[k - 1];
            // Two old references can end at the same kept step, for example one direct and one
            // through a removed condition; it is listed once.
            bool held = false;
            for (const json::Value& have : deps) held = held || have.get<std::uint64_t>() == number;
            if (!held) deps.push_back(number);
            break;
          }
          ++hops;
          // Removed steps may refer to themselves or to each other, and without this limit such a
          // circle would never end. Eight removed steps can be passed through; at the ninth the
          // reference is dropped.
          if (hops > kMaxRemovedHops) break;
          const json::Value* through = depends_array(steps[k - 1]);
          std::optional<std::uint64_t> first;
          if (through != nullptr) {
            for (const json::Value& e : *through) {
              // Only the first usable number of a removed step is followed. If it needed [1, 2],
              // the steps behind it take over 1 and not 2.
              first = whole_number(e);
              if (first) break;
            }
          }
          // The removed step needed nothing, so there is nothing to hand on and the reference
          // disappears.
          if (!first) break;
          k = *first;
        }
      }
    }
    // Every kept element yields exactly one output element, whatever its type. The new numbers are
    // places in this output, so skipping an odd element would shift every reference after it.
    if (element.is_object()) {
      json::Value copy = element;
      // Written even when the element had no usable "depends_on", so each object that comes out
      // has an array there.
      copy["depends_on"] = std::move(deps);
      out.push_back(std::move(copy));
    } else if (element.is_null()) {
      out.push_back(json::Value::object({{"depends_on", std::move(deps)}}));
    } else {
      out.push_back(element);
    }
  }
  return out;
}

// Turns the model's answer into numbered steps, or into a cannot-plan error with a sentence saying
// why. It does not judge the steps themselves: a missing or non-text field simply becomes an empty
// text.
core::Result<std::vector<core::PlanStep>> plan_steps_from_answer(const json::Value& answer, std::string_view goal) {
  bool can_do = true;
  json::Value steps = json::Value::array();
  if (answer.is_object()) {
    auto it = answer.find("can_do");
    // Only an explicit false is a refusal. When "can_do" is absent or not a boolean, the steps
    // decide.
    if (it != answer.end() && it->is_boolean() && !it->get<bool>()) can_do = false;
    auto st = answer.find("steps");
    if (st != answer.end() && st->is_array()) steps = *st;
  }
  // Either sign of refusal is enough: steps sent along with a false "can_do" are not used, and a
  // true "can_do" without steps is treated as a refusal too.
  if (!can_do || steps.empty()) {
    std::string reason(unicode::trim(field_text(answer, "reason")));
    if (reason.empty()) reason = kCannotPlanText;
    return std::unexpected(core::CoreError::cannot_plan(std::move(reason)));
  }

  // Has to come before the numbering below, because it changes both the places of the steps and
  // the numbers they refer to.
  const json::Value kept = apply_condition_word_rule(goal, steps);
  std::vector<core::PlanStep> out;
  out.reserve(kept.size());
  std::uint64_t i = 0;
  for (const json::Value& element : kept) {
    // Counts from 1 over every element, in step with the numbering in apply_condition_word_rule,
    // so "$_OUTPUT_n" names the step whose step_index is n.
    ++i;
    core::PlanStep step;
    step.step_index = i;
    step.connector_id = std::string(unicode::trim(field_text(element, "connector_id")));
    step.summary = std::string(unicode::trim(field_text(element, "summary")));
    step.raw_intent = std::string(unicode::trim(field_text(element, "raw_intent")));
    if (const json::Value* deps = depends_array(element)) {
      for (const json::Value& entry : *deps) {
        // Every step number is kept, also one that does not come before
        // this step or that no step has: the plan check refuses those in
        // words, where a dropped one would leave the step's setting empty
        // at run time without a word.
        auto n = whole_number(entry);
        if (!n) continue;
        std::string ref = "$_OUTPUT_" + std::to_string(*n);
        // Drops a repeat only when it directly follows its twin: [1, 1, 2] gives two references,
        // while [1, 2, 1] gives three.
        if (!step.depends_on.empty() && step.depends_on.back() == ref) continue;
        step.depends_on.push_back(std::move(ref));
      }
    }
    out.push_back(std::move(step));
  }
  return out;
}

// The goal is a view that is read again after the await, so its text, like the engine and the
// connectors, must outlive the coroutine.
boost::asio::awaitable<core::Result<std::vector<core::PlanStep>>> plan_job(
    ModelAccess& engine, std::string_view goal, std::span<const core::ConnectorDescriptor> connectors) {
  // Today's local date goes into the user text, which gives the model a day from which to count
  // words such as "Thursday". The system prompt stays the same from call to call.
  const std::string user_text = plan_job_user_text(goal, connectors, core::english_long_date(core::local_today()));
  const json::Value schema = plan_job_schema(connectors);
  auto answer = co_await ask_model_json(engine, kSystemPrompt, user_text, "plan_blueprint", schema, kAnswerTokens);
  // A request that failed keeps its own error, apart from the cannot-plan error given when the
  // model did answer but has no plan.
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return plan_steps_from_answer(*answer, goal);
}

}  // namespace quorvel::engine
