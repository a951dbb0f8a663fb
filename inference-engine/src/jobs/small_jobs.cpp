// Small jobs a tool page asks of the model: sort a text into a kind, pull
// details out of it, split it into rows, write quiz questions, or rewrite it.
// One constrained request each; the page gets the answer shaped per job.

#include <string>
#include <utility>
#include <vector>

#include "answer_json.hpp"
#include "quorvel/builder/collections/entry_lines.hpp"
#include "quorvel/builder/collections/json_texts.hpp"
#include "quorvel/builder/collections/text_lists.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/jobs.hpp"
#include "quorvel/engine/llama_http.hpp"

namespace quorvel::engine {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// Counted in characters, not bytes. A text longer than this is cut to its first part for rows,
// pull_out, choose and questions, and refused outright for the jobs that rewrite it.
constexpr std::size_t kTextChars = 6000;
// An earlier version longer than this is cut with no error: one of 1,300 characters reaches the
// prompt as its first 1,200.
constexpr std::size_t kUnlikeChars = 1200;

using answer_json::member;
using answer_json::object_schema;

// A missing member and one of another type both come back as an empty string, so callers need one
// check, for empty, to cover both.
std::string string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The trimmed, non-empty string elements of an array, in order (none for a
// missing member).
std::vector<std::string> trimmed_strings(const json::Value* array) {
  return array == nullptr ? std::vector<std::string>{} : builder::collect_trimmed_json_strings(*array);
}

// The separator goes between items only: "a" and "b" with "; " give "a; b", and an empty list
// gives an empty string.
std::string joined(std::span<const std::string> items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += separator;
    out += items[i];
  }
  return out;
}

// Turns a message into the error side of the result. The job uses it for its own refusals, which
// all come before the model is asked.
core::Result<json::Value> fail(std::string text) {
  return std::unexpected(core::CoreError::inference(std::move(text)));
}

json::Value string_schema() { return json::Value::object({{"type", "string"}}); }

// Copies the list in its own order. The schemas use the result both as the enum of allowed values
// and as the list of names handed to object_schema.
json::Value strings_array(std::span<const std::string> items) {
  json::Value out = json::Value::array();
  for (const std::string& item : items) out.push_back(item);
  return out;
}

// The lists a task sends stay small: the model's answer grows with them.
std::optional<std::string> list_too_large(std::span<const std::string> items, std::string_view what) {
  // Returns the message to show, or nullopt when the list fits. A list of exactly
  // kMaxSmallJobEntries passes, and an empty one does too, so callers check for empty lists
  // themselves. The wording of what has to read well after "too many" and after "A name among
  // the".
  if (items.size() > kMaxSmallJobEntries)
    return "There are too many " + std::string(what) + ": at most " + std::to_string(kMaxSmallJobEntries) +
           " can be given.";
  // Length is counted in characters, so a name in a script that takes several bytes a letter gets
  // the same room as a plain one. The first name over the limit ends the check.
  for (const std::string& item : items)
    if (unicode::char_count(item) > kMaxSmallJobEntryChars)
      return "A name among the " + std::string(what) + " is too long: at most " +
             std::to_string(kMaxSmallJobEntryChars) + " characters.";
  return std::nullopt;
}

// These three are also in rewrites. For tidy and translate, and for the jobs that do not rewrite,
// an unlike text in the task has no effect.
bool takes_unlike(std::string_view job) { return job == "summarise" || job == "rework" || job == "draft"; }
// Decides two things in run_in_tool_job: that a text over the limit is refused instead of cut, and
// that the reply carries a "text" member. A new job that answers with a text must be added here as
// well as to small_job_prompt, or its reply stays an empty object.
bool rewrites(std::string_view job) {
  return job == "tidy" || job == "rework" || job == "draft" || job == "translate" || job == "summarise";
}

}  // namespace

