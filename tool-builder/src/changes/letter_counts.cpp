// An added column that counts the letters or words of a text: of a column
// of the same list, or of the per-row text of a notes part, with a row rule
// that marks the rows over a limit the request names.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "change_kit.hpp"
#include "quorvel/builder/changes/added_column.hpp"
#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/typed_columns.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "float_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::array<std::string_view, 7> kLetterCountPhrases = {
    " letter count", " count the letters", " how many letters", " number of letters",
    " character",    " length in letters", " letters it "};
constexpr std::array<std::string_view, 4> kWordCountPhrases = {" word count", " count the words", " how many words",
                                                               " number of words"};
constexpr std::array<std::string_view, 22> kTextLikeColumnWords = {
    "text",        "message",  "post",      "comment", "report",  "caption", "blurb", "body",
    "description", "notes",    "note",      "draft",   "wording", "summary", "bio",   "answer",
    "letter",      "sentence", "paragraph", "review",  "story",   "speech"};
// Each a word of its own or with an "s": "cover", "almost" and "executive"
// name no limit.
constexpr std::array<std::string_view, 11> kLimitWords = {"cut",  "limit", "limited", "more than", "most", "max",
                                                          "under", "over", "within",  "up to",     "only"};

// The smallest number that counts as a limit: a smaller one is more likely
// a count of something else ("2 lines") than a length.
constexpr double kLeastLimit = 10.0;
// How many words before a number may hold the limit word.
constexpr std::size_t kLimitWordReach = 4;

// The tested text names the column: its name, underscores as blanks,
// stands there between blanks.
bool names_column(std::string_view tested, std::string_view column) {
  return tested.find(" " + kit::spaced(column) + " ") != std::string_view::npos;
}

// The table's text columns that may be counted: not a number, date, tick or
// photo column, and not the new column itself.
std::vector<std::string> candidate_columns(const json::Value& props, std::string_view key) {
  const std::vector<std::string> typed = props_list_texts(props, kTypedColumnKeys);
  std::vector<std::string> out;
  for (std::string& column : collect_json_strings_flat(props, "columns"))
    if (column != key && std::find(typed.begin(), typed.end(), column) == typed.end()) out.push_back(std::move(column));
  return out;
}

// The column counted: the one the words name (never the first, which is
// usually the row's name and is named in passing), else the last that reads
// as a text, else the last.
std::optional<std::string> counted_column(std::span<const std::string> candidates, std::string_view tested) {
  if (candidates.empty()) return std::nullopt;
  for (const std::string& candidate : candidates)
    if (candidate != candidates.front() && names_column(tested, candidate)) return candidate;
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
    if (contains_any_phrase(kTextLikeColumnWords, *it)) return *it;
  return candidates.back();
}

// The words name one of the table's columns other than its first and the
// new column itself.
bool names_other_column(const json::Value& props, std::string_view key, std::string_view tested) {
  const std::vector<std::string> columns = collect_json_strings_flat(props, "columns");
  for (std::size_t at = 1; at < columns.size(); ++at)
    if (columns[at] != key && names_column(tested, columns[at])) return true;
  return false;
}

// The per-row notes part of the list.
const core::WidgetNode* notes_part_of_list(std::span<const core::WidgetNode> parts, std::string_view list) {
  for (const core::WidgetNode& part : parts) {
    if (part.widget_type != "input.markdown") continue;
    const json::Value& link = json_member(part.props, "link");
    if (!link.is_object()) continue;
    const json::Value& kind = json_member(link, "kind");
    const json::Value& of = json_member(link, "list");
    if (kind.is_string() && kind.get_ref<const std::string&>() == "per_row" && of.is_string() &&
        of.get_ref<const std::string&>() == list)
      return &part;
  }
  return nullptr;
}

// The first number of at least 10 that one of the four words before it
// makes a limit ("no more than 280").
std::optional<double> named_limit(std::string_view tested) {
  const std::vector<std::string_view> words = white_space_words(tested);
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::optional<double> value = detail::read_decimal(words[at], false);
    if (!value || !std::isfinite(*value) || *value < kLeastLimit) continue;
    std::string before;
    for (std::size_t from = at > kLimitWordReach ? at - kLimitWordReach : 0; from < at; ++from) {
      if (!before.empty()) before += ' ';
      before += words[from];
    }
    if (text_mentions_any_phrase(normalised_words(before), kLimitWords)) return value;
  }
  return std::nullopt;
}

// Every unlocked table of the list marks the rows over the limit, in place
// of any rule it had on the column.
void mark_rows_over(ChangeState& state, const AddedColumn& column, double limit) {
  const json::Value rule = {
      {"column", column.key}, {"when", "above"}, {"value", limit}, {"tone", "bad"}, {"label", "Too long"}};
  for (core::WidgetNode& part : state.parts()) {
    if (!is_grid_of_list(part, column.list) || !part.props.is_object() || is_locked(part)) continue;
    json::Value& rules = part.props["row_rules"];
    if (rules.is_null()) rules = json::Value::array();
    if (!rules.is_array()) continue;
    const json::Value before = rules;
    remove_objects_column_equals(rules.get_ref<json::Value::array_t&>(), column.key);
    rules.push_back(rule);
    if (!json::json_equal(before, rules)) state.changed = true;
  }
}

}  // namespace

void count_letters_or_words(ChangeState& state, AddedColumn& column) {
  if (column.entry) return;
  static constexpr std::array<std::string_view, 3> kBlanked = {",", ".", "'"};
  const std::string tested = " " + kit::spaced(column.key) + padded_form(state.request_text, kBlanked);
  const bool letters = contains_any_phrase(kLetterCountPhrases, tested);
  const bool words = contains_any_phrase(kWordCountPhrases, tested);
  if (!letters && !words) return;
  const std::string op = words && !letters ? "words" : "letters";

  std::optional<std::string> counted;
  bool names_column_of_table = false;
  if (const core::WidgetNode* found = find_grid_bound_to(state.parts(), column.list)) {
    const json::Value& props = found->props;
    counted = counted_column(candidate_columns(props, column.key), tested);
    names_column_of_table = names_other_column(props, column.key, tested);
  }

  if (const core::WidgetNode* notes = notes_part_of_list(state.parts(), column.list); notes && !names_column_of_table) {
    column.entry = json::Value{{"key", column.key}, {"op", op}, {"part", notes->id}};
    return;
  }
  if (!counted) return;
  column.entry = json::Value{{"key", column.key}, {"op", op}, {"of", json::Value::array({*counted})}};
  if (const std::optional<double> limit = named_limit(tested)) mark_rows_over(state, column, *limit);
}

}  // namespace quorvel::builder
