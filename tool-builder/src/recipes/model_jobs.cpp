// A model-job button has the model on this computer do one small job on the
// picked row's text. The rule checks the job, settles where the text is read
// from and where the answer goes (naming a new answer column when none was
// given), then writes what each job needs, or leaves the action out when the
// job lacks it.

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/collections/column_collectors.hpp"
#include "quorvel/builder/collections/typed_columns.hpp"
#include "quorvel/builder/recipes/action_rules.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

namespace unicode = core::unicode;
using Value = core::json::Value;

constexpr std::array<std::string_view, 9> kJobs{"summarise", "tidy",      "translate", "draft", "choose",
                                                "pull_out",  "questions", "rework",    "rows"};
constexpr std::array<std::string_view, 10> kCategoryWords{"category", "kind",    "type",   "priority", "status",
                                                          "group",    "urgency", "sorted", "label",    "tag"};
// Counted in characters, not bytes, by clip_chars.
constexpr std::size_t kJobWordsChars = 90;

// What a job's words name the new answer column, by the first row that hits.
struct AnswerName {
  std::string_view job;
  std::array<std::string_view, 4> words;  // empty entries unused; no words: always
  std::string_view name;
};
// Order matters, as the first hit wins: a rework to "simplify the steps" gives "explained" because
// "simpl" stands above "step". The row without words must stay last for its job, or the rows below
// it could never be reached.
constexpr std::array<AnswerName, 14> kAnswerNames{{
    {"draft", {"remind"}, "reminder"},
    {"draft", {"letter"}, "letter"},
    {"draft", {"reply"}, "reply"},
    {"draft", {}, "message"},
    {"rework", {"simpl", "explain", "plain"}, "explained"},
    {"rework", {"task"}, "tasks"},
    {"rework", {"step"}, "steps"},
    {"rework", {"convert", "gram", "metric", "unit"}, "converted"},
    {"rework", {"list"}, "list"},
    {"rework", {"point"}, "list"},
    {"rework", {}, "rewritten"},
    {"choose", {"urgent", "priority"}, "priority"},
    {"choose", {}, "kind"},
    {"summarise", {}, "summary"},
}};

constexpr std::array<std::string_view, 11> kVersionPhrases{
    " to choose from",   " to pick from", " to choose between", " versions",  " options", " different ones",
    " different verses", " alternatives", " goes at it",        " to choose", " choices"};
constexpr std::array<std::pair<std::string_view, int>, 8> kVersionNumbers{
    {{"two", 2}, {"2", 2}, {"three", 3}, {"3", 3}, {"four", 4}, {"4", 4}, {"five", 5}, {"5", 5}}};
constexpr std::array<std::string_view, 10> kLooseVersionPhrases{
    " a few to choose", " a few versions", " a few options",         " several versions",     " several options",
    " some options",    " a choice of",    " more than one version", " a couple of versions", " a couple to choose"};

using kit::is_text;

// The new answer column the job words name, or none (translate words of
// punctuation only).
std::optional<std::string> answer_column_name(std::string_view job, std::string_view words_lower,
                                              std::string_view words, std::span<const std::string> columns) {
  // The words name the new column, so "French" gives "french". If the list already has that
  // column, the answer goes to "translation", and finished_job can then point to the existing
  // column through "with_column".
  if (job == "translate") {
    const std::string key = library::snake_key(words);
    if (kit::listed(columns, key) || unicode::trim(words).empty()) return "translation";
    if (key.empty()) return std::nullopt;
    return key;
  }
  for (const AnswerName& row : kAnswerNames) {
    if (row.job != job) continue;
    bool hit = row.words.front().empty();
    for (std::string_view word : row.words)
      if (!word.empty() && kit::contains(words_lower, word)) hit = true;
    if (hit) return std::string(row.name);
  }
  // Jobs without a row in the table, such as "tidy" and "rows", end here.
  return std::nullopt;
}