// Also serves as the list of known jobs, since nullopt makes the caller refuse. What with means
// depends on the job: what the list or message is for (rows, draft), the way to write (rework,
// summarise) or the language (translate). The other jobs ignore it.
std::optional<std::string> small_job_prompt(std::string_view job, std::string_view with) {
  const std::string w(with);
  // The limit of five is also set as maxItems in the schema for this job, so change both together.
  if (job == "questions")
    return "You write quiz questions from a person's own text. Write up to five short questions that the text "
           "answers, each with its answer taken from the text in a few words. Reply with JSON only: {\"pairs\": "
           "[{\"question\": ..., \"answer\": ...}]}.";
  if (job == "rows")
    return "You split a person's pasted text into the separate items of a list. " +
           (w.empty() ? std::string() : "What the list is for: " + w + ".") +
           " Give one entry for each item the text holds, in the order they come, each with the details named. Take "
           "each detail as the text gives it, and give \"\" for a detail the text does not state: never guess. A "
           "date is written as year-month-day, such as 2026-03-09, when the text gives a full date; an amount of "
           "money as a plain number with no sign. Leave out headings, totals, greetings and anything that is not an "
           "item. Reply with JSON only: {\"rows\": [one entry for each item]}.";
  if (job == "pull_out")
    return "You find named details in a person's text. For each detail asked for, give it as it is written in the "
           "text. Give \"\" for a detail the text does not state: never guess. Dates are written as year-month-day, "
           "such as 2026-03-09, when the text gives a full date. Reply with JSON only, one entry for each detail.";
  // The kinds are not in this prompt. They reach the model through the user text and through the
  // enum in the schema.
  if (job == "choose")
    return "You sort a person's text into one of the kinds given. Choose the one kind that fits the text best. "
           "Reply with JSON only: {\"choice\": the kind}.";
  if (job == "rework") {
    // A rework has no default way, unlike draft, translate and summarise, so an empty with is
    // refused just as an unknown job is.
    if (w.empty()) return std::nullopt;
    return "You rewrite a person's own text in one set way: " + w +
           ". Work only from what the text says: add no facts, names, dates or amounts that are not in it, and leave "
           "out nothing it needs. When the way asked for is a list (steps, tasks, ingredients, points), put each on a "
           "line of its own starting with \"- \". Use plain words. Reply with JSON only: {\"text\": the rewritten "
           "text}.";
  }
  if (job == "draft")
    return "You write a short message for a person to send, from the facts they give. What it is for: " +
           (w.empty() ? std::string("a short note about this") : w) +
           ". Use only the facts in the text. Write it as the person, in plain friendly words, at most 120 words. "
           "Leave out anything the facts do not cover; never write a gap to fill in such as [name]. Reply with JSON "
           "only: {\"text\": the message}.";
  if (job == "translate")
    return "You translate a person's own text into " + (w.empty() ? std::string("English") : w) +
           ". Give the translation and nothing else: no notes, no alternatives. Keep names, numbers and dates as they "
           "are. Reply with JSON only: {\"text\": the translation}.";
  if (job == "tidy")
    return "You tidy a person's own text. Fix the spelling, the grammar and the punctuation, and make each sentence "
           "read clearly. Keep every fact, keep it about the same length, and keep the writer's own words wherever "
           "they are already fine. Reply with JSON only: {\"text\": the tidied text}.";
  // With no way given, the length is set here at three sentences. A given way replaces that limit
  // and brings in the rule for points and lists.
  if (job == "summarise")
    return "You put a person's own text in fewer words. " +
           (w.empty() ? std::string("Give the main points in at most three short sentences, in plain words.")
                      : "Give the main points in plain words, this way: " + w +
                            ". When that asks for points or a list, put each point on a line of its own starting "
                            "with \"- \".") +
           " Use only what the text says: add nothing, and leave out anything you are unsure of. Keep each date, "
           "name and number exactly as the text gives it; never add a month, a year or a name the text does not "
           "state. Reply with JSON only: {\"text\": the shorter version}.";
  // Reached by every name not matched above, an empty one included.
  return std::nullopt;
}

// Trimming comes before any counting, so blank space around the text does not use up the character
// limit, and a text of spaces alone counts as empty.
std::string task_text(const json::Value& task) { return std::string(unicode::trim(string_member(task, "text"))); }

