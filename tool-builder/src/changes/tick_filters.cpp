/*
 * Turns words asking for ticked or unticked rows into a row filter on one table. The words after a
 * known phrase name the column, which is matched to an existing tick column or taken as a new one.
 * The column is then added to the unlocked parts that show the same list, and the filter is set on
 * the table itself. The refusals all come before the first write, so a false result leaves the
 * state as it was.
 */
#include <algorithm>
#include <limits>

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_readers.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Creates the list when the key is absent, leaves a value that is not a list alone, and adds no
// duplicate.
void append_missing(json::Value& props, const char* key, const std::string& column) {
  if (!props.contains(key)) props[key] = json::Value::array();
  json::Value& list = props[key];
  if (!list.is_array()) return;
  const bool held = std::any_of(list.begin(), list.end(), [&](const json::Value& v) {
    return v.is_string() && v.get_ref<const std::string&>() == column;
  });
  if (!held) list.push_back(column);
}

}  // namespace

bool tick_word_filter(ChangeState& state, const ChangeFields& change, std::size_t at) {
  std::string tick = core::unicode::to_lower(change.words);
  std::erase_if(tick, [](char c) { return c == '.' || c == ','; });
  tick = " " + tick + " ";
  std::size_t found = std::string::npos;
  std::string_view phrase;
  // The order of the phrases decides, not their place in the words: the first one found anywhere
  // wins.
  for (const std::string_view candidate : kTickPhrases) {
    found = tick.find(candidate);
    if (found == std::string::npos) continue;
    phrase = candidate;
    break;
  }
  if (found == std::string::npos) return false;
  std::string joined;
  for (const std::string_view word : change_words_without_filler(std::string_view(tick).substr(found + phrase.size()),
                                                                 std::numeric_limits<std::size_t>::max())) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  const std::string key = library::snake_key(joined);
  if (key.empty()) return false;
  core::WidgetNode& table = state.parts()[at];
  const std::vector<std::string> ticks = collect_json_strings_flat(table.props, "tick_columns");
  std::string column;
  // A similar tick column lends its own name, so a slightly different wording does not add a
  // second column.
  if (const std::optional<std::string_view> like = find_column_like_name(ticks, key)) {
    column = std::string(*like);
  } else {
    const std::vector<std::string> shown = collect_json_strings_flat(table.props, "columns");
    // The name belongs to a column already shown that matched no tick column, so it is not turned
    // into one.
    if (std::find(shown.begin(), shown.end(), key) != shown.end()) return false;
    column = key;
  }
  // Only the words before the phrase are searched for a negation.
  const bool hidden = text_ends_with_or_has_word(kNotTickedWords, std::string_view(tick).substr(0, found));
  const std::string list = table.binding_key;
  for (core::WidgetNode& w : state.parts()) {
    if (w.binding_key != list || is_locked(w) || !w.props.is_object() || !w.props.contains("columns")) continue;
    append_missing(w.props, "columns", column);
    append_missing(w.props, "tick_columns", column);
  }
  if (table.props.is_object())
    table.props["only"] =
        json::Value::object({{"column", column}, {"when", hidden ? "not_ticked" : "ticked"}, {"value", ""}});
  state.changed = true;
  return true;
}

}  // namespace quorvel::builder