// How many versions the words ask for: "three versions", "2 or so options",
// "a few options" (3); none when they ask for none.
std::optional<int> version_count(std::string text) {
  // Punctuation becomes a space because the phrases begin with one: a quoted 'three versions'
  // would otherwise not match " three versions".
  for (char& c : text)
    if (c == ',' || c == '.' || c == '\'') c = ' ';
  // The numbers form the outer loop, so the smallest wins when several match: "3 versions or 2
  // options" gives 2.
  for (const auto& [number, value] : kVersionNumbers)
    for (std::string_view phrase : kVersionPhrases) {
      const std::string plain = " " + std::string(number) + std::string(phrase);
      const std::string or_so = " " + std::string(number) + " or so" + std::string(phrase);
      if (kit::contains(text, plain) || kit::contains(text, or_so)) return value;
    }
  if (kit::contains_any(text, kLooseVersionPhrases)) return 3;
  return std::nullopt;
}

// The action under construction, handed by value from model_job_rule to finished_job. The answer
// stays empty until a place is found that can take the result.
struct JobDraft {
  Value action;
  std::optional<Value> answer;
  std::string words;        // the job words in their own case
  std::string words_lower;  // and lower-cased
};

// Adds what the job needs and returns the action, or none when something required is absent, in
// which case the button gets no action from this rule. "choose", "pull_out" and "questions" return
// from their own branches; the other jobs share the end.
std::optional<Value> finished_job(const recipe::ButtonCall& call, const TitledListSpec& list, JobDraft draft) {
  Value& action = draft.action;
  const std::string job = action["job"].get<std::string>();
  const Value& from = action["from"];
  if (job == "choose") {
    std::vector<std::string> kinds;
    std::string words = draft.words;
    // Slashes and bars count as commas, so "urgent/soon | later" gives three options. Empty pieces
    // are dropped, and fewer than two options leave nothing to choose between.
    for (char& c : words)
      if (c == '/' || c == '|') c = ',';
    for (std::string_view piece : kit::split_at(words, ',')) {
      piece = unicode::trim(piece);
      if (!piece.empty()) kinds.emplace_back(piece);
    }
    if (!draft.answer || kinds.size() < 2) return std::nullopt;
    action["options"] = kinds;
    action["into"] = *draft.answer;
    return std::move(action);
  }
  if (job == "pull_out") {
    // Ticks, photos and worked-out figures cannot take text pulled from a passage, and the source
    // column is left out too. One source must be known, so "*" is refused.
    const std::vector<std::string> left_out =
        texts_of_props_lists_and_keys(list.spec, std::array<std::string_view, 2>{"tick_columns", "photo_columns"},
                                      json_member(list.spec, "worked_out"));
    const std::vector<std::string_view> fields = texts_other_than_value_not_in_list(list.columns, from, left_out);
    if (fields.empty() || is_text(from, "*")) return std::nullopt;
    action["fields"] = fields;
    return std::move(action);
  }
  if (job == "questions") {
    // The first two columns become the fields, so a list with fewer cannot hold the result.
    if (list.columns.size() < 2 || is_text(from, "*")) return std::nullopt;
    action["fields"] = Value{list.columns[0], list.columns[1]};
    return std::move(action);
  }
  // A rework without instructions says nothing about what to change, whereas the remaining jobs
  // can run without words.
  if (job == "rework" && unicode::trim(draft.words).empty()) return std::nullopt;
  if (!draft.answer) return std::nullopt;
  action["into"] = *draft.answer;
  if (!draft.words.empty()) action["with"] = draft.words;
  // Spaces are put around and between the three texts so that a phrase at the start of one still
  // finds its leading space, and words of two texts do not run together.
  const auto count = version_count(" " + call.joined + " " + call.button + " " + draft.words_lower + " ");
  // A count asked for with any other job is ignored.
  if (count && (job == "draft" || job == "rework" || job == "summarise")) action["choices"] = *count;
  if (job == "translate") {
    const std::string key = library::snake_key(draft.words);
    const Value as_text(key);
    // When the words name an existing column, that column is passed as "with_column" in place of
    // the fixed words. It must be neither the text being translated nor the place of the answer.
    if (kit::listed(list.columns, key) && !core::json::json_equal(as_text, action["from"]) &&
        !core::json::json_equal(as_text, action["into"])) {
      action["with_column"] = key;
      action.erase("with");
    }
  }
  return std::move(action);
}

