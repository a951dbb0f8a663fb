// A change that adds a column to a list or takes one out: which column is
// meant, of which list, what it holds, and what only cards and choices care
// about (right-or-wrong marks, photos on cards, a choice column's fixed
// choices). An added column then looks for a worked-out entry and is taken
// up by buttons and cards before it is written into the parts.

#include <algorithm>
#include <array>

#include "change_kit.hpp"
#include "quorvel/builder/changes/added_column.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/changes/worked_out_entries.hpp"
#include "quorvel/builder/collections/counts_and_finds.hpp"
#include "quorvel/builder/collections/part_pickers.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/phrases/named_columns.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::array<std::string_view, 7> kTotalWords = {" total",   " sum ",       " add up", " added up",
                                                         " adds up", " altogether", " in all "};
constexpr std::array<std::string_view, 8> kMissWords = {"missed",  "wrong", "forgot",     "not_known",
                                                        "unknown", "again", "didnt_know", "mistake"};
constexpr std::array<std::string_view, 5> kRightWords = {"right", "correct", "knew", "got_it", "known"};
// Words of their own, or with an "s": "invoice" holds no voice and
// "discount" no count.
constexpr std::array<std::string_view, 4> kVoiceWords = {"voice", "recording", "clip", "sound"};
constexpr std::array<std::string_view, 5> kCountWords = {"how many", "number of", "count", "counted", "counting"};
constexpr std::array<std::string_view, 4> kCardMarksBlanked = {",", ".", "'", "’"};
constexpr int kAgainAfter = 3;

// The request lower-cased, its full stops, commas and apostrophes dropped,
// with one blank at each end.
std::string padded_without_marks(std::string_view request) {
  std::string lowered = core::unicode::to_lower(request);
  std::erase_if(lowered, [](char c) { return c == '.' || c == ',' || c == '\''; });
  return " " + lowered + " ";
}

// The list the change names, else the tool's first list; a request that
// names the grouping word of exactly one table's title picks that table's
// list instead.
std::string list_of_change(const ChangeState& state, const ChangeFields& change) {
  std::string list;
  for (const ChangeList& known : state.lists)
    if (known.name == change.list) {
      list = known.name;
      break;
    }
  if (list.empty() && !state.lists.empty()) list = state.lists.front().name;
  if (change.change == "add_column" && state.lists.size() >= 2) {
    const std::vector<std::string> named =
        grid_lists_matching_phrase(state.result.widgets, padded_without_marks(state.request_text));
    if (named.size() == 1) list = named.front();
  }
  return list;
}

// "Show the total of the hours" where the table already shows hours: the
// column meant is the total of a number column of the second list.
std::string total_key(const ChangeState& state, const std::string& key, std::string_view list) {
  const std::string padded = padded_without_marks(state.request_text);
  if (!contains_any_phrase(kTotalWords, padded) || !grid_of_list_shows_column(state.result.widgets, list, key))
    return key;
  const core::WidgetNode* second = find_grid_showing_rows_of(state.result.widgets, list);
  if (second == nullptr) return key;
  const std::vector<std::string> numbers = json_string_list_at(second->props, "number_columns");
  std::optional<std::string_view> named = find_column_named_in_text(numbers, padded);
  if (!named && numbers.size() == 1) named = numbers.front();
  return named ? "total_" + std::string(*named) : key;
}

// A column of the list's tables of at least two name words, all of them
// among the new key's words ("worked hours" for "hours worked").
std::optional<std::string> near_duplicate_column(const ChangeState& state, const std::string& key,
                                                 std::string_view list) {
  const std::vector<std::string_view> words = name_words_without_stopwords(key, U'_');
  for (const core::WidgetNode& part : state.result.widgets) {
    if (part.widget_type != "data.grid" || part.binding_key != list) continue;
    for (const std::string& column : json_string_list_at(part.props, "columns")) {
      if (column == key) continue;
      const std::vector<std::string_view> its = name_words_without_stopwords(column, U'_');
      if (its.size() >= 2 && std::all_of(its.begin(), its.end(), [&](std::string_view w) {
            return std::find(words.begin(), words.end(), w) != words.end();
          }))
        return column;
    }
  }
  return std::nullopt;
}

