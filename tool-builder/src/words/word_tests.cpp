/*
 * Answers small yes-or-no and lookup questions about the words of a request and about the JSON of
 * columns, steps, actions and parts. Phrase search goes through contains_any_phrase, which moves
 * from plain searching to a per-thread index of blanks once a list holds six phrases or more. The
 * split helpers can be chained, since the later ones hand on a split that was already found. Many
 * of the other lookups walk their input in the given order and stop at the first match, so that
 * order decides between several matches.
 */
#include "quorvel/builder/words/word_tests.hpp"

#include <string.h>

#include <array>
#include <cstdint>
#include <vector>

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "lowered_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

// Where each blank of a text stands, grouped by the byte after it: nearly
// every phrase starts with a blank and a letter, so a phrase is tried only
// at the few places where that blank and letter stand. The index of the last
// text seen on a thread is kept, since a rule asks many phrase lists of one
// request.
struct BlankIndex {
  // Closes a chain. It cannot be mistaken for a position, because contains_any_phrase keeps texts
  // longer than UINT32_MAX bytes away from the index.
  static constexpr std::uint32_t kEnd = UINT32_MAX;
  std::string text;
  std::array<std::uint32_t, 256> first{};  // the first blank before each byte
  std::vector<std::uint32_t> next;         // the next blank before the same byte

  // Walks from the back so that each chain runs from the first blank to the last. In "a b c b" the
  // blanks stand at 1, 3 and 5: 5 enters the chain of 'b' first, then 1 is put before it, giving
  // first['b'] = 1, next[1] = 5 and next[5] = kEnd. A blank at the very end has no byte after it
  // and joins no chain.
  void build(std::string_view of) {
    text.assign(of);
    first.fill(kEnd);
    next.resize(of.size());
    for (std::size_t i = of.size(); i-- > 1;) {
      if (of[i - 1] != ' ') continue;
      const auto after = static_cast<unsigned char>(of[i]);
      next[i - 1] = first[after];
      first[after] = static_cast<std::uint32_t>(i - 1);
    }
  }

  // The phrase must start with a blank and have at least two bytes, which contains_any_phrase
  // checks before it calls. Near the end of the text substr gives a shorter piece, which cannot
  // equal the phrase.
  bool holds(std::string_view phrase) const {
    for (std::uint32_t at = first[static_cast<unsigned char>(phrase[1])]; at != kEnd; at = next[at])
      if (std::string_view(text).substr(at, phrase.size()) == phrase) return true;
    return false;
  }
};

bool holds_phrase(std::string_view text, std::string_view phrase) {
  if (phrase.size() > text.size()) return false;
  if (text.size() < 64) return text.find(phrase) != std::string_view::npos;
  return ::memmem(text.data(), text.size(), phrase.data(), phrase.size()) != nullptr;
}

}  // namespace

bool contains_any_phrase(std::span<const std::string_view> phrases, std::string_view text) {
  if (phrases.size() < 6 || text.size() > UINT32_MAX) {
    for (std::string_view phrase : phrases)
      if (holds_phrase(text, phrase)) return true;
    return false;
  }
  thread_local BlankIndex index;
  if (index.text != text) index.build(text);
  for (std::string_view phrase : phrases) {
    // Only a phrase such as " due" can use the index. "due" may stand inside a longer word, and a
    // lone " " names no byte to look under, so both go to the plain search.
    if (phrase.size() >= 2 && phrase[0] == ' ' ? index.holds(phrase) : holds_phrase(text, phrase)) return true;
  }
  return false;
}

bool contains_any_phrase(std::initializer_list<std::string_view> phrases, std::string_view text) {
  return contains_any_phrase(std::span<const std::string_view>(phrases.begin(), phrases.size()), text);
}