// Whether the model's words may be written into the place: the writing box,
// or a column of text (not dates, amounts, ticks, photos or a worked-out
// figure, which the answer would replace on every press).
bool takes_text(const TitledListSpec& list, const Value& place) {
  // A place that is not a string is the writing box object from resolve_text_place, which takes
  // text.
  if (!place.is_string()) return true;
  const std::string& column = place.get_ref<const std::string&>();
  for (std::string_view kind : {"date_columns", "number_columns", "money_columns", "tick_columns", "photo_columns"})
    if (kit::array_holds(list.spec, kind, column)) return false;
  return !kit::listed(collect_json_key_strings(json_member(list.spec, "worked_out")), column);
}

}  // namespace

// Gives a column as its name and the writing box as an object with its part and key. A missing box
// or an unlisted column gives none, and the reserved box name is tested before the columns.
std::optional<Value> resolve_text_place(std::string_view text, const std::optional<TextBoxRef>& writing_box,
                                        std::span<const std::string> columns) {
  if (text == "the_text_box") {
    if (!writing_box) return std::nullopt;
    return Value{{"part", writing_box->part}, {"key", writing_box->key}};
  }
  if (kit::listed(columns, text)) return Value(text);
  return std::nullopt;
}

// Matches the whole name or its last piece after an underscore: "job_status" counts, "prototype"
// does not, although it ends in "type".
bool names_category_column(std::string_view name) {
  for (std::string_view word : kCategoryWords)
    if (name == word ||
        (name.size() > word.size() && name.ends_with(word) && name[name.size() - word.size() - 1] == '_'))
      return true;
  return false;
}

namespace recipe {

// Settles the source, then the answer place, then lets finished_job complete or drop the action.
// An unknown job adds nothing.
void model_job_rule(ButtonCall& call, const ActionContext& ctx) {
  const std::string_view job = kit::text_of(ctx.action, "job");
  if (!kit::equals_any(job, kJobs)) return;
  const TitledListSpec& list = ctx.record;
  // The pointer-like writing_box must be set before this rule runs; the optional behind it may be
  // empty, meaning that there is no box.
  const std::optional<TextBoxRef>& box = *call.writing_box;
  // A place that does not resolve becomes "*", which "pull_out" and "questions" later refuse.
  Value source = resolve_text_place(ctx.column, box, list.columns).value_or(Value("*"));
  // A category label is poor material for these jobs, so the first column is read instead, or "*"
  // if that is a category too or the list has no columns.
  if ((job == "draft" || job == "choose" || job == "summarise" || job == "translate") && source.is_string() &&
      names_category_column(source.get_ref<const std::string&>())) {
    if (list.columns.empty() || names_category_column(list.columns.front()))
      source = "*";
    else
      source = list.columns.front();
  }
  JobDraft draft;
  draft.words = std::string(unicode::clip_chars(kit::text_of(ctx.action, "with"), kJobWordsChars));
  draft.words_lower = unicode::to_lower(draft.words);
  draft.action = Value{{"do", "ask_model"}, {"job", job}, {"list", ctx.list}, {"from", source}};
  // A proposed answer place counts only if it exists, differs from the source and can hold text;
  // otherwise the steps below look for another.
  if (auto into = resolve_text_place(kit::text_of(ctx.action, "into"), box, list.columns);
      into && !core::json::json_equal(*into, source) && takes_text(list, *into))
    draft.answer = std::move(into);
  // Tidying is the one job that may write back over its own source, so it needs no second column.
  if (!draft.answer && job == "tidy" && !is_text(source, "*") && takes_text(list, source)) draft.answer = source;
  constexpr std::array<std::string_view, 5> kNamingJobs{"draft", "choose", "rework", "summarise", "translate"};
  if (!draft.answer && kit::equals_any(job, kNamingJobs)) {
    if (auto name = answer_column_name(job, draft.words_lower, draft.words, list.columns)) {
      // A new name is added as a column. An existing one is reused only if it is not the source
      // and takes text; failing that the answer stays empty and finished_job drops the action.
      if (!kit::listed(list.columns, *name)) {
        draft.action["adds_column"] = *name;
        draft.answer = Value(*name);
      } else if (!is_text(source, *name) && takes_text(list, Value(*name))) {
        draft.answer = Value(*name);
      }
    }
  }
  if (auto finished = finished_job(call, list, std::move(draft))) call.result.push_back(std::move(*finished));
}

}  // namespace recipe

}  // namespace quorvel::builder
