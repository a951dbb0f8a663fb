/*
 * Answers small questions about parts, lists, actions and JSON settings, and copies out a few of
 * their values. Settings are read through json_member and checked for their type before use, so a
 * setting of the wrong type is treated like one that was not given. Where a function takes a
 * pointer, null is kept apart from a plain "no": the result is then 2 or an empty optional.
 * Nothing is stored between calls, and the parts themselves are not changed.
 */
#include "quorvel/builder/words/part_tests.hpp"

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/library/key_text.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

bool part_kind_equals(const core::WidgetNode& part, std::string_view kind) {
  return part.widget_type == kind;
}

bool is_grid_of_list(const core::WidgetNode& part, std::string_view list_key) {
  return part.widget_type == "data.grid" && part.binding_key == list_key;
}

bool part_of_list_has_columns(const core::WidgetNode& part, std::string_view list_key) {
  return part.binding_key == list_key && kit::has_member(part.props, "columns");
}

// A part can reach a list in two ways: bound to it directly, or through the "list" entry of its
// "link" setting.
bool part_uses_list(const core::WidgetNode& part, std::string_view list_key) {
  return part.binding_key == list_key || kit::is_text(json_member(part.props, "link"), "list", list_key);
}

bool is_total_metric_part(const core::WidgetNode& part) {
  return part.widget_type == "viz.metric" && kit::contains(unicode::to_lower(part.title), "total");
}

// One of these settings is enough to make a timer more than plain.
bool is_plain_timer_part(const core::WidgetNode& part) {
  if (part.widget_type != "action.timer") return false;
  for (std::string_view key : {"log", "per_row", "rounds", "stages"})
    if (kit::has_member(part.props, key)) return false;
  return true;
}

// A locked part gives false before its actions are looked at, so false does not prove that the
// part has no ask_model action.
bool unlocked_part_asks_model(const core::WidgetNode& part) {
  if (is_locked(part)) return false;
  const json::Value& actions = json_member(part.props, "actions");
  if (!actions.is_array()) return false;
  for (const json::Value& action : actions)
    if (action.is_object() && kit::is_text(action, "do", "ask_model")) return true;
  return false;
}

bool title_starts_with_filter_phrase(const core::WidgetNode& part) {
  return kit::starts_with_any(kit::padded_lower(part.title), kFilterTitlePhrases);
}

bool title_speaks_of_marking(const core::WidgetNode& part) {
  return kit::contains_any(kit::padded_lower(part.title), kMarkingTitlePhrases);
}

// Both halves must hold: the first word is none of the verbs, and the title has fewer than six
// words. A title of six words gives false whatever it starts with. The first word is lowered
// before the comparison, so `verbs` must be in lower case.
bool title_lacks_action_verb(const core::WidgetNode& part, std::span<const std::string_view> verbs) {
  const std::string lower = unicode::to_lower(part.title);
  // These words are views into `lower`, which therefore has to stay alive as a named local.
  const std::vector<std::string_view> lower_words = kit::white_words(lower);
  const std::string_view first = lower_words.empty() ? std::string_view() : lower_words.front();
  return !kit::equals_any(first, verbs) && kit::white_words(part.title).size() < 6;
}

// Takes the last word before " by " or " for " as the thing the title is about and looks for it in
// the request after each group phrase. "Spending by month" is cut to "spending", and that word is
// then searched for behind every phrase. A title with no words gives false.
bool title_group_word_in_request(const core::WidgetNode& part, std::string_view prepared) {
  const std::string lower = unicode::to_lower(part.title);
  std::string_view about = lower;
  if (const std::size_t by = about.find(" by "); by != std::string_view::npos) about = about.substr(0, by);
  if (const std::size_t f = about.find(" for "); f != std::string_view::npos) about = about.substr(0, f);
  const std::vector<std::string_view> words = kit::white_words(about);
  if (words.empty()) return false;
  const std::string_view word = kit::cut_s(words.back());
  // The size is in bytes, so a short word with accented letters can reach three with fewer
  // characters.
  if (word.size() < 3) return false;
  for (std::string_view phrase : kGroupWordPhrases)
    if (kit::contains(prepared, std::string(phrase) + std::string(word))) return true;
  return false;
}

// A tally counts unless its "by" is the integer -1, so one without "by" counts too. A set action
// counts only when its "to" is the text "+1".
bool action_adds_one(const json::Value& action) {
  if (kit::is_text(action, "do", "tally")) {
    const json::Value& by = json_member(action, "by");
    const bool minus_one = by.is_number_integer() && by.get<std::int64_t>() == -1;
    return !minus_one;
  }
  return kit::is_text(action, "do", "set") && kit::is_text(action, "to", "+1");
}

bool action_is_ask_model(const json::Value& action) {
  return kit::is_text(action, "do", "ask_model");
}

// Only a prop that starts with "@" depends on the formula; other options fit every part. For "@"
// the part needs a formula, and that formula must parse.
bool option_fits_part_formula(const library::PartOption& option, const core::WidgetNode& part) {
  if (!option.prop.starts_with("@")) return true;
  return part.formula && parse_metric_formula(*part.formula).has_value();
}