// Either source is enough: a column listed as money, or a whole piece of the name between
// underscores. "unit_price" counts through its piece "price", while "priced_at" does not. A name
// can count even when its column is listed with another kind.
bool column_is_money(std::span<const ColumnSpec> columns, std::string_view name) {
  for (const ColumnSpec& column : columns)
    if (column.name == name && column.holds == "money") return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('_', start);
    const std::string_view piece = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (piece == "price" || piece == "cost" || piece == "fee") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// Brings singular and plural to one stem: the keys "party" and "parties" both end as "part". "ies"
// must go before the single letters, or "parties" would stop at "partie". A stem under three bytes
// is refused, so "days" (cut to "da") gives nothing.
std::optional<std::string> option_stem(const core::json::Value& value) {
  if (!value.is_string()) return std::nullopt;
  std::string stem = library::snake_key(value.get_ref<const std::string&>());
  while (stem.ends_with("ies")) stem.resize(stem.size() - 3);
  while (!stem.empty() && stem.back() == 's') stem.pop_back();
  while (!stem.empty() && stem.back() == 'y') stem.pop_back();
  if (stem.size() < 3) return std::nullopt;
  return stem;
}

// The refusals come first, so "a fixed number" is turned down too when the answer already uses it
// as "a" or "b".
bool is_extra_then_operand(const core::json::Value& answer, std::span<const std::string> number_columns,
                           const core::json::Value& element) {
  if (!element.is_string()) return false;
  const std::string& text = element.get_ref<const std::string&>();
  if (text == "none" || text == kit::text_of(answer, "a") || text == kit::text_of(answer, "b")) return false;
  if (text == "a fixed number") return true;
  for (const std::string& column : number_columns)
    if (column == text) return true;
  return false;
}

namespace {

// Cuts at the first separator only: "a to b to c" gives "a" and "b to c". Both halves are views
// into the caller's text, which must outlive them.
TextSplit split_at(std::string_view text, std::string_view separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + separator.size())};
}

}  // namespace

TextSplit split_at_to(std::string_view text) {
  return split_at(text, " to ");
}

// An earlier split wins even if " for " stands further to the front of the text; the text is
// searched only when there is none.
TextSplit split_at_for(TextSplit earlier, std::string_view text) {
  return earlier ? earlier : split_at(text, " for ");
}

TextSplit split_at_that(TextSplit earlier, std::string_view text) {
  return earlier ? earlier : split_at(text, " that ");
}

std::optional<std::string> words_after_phrase(std::span<const std::string_view> phrases, std::string_view request_words,
                                              std::string_view typed) {
  for (std::string_view phrase : phrases) {
    const std::size_t at = request_words.find(phrase);
    if (at == std::string_view::npos) continue;
    const std::size_t end = at + phrase.size();
    const detail::LoweredText lowered = detail::lower_with_offsets(typed);
    // Lowering can change the byte length of a letter, so the end of the phrase is mapped back
    // through the offsets. The position is taken one byte lower, which fits request_words with one
    // extra byte in front: in " call it jobs" the phrase " call it " ends at 9, and 8 is where
    // "jobs" starts in "Call it jobs".
    const std::size_t cut = lowered.typed_offset(end == 0 ? 0 : end - 1);
    return std::string(core::unicode::trim(typed.substr(std::min(cut, typed.size()))));
  }
  return std::nullopt;
}