// Cards of the list count rights or misses in the new column, and show a
// new photo column; answers whether a mark was set on some card.
bool take_up_on_cards(ChangeState& state, const AddedColumn& column) {
  const std::string padded = padded_form(state.request_text, kCardMarksBlanked);
  std::optional<std::string> mark;
  if (contains_any_phrase(kMissWords, column.key))
    mark = "wrong";
  else if (contains_any_phrase(kRightWords, column.key))
    mark = "right";
  bool marked = false;
  for (core::WidgetNode& card : state.parts()) {
    if (card.widget_type != "data.card" || card.binding_key != column.list || is_locked(card) ||
        !card.props.is_object())
      continue;
    const json::Value before = card.props;
    if (mark && !card.props.contains("check")) {
      json::Value& marks = card.props["mark"];
      if (!marks.is_object()) marks = json::Value::object();
      marks[*mark] = column.key;
      if (asks_to_repeat_misses(padded)) marks["again_after"] = kAgainAfter;
      marked = true;
    }
    if (column.kind == "photo" && !kit::holds_text(card.props.value("show", json::Value()), column.key) &&
        !kit::holds_text(card.props.value("reveal", json::Value()), column.key)) {
      auto show = card.props.find("show");
      if (show == card.props.end()) show = card.props.emplace("show", json::Value::array()).first;
      if (show->is_array()) show->push_back(column.key);
    }
    if (!json::json_equal(before, card.props)) state.changed = true;
  }
  return marked;
}

// The fixed choices of a choice column, on every unlocked table of the list.
void set_choices(ChangeState& state, const AddedColumn& column) {
  for (core::WidgetNode& part : state.parts()) {
    if (part.widget_type != "data.grid" || part.binding_key != column.list || is_locked(part)) continue;
    const json::Value before = part.props;
    if (!part.props.is_object()) part.props = json::Value::object();
    auto choices = part.props.find("choice_columns");
    if (choices == part.props.end()) choices = part.props.emplace("choice_columns", json::Value::object()).first;
    if (choices->is_object()) (*choices)[column.key] = column.options;
    if (!json::json_equal(before, part.props)) state.changed = true;
  }
}

// A count of the notes kept for each row by the list's recorder.
std::optional<json::Value> kept_recordings_count(const ChangeState& state, const AddedColumn& column) {
  const std::string words = normalised_words(state.request_text);
  if (!(text_mentions_any_phrase(normalised_words(column.key), kVoiceWords) ||
        text_mentions_any_phrase(words, kVoiceWords)) ||
      !text_mentions_any_phrase(words, kCountWords))
    return std::nullopt;
  const core::WidgetNode* recorder = find_audio_part_per_row(state.result.widgets, column.list);
  if (recorder == nullptr) return std::nullopt;
  return json::Value{{"key", column.key}, {"op", "kept_count"}, {"part", recorder->id}};
}

}  // namespace

boost::asio::awaitable<void> column_change(ChangeState& state, const ChangeFields& change, const json::Value& raw) {
  if (change.words.empty()) co_return;
  const bool adds = change.change == "add_column";
  AddedColumn column;
  column.key = library::snake_key(change.words);
  column.list = list_of_change(state, change);
  if (column.key.empty() || column.list.empty()) co_return;
  if (!adds) {
    remove_column_from_parts(state, column.key, column.list);
    co_return;
  }

  column.key = total_key(state, column.key, column.list);
  if (grid_of_list_shows_column(state.result.widgets, column.list, column.key)) {
    auto task = rollup_column_change(state, column.key, column.list);
    co_await std::move(task);
    co_return;
  }
  if (const std::optional<std::string> like = near_duplicate_column(state, column.key, column.list)) {
    state.result.notes.push_back("The table already has a column for that, “" + kit::spaced(*like) +
                                 "”, so another was not added.");
    co_return;
  }

  const bool only_one = count_add_column_changes(state.changes) == 1;
  column.kind = column_kind_from_words(state.request_text, change.words, only_one).value_or("text");
  if (take_up_on_cards(state, column) && column.kind == "text") column.kind = "number";

  const json::Value* options = raw.is_object() && raw.contains("options") ? &raw["options"] : nullptr;
  column.options = options != nullptr && options->is_array() ? *options : json::Value();
  const bool choices = column.options.is_array() && column.options.size() >= 2;
  if (choices) set_choices(state, column);
  column.holds = choices ? "text" : column.kind;

  if (column.holds != "tick") column.entry = kept_recordings_count(state, column);
  auto task = work_out_added_column(state, column);
  co_await std::move(task);
  take_up_added_column(state, column);
  apply_added_column(state, column.key, column.list, column.holds, column.entry);
}

}  // namespace quorvel::builder