// The title and the columns must both agree: an owing phrase in the title alone is not enough
// without a column that holds a payer fragment.
bool list_is_who_owes_whom(const BuilderList& list) {
  if (!kit::contains_any(kit::padded_lower(list.title), kOwingTitlePhrases)) return false;
  for (const std::string& column : list.columns)
    if (kit::contains_any(column, kPayerFragments)) return true;
  return false;
}

// Compare the result with 1 and do not test it as a truth value, because the 2 for a missing part
// would also count as true.
std::uint8_t is_text_input_part(const core::WidgetNode* part) {
  if (!part) return 2;
  return part->widget_type == "input.text" || part->widget_type == "input.markdown" ? 1 : 0;
}

std::uint8_t is_grid_part(const core::WidgetNode* part) {
  if (!part) return 2;
  return part->widget_type == "data.grid" ? 1 : 0;
}

bool names_existing_part(std::optional<std::string> id, std::span<const core::WidgetNode> parts) {
  // The view points into `id`, which this function owns until the inner call has returned.
  return id && names_part_id(std::string_view(*id), parts);
}

bool names_part_id(std::optional<std::string_view> id, std::span<const core::WidgetNode> parts) {
  if (!id) return false;
  for (const core::WidgetNode& part : parts)
    if (part.id == *id) return true;
  return false;
}

std::uint8_t mentions_table_or_list(const json::Value* items) {
  if (!items) return 2;
  if (!items->is_array()) return 0;
  // Whole words: "vegetables", "stable" and "listen" name no table or list.
  static constexpr std::array<std::string_view, 4> kWords{"table", "tables", "list", "lists"};
  for (const json::Value& item : *items) {
    if (!item.is_string()) continue;
    const std::string lower = unicode::to_lower(item.get_ref<const std::string&>());
    std::size_t pos = 0;
    std::size_t start = 0;
    // The loop takes one step past the last byte and treats it as a space, so a word that ends the
    // text is still compared. In "guest list" the space at 5 closes "guest" and the end at 10
    // closes "list", which gives 1. No character is decoded in that last step, so `pos` has to be
    // moved by hand or the loop would not end.
    while (pos <= lower.size()) {
      const std::size_t at = pos;
      const bool end = pos == lower.size();
      const char32_t c = end ? U' ' : unicode::decode_at(lower, pos);
      if (end) ++pos;
      if (unicode::is_alphabetic(c) || unicode::is_numeric(c)) continue;
      if (kit::equals_any(std::string_view(lower).substr(start, at - start), kWords)) return 1;
      // The next word starts after the separator. Two separators in a row leave an empty word,
      // which matches none of the four.
      start = pos;
    }
  }
  return 0;
}

std::uint8_t any_item_has_key(const json::Value* items, std::string_view key) {
  if (!items) return 2;
  if (!items->is_array()) return 0;
  for (const json::Value& item : *items)
    if (kit::is_text(item, "key", key)) return 1;
  return 0;
}

// No part gives an empty optional, while a blank title gives an empty string, so callers can tell
// the two apart.
std::optional<std::string> title_last_word(const core::WidgetNode* part) {
  if (!part) return std::nullopt;
  const std::string lower = unicode::to_lower(part->title);
  const std::vector<std::string_view> words = kit::white_words(lower);
  if (words.empty()) return std::string();
  return std::string(kit::cut_s(words.back()));
}

// Gives nothing when the title yields no key or the key is already taken. `taken_keys` is only
// read here, so a caller that walks several parts must add each accepted key itself, or two equal
// titles would both be offered.
std::optional<FilterColumnOption> new_filter_column_option(const core::WidgetNode& part,
                                                           std::span<const std::string> taken_keys) {
  std::string key = library::snake_key(part.title);
  if (key.empty() || kit::listed(taken_keys, key)) return std::nullopt;
  return FilterColumnOption{part.id, part.title, std::move(key)};
}

std::optional<json::Value> part_props_cloned(const core::WidgetNode* part) {
  if (!part) return std::nullopt;
  return part->props;
}

std::optional<std::string> duration_text_of(const json::Value* props) {
  if (!props) return std::nullopt;
  const json::Value& duration = json_member(*props, "duration");
  if (!duration.is_string()) return std::nullopt;
  return duration.get<std::string>();
}

// The member test comes first because json_member hands back a value either way, and a missing key
// must give an empty optional.
std::optional<json::Value> clone_json_field(const json::Value& object, std::string_view key) {
  if (!kit::has_member(object, key)) return std::nullopt;
  return json_member(object, key);
}

std::optional<std::string> json_key_text(const json::Value& value) {
  const json::Value& key = json_member(value, "key");
  if (!key.is_string()) return std::nullopt;
  return key.get<std::string>();
}

bool is_locked(const core::WidgetNode& part) {
  const json::Value& locked = json_member(part.props, "locked");
  // Only the boolean true locks a part; the text "true" or the number 1 does not.
  return locked.is_boolean() && locked.get<bool>();
}

std::vector<std::string> locked_widget_titles_quoted(Parts parts) {
  std::vector<std::string> out;
  for (const core::WidgetNode& part : parts)
    if (is_locked(part)) out.push_back("\u201c" + part.title + "\u201d");
  return out;
}

}  // namespace quorvel::builder