std::vector<std::string> task_fields(const json::Value& task) {
  return trimmed_strings(member(task, "fields"));
}

// Checks the task, picks the prompt, builds a schema and user text for the job, asks the model
// once, then shapes the reply. The job name steers two separate chains, one before the request and
// one after, and they must stay in step. The coroutine holds both arguments by reference, so they
// have to outlive it.
boost::asio::awaitable<core::Result<json::Value>> run_in_tool_job(ModelAccess& engine, const json::Value& task) {
  const std::string job(unicode::trim(string_member(task, "job")));
  // Kept beside the clipped text so that later steps can tell whether something was cut and state
  // the full length.
  const std::string whole_text = task_text(task);
  const std::string text(unicode::clip_chars(whole_text, kTextChars));
  if (text.empty()) co_return fail("There is nothing here to work on yet.");

  const std::string with(unicode::trim(string_member(task, "with")));
  // Must come before the schema is chosen: the last branch there takes any remaining name as a
  // rewrite, so an unknown job would otherwise be sent to the model.
  std::optional<std::string> prompt = small_job_prompt(job, with);
  if (!prompt) co_return fail("The model is not asked to do that kind of job in a tool (" + job + ").");
  // A rewrite stands for the whole text (the page puts it in the text's
  // place): one made of the text's first part only would drop the rest
  // unsaid, so a longer text is refused before anything is asked.
  if (rewrites(job) && text.size() != whole_text.size())
    co_return fail("This text is too long for the model on this computer to work on in one go: it takes at most " +
                   std::to_string(kTextChars) + " characters, and this one has " +
                   std::to_string(unicode::char_count(whole_text)) + ". Nothing was changed.");
  // Goes at the end of the system prompt, not into the user text, which keeps it apart from the
  // text to work on.
  const std::string unlike(unicode::clip_chars(unicode::trim(string_member(task, "unlike")), kUnlikeChars));
  if (!unlike.empty() && takes_unlike(job))
    *prompt += " The person already has the version below and wants a different one: say it another way, with a "
               "different opening.\nThe version they have:\n" +
               unlike;

  json::Value schema;
  std::string user_text;
  // The limit on answer tokens for the rewriting jobs, which do not change it. Each other job sets
  // its own below.
  std::uint32_t budget = 700;
  if (job == "rows") {
    const std::vector<std::string> fields = task_fields(task);
    if (fields.empty()) co_return fail("There are no columns named to fill.");
    // Kinds are optional. Without them the column name stays empty, and since fields holds no
    // empty names, no column is then tied to a set of values.
    const json::Value* kinds = member(task, "kinds");
    const std::string column = kinds != nullptr ? string_member(*kinds, "column") : std::string();
    const std::vector<std::string> kind_options =
        trimmed_strings(kinds != nullptr ? member(*kinds, "options") : nullptr);
    if (auto problem = list_too_large(fields, "columns named")) co_return fail(*problem);
    if (auto problem = list_too_large(kind_options, "kinds")) co_return fail(*problem);
    json::Value item_properties = json::Value::object();
    for (const std::string& field : fields) {
      json::Value property = string_schema();
      // Only the named column is held to the kinds, and only when there are two or more. With the
      // columns "shop" and "type", column "type" and the kinds "food" and "travel", "shop" stays
      // free text while "type" must be one of the two. The column name has to equal the trimmed
      // field exactly.
      if (field == column && kind_options.size() >= 2) property["enum"] = strings_array(kind_options);
      item_properties[field] = std::move(property);
    }
    json::Value rows = json::Value::object();
    rows["type"] = "array";
    rows["items"] = object_schema(std::move(item_properties), strings_array(fields));
    // Bounds the length of the answer, and goes with the budget below, the largest of all the
    // jobs.
    rows["maxItems"] = 40;
    schema = object_schema(json::Value::object({{"rows", std::move(rows)}}), json::Value::array({"rows"}));
    const auto lines = builder::option_lines_one_of(fields, column, kind_options);
    user_text = "The details of each item: " + joined(lines, "; ") + "\n\nThe text:\n" + text;
    budget = 2400;
  } else if (job == "pull_out") {
    const std::vector<std::string> fields = task_fields(task);
    if (fields.empty()) co_return fail("There are no details named to look for.");
    if (auto problem = list_too_large(fields, "details named")) co_return fail(*problem);
    json::Value properties = json::Value::object();
    for (const std::string& field : fields) properties[field] = string_schema();
    // The spaces are for the model's reading only. The schema keeps the names as given, so a field
    // "due_date" is listed as "due date" but answered under "due_date", where the page expects it.
    const std::vector<std::string> spaced = builder::texts_with_spaces_for_underscores(fields);
    schema = object_schema(std::move(properties), strings_array(fields));
    user_text = "The details to find: " + joined(spaced, ", ") + "\n\nThe text:\n" + text;
    budget = 400;
  } else if (job == "choose") {
    const std::vector<std::string> options = trimmed_strings(member(task, "options"));
    // Counted after blank entries are dropped, so two options of which one is blank are refused
    // too.
    if (options.size() < 2) co_return fail("There are no kinds to choose between.");
    if (auto problem = list_too_large(options, "kinds")) co_return fail(*problem);
    json::Value choice = string_schema();
    // Holds the answer to one of the given kinds, spelled as in the trimmed list, so the page can
    // compare it directly.
    choice["enum"] = strings_array(options);
    schema = object_schema(json::Value::object({{"choice", std::move(choice)}}), json::Value::array({"choice"}));
    user_text = "The kinds: " + joined(options, " | ") + "\n\nThe text:\n" + text;
    budget = 40;
  } else if (job == "questions") {
    json::Value pair = object_schema(json::Value::object({{"answer", string_schema()}, {"question", string_schema()}}),
                                     json::Value::array({"answer", "question"}));
    json::Value pairs = json::Value::object();
    pairs["type"] = "array";
    pairs["items"] = std::move(pair);
    // Asks for at least one pair, however little the text holds.
    pairs["minItems"] = 1;
    pairs["maxItems"] = 5;
    schema = object_schema(json::Value::object({{"pairs", std::move(pairs)}}), json::Value::array({"pairs"}));
    user_text = "The text:\n" + text;
    budget = 500;
  } else {
    // Takes the five rewriting jobs, which share one schema and differ only in their prompt.
    schema = object_schema(json::Value::object({{"text", string_schema()}}), json::Value::array({"text"}));
    user_text = "The text:\n" + text;
  }

  auto answer = co_await ask_model_json(engine, *prompt, user_text, "tool_small_job", schema, budget);
  // A failed request is passed on with its own error, and no part of a reply is built.
  if (!answer) co_return std::unexpected(std::move(answer.error()));

  json::Value reply = json::Value::object();
  if (job == "rows") {
    const json::Value* rows = member(*answer, "rows");
    // A missing member becomes an empty array, so the page can loop over the rows without a check.
    // The pairs below are handled the same way.
    reply["rows"] = rows != nullptr ? *rows : json::Value::array();
    // Tells the page that the rows come from the first part of the text only: 6,000 characters
    // give false, 6,001 give true. It reflects the length of the text, not the limit of 40 rows.
    reply["cut_short"] = unicode::char_count(whole_text) > kTextChars;
  } else if (job == "choose") {
    const json::Value* choice = member(*answer, "choice");
    // Null stands for an answer that held no choice.
    reply["choice"] = choice != nullptr ? *choice : json::Value();
  } else if (job == "pull_out") {
    // The whole answer is passed on, because this schema has the field names at its top level with
    // no wrapping member.
    reply["fields"] = *answer;
  } else if (job == "questions") {
    const json::Value* pairs = member(*answer, "pairs");
    reply["pairs"] = pairs != nullptr ? *pairs : json::Value::array();
  } else if (rewrites(job)) {
    reply["text"] = std::string(unicode::trim(string_member(*answer, "text")));
  }
  co_return reply;
}

}  // namespace quorvel::engine