bool column_name_has_word(std::span<const core::json::Value> columns, std::string_view word) {
  const std::string wanted = singular_lower(word);
  for (const core::json::Value& column : columns) {
    std::string_view name;
    if (column.is_object())
      if (const auto it = column.find("name"); it != column.end() && it->is_string())
        name = it->get_ref<const std::string&>();
    const std::string key = library::snake_key(name);
    // A column keyed just "name" counts for whatever word is asked.
    if (key == "name") return true;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = key.find('_', start);
      const std::string_view piece =
          std::string_view(key).substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (singular_lower(piece) == wanted) return true;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return false;
}

bool list_has_text(std::span<const std::string> texts, std::string_view text) {
  for (const std::string& t : texts)
    if (t == text) return true;
  return false;
}

bool pair_list_has_text(std::span<const ColumnSpec> pairs, std::string_view text) {
  for (const ColumnSpec& pair : pairs)
    if (pair.name == text) return true;
  return false;
}

// Unlike column_is_money, this goes by the listed kind alone; a name such as "price" is not
// enough.
bool has_money_column_named(std::span<const ColumnSpec> columns, std::string_view name) {
  for (const ColumnSpec& column : columns)
    if (column.name == name && column.holds == "money") return true;
  return false;
}

bool has_multiply_or_divide_step(const core::json::Value& steps) {
  if (!steps.is_array()) return false;
  for (const core::json::Value& step : steps) {
    const std::string_view act = kit::text_of(step, "do");
    if (act == "multiply" || act == "divide") return true;
  }
  return false;
}

// A label without words is skipped, which words.back() relies on. The first entry that matches
// gives its value, not its label.
std::optional<std::string> find_entry_by_last_word(std::span<const std::pair<std::string, std::string>> entries,
                                                   std::string_view word) {
  const std::string wanted = singular_lower(word);
  for (const auto& [value, label] : entries) {
    const std::vector<std::string_view> words = kit::white_words(label);
    if (!words.empty() && singular_lower(words.back()) == wanted) return value;
  }
  return std::nullopt;
}

std::optional<std::string> find_entry_by_first_word(std::span<const std::pair<std::string, std::string>> entries,
                                                    std::string_view word) {
  const std::string wanted = singular_lower(word);
  for (const auto& [value, label] : entries) {
    const std::vector<std::string_view> words = kit::white_words(label);
    if (!words.empty() && singular_lower(words.front()) == wanted) return value;
  }
  return std::nullopt;
}

std::vector<std::string> json_string_list_at(const core::json::Value& object, std::string_view key) {
  return collect_json_strings(json_member(object, key));
}

bool draw_marks_taken(std::span<const core::json::Value> actions, std::string_view text) {
  const core::json::Value wanted(text);
  for (const core::json::Value& action : actions)
    if (kit::text_of(action, "do") == "draw" && core::json::json_equal(json_member(action, "marks"), wanted))
      return true;
  return false;
}

bool has_tick_setting_action(std::span<const core::json::Value> actions) {
  for (const core::json::Value& action : actions) {
    const std::string_view act = kit::text_of(action, "do");
    const core::json::Value& to = json_member(action, "to");
    if ((act == "set" || act == "set_all") && to.is_string() &&
        kit::equals_any(to.get_ref<const std::string&>(), std::array<std::string_view, 3>{"tick", "untick", "toggle"}))
      return true;
  }
  return false;
}

// Tries the parts in the order of the indexes and returns the first one with a word of its title,
// or of an action's "into", that the request mentions. Indexes past the end of the parts are
// passed over.
std::optional<std::size_t> parts_mention_word(std::span<const std::size_t> indexes,
                                              std::span<const core::WidgetNode> parts, std::string_view request) {
  for (std::size_t index : indexes) {
    if (index >= parts.size()) continue;
    const core::WidgetNode& part = parts[index];
    const std::string title = core::unicode::to_lower(part.title);
    // Holds copies, because the spaced text is gone after each action while its words are still
    // needed below.
    std::vector<std::string> words;
    for (std::string_view word : kit::white_words(title)) words.emplace_back(word);
    const core::json::Value& actions = json_member(part.props, "actions");
    if (actions.is_array())
      for (const core::json::Value& action : actions) {
        const core::json::Value& into = json_member(action, "into");
        if (!into.is_string()) continue;
        // The spaced text must outlive the words that view it.
        const std::string spaced = kit::spaced(into.get_ref<const std::string&>());
        for (std::string_view word : kit::white_words(spaced)) words.emplace_back(word);
      }
    // Words under four bytes are too common to tell parts apart. Only a blank is put in front, so
    // "plan" is also found at the start of "planner".
    for (const std::string& word : words)
      if (word.size() >= 4 && kit::contains(request, " " + word)) return index;
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
