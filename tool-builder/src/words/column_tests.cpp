/*
 * Answers yes-or-no questions about one column, such as whether a request names it, whether it
 * holds dates or whether an action uses it, and turns JSON column entries into specs. Names are
 * split into pieces or spaced out before being compared with text. The prepared text must already
 * be padded and in the letter case of the names, because the tests look for words with spaces
 * around or before them and do not change case.
 */
#include "quorvel/builder/words/column_tests.hpp"

#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/library/key_text.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Padding the words makes a hit cover whole words: "art" is not found in " start ".
bool holds_whole(std::string_view prepared, std::string_view words) {
  return kit::contains(prepared, kit::padded(words));
}

}  // namespace

bool column_words_match_any(std::string_view name, std::span<const std::string_view> wanted) {
  return kit::piece_equals_any(name, wanted);
}

bool column_newly_named_in_request(std::string_view name, std::span<const std::string> taken,
                                   std::string_view prepared) {
  if (kit::listed(taken, name)) return false;
  const std::string spaced = kit::spaced(name);
  // The second try accepts the singular, so a column "guests" is also named by a request that says
  // "guest".
  return holds_whole(prepared, spaced) || holds_whole(prepared, kit::cut_s(spaced));
}

bool column_words_in_request(std::string_view name, std::string_view prepared) {
  if (holds_whole(prepared, kit::spaced(name))) return true;
  for (std::string_view piece : kit::pieces(name))
    if (piece.size() >= 4 && kit::contains(prepared, " " + std::string(piece))) return true;
  return false;
}

bool column_chosen_or_named(std::string_view name, std::span<const std::string> chosen, std::string_view prepared) {
  return kit::listed(chosen, name) || holds_whole(prepared, kit::spaced(name));
}

// Searches the compact JSON text of each part's actions for the member, which is written without a
// space after the colon and so depends on that compact form. The closing quote keeps "due" from
// matching "due_date".
bool column_unused_by_actions(std::string_view name, std::span<const core::WidgetNode> parts) {
  std::string member = "\"column\":";
  // If the name cannot be written as a JSON string, the column counts as unused.
  if (!json::append_quoted(member, name)) return true;
  for (const core::WidgetNode& part : parts) {
    if (!kit::has_member(part.props, "actions")) continue;
    if (kit::contains(kit::compact(json_member(part.props, "actions")), member)) return false;
  }
  return true;
}

bool name_has_word_today(std::string_view name) {
  static constexpr std::array<std::string_view, 2> kToday{"today", "todays"};
  return kit::piece_equals_any(name, kToday);
}

bool column_stem_in_words(std::string_view name, std::string_view skip, std::string_view other_skip,
                          std::span<const std::string> words) {
  // The two skipped names never match, whatever the words hold. The words must already be stems in
  // the form the call below produces.
  if (name == skip || name == other_skip) return false;
  return kit::listed(words, kit::stem_ies_s_y(name));
}

bool column_name_has_listed_word(std::string_view name, std::span<const std::string_view> wanted) {
  for (std::string_view piece : kit::pieces(name)) {
    const std::string_view cut = kit::cut_s(piece);
    // A stop piece is ignored even when the wanted words include it. Both checks use the piece
    // without its trailing "s".
    if (!kit::equals_any(cut, kColumnStopPieces) && kit::equals_any(cut, wanted)) return true;
  }
  return false;
}

bool is_plain_number_column(std::string_view name, const json::Value& column, bool list_has_worked_out,
                            std::span<const std::string_view> captured,
                            std::span<const std::string> single_word_columns) {
  // Total-like names are refused only when the list has worked-out values and the column holds
  // money or a number: "total_cost" holding money is then not plain. A missing kind reads as text
  // and skips this check.
  if (list_has_worked_out) {
    const json::Value& holds_value = json_member(column, "holds");
    const std::string_view holds =
        holds_value.is_string() ? std::string_view(holds_value.get_ref<const std::string&>()) : "text";
    if ((holds == "money" || holds == "number") && name.size() >= 6) {
      if (name.starts_with("total_") || (name.size() >= 11 && name.starts_with("grand_total")) ||
          (name.size() >= 8 && name.starts_with("overall_")) || name.starts_with("sum_of"))
        return false;
    }
  }
  if (kit::equals_any(name, kRunningTotalNames)) return false;
  if (!kit::contains(name, "_")) return true;
  std::vector<std::string_view> meaningful;
  for (std::string_view piece : kit::pieces(name))
    if (is_not_captured_word(piece, captured)) meaningful.push_back(piece);
  // A name counts as a combination only if at least two pieces remain once the captured words are
  // dropped.
  if (meaningful.size() < 2) return true;
  std::string_view previous;
  bool first = true;
  for (std::string_view piece : meaningful) {
    // One piece that is not a column of its own makes the name plain. With single columns "price"
    // and "quantity", "price_quantity" is refused while "price_note" passes.
    if (!kit::listed(single_word_columns, piece)) return true;
    if (!first && piece == previous) return true;  // the same column twice in a row counts once
    previous = piece;
    first = false;
  }
  return false;
}

bool key_has_word(const json::Value& entry, std::string_view text) {
  const json::Value& key = json_member(entry, "key");
  if (!key.is_string()) return false;
  const std::vector<std::string_view> words = kit::white_words(text);
  for (std::string_view piece : kit::pieces(key.get_ref<const std::string&>())) {
    // Length is measured before the trailing "s" is cut, so the piece "cars" qualifies and then
    // matches the word "car".
    if (piece.size() < 4) continue;
    const std::string_view cut = kit::cut_s(piece);
    for (std::string_view word : words)
      if (kit::cut_s(word) == cut) return true;
  }
  return false;
}

bool column_holds_date(const json::Value& column) {
  return kit::is_text(column, "holds", "date");
}

bool is_not_state_column(const json::Value& column) {
  return !kit::equals_any(library::snake_key(kit::text_of(column, "name")), kStateColumnNames);
}

// Gives nullopt when the name is not a string or leaves an empty key, so a returned spec has a
// usable key. A kind that is missing or not a string becomes "text".
std::optional<ColumnSpec> column_spec_from_json(const json::Value& column) {
  const json::Value& name = json_member(column, "name");
  if (!name.is_string()) return std::nullopt;
  std::string key = library::snake_key(name.get_ref<const std::string&>());
  if (key.empty()) return std::nullopt;
  const json::Value& holds = json_member(column, "holds");
  return ColumnSpec{std::move(key), holds.is_string() ? holds.get<std::string>() : std::string("text")};
}

std::size_t count_columns_named_in_text(std::span<const std::string> names, std::string_view text) {
  std::size_t count = 0;
  for (const std::string& name : names) {
    // Each name adds at most one, however often it occurs, and must start at a word in the text.
    // "first_published" is also counted when the text has a word starting with "year".
    if (kit::contains(text, " " + kit::spaced(name)) || (name == "first_published" && kit::contains(text, " year")))
      ++count;
  }
  return count;
}

// Has three answers: 2 for no name, 1 for a listed name, 0 for any other. Callers must compare the
// value, since 2 would also pass as true.
std::uint8_t is_who_or_day_column(std::optional<std::string_view> name) {
  if (!name) return 2;
  return kit::equals_any(*name, kWhoOrDayColumnNames) ? 1 : 0;
}

bool is_date_column_of_part(std::string_view name, const core::WidgetNode& part, std::span<const std::string> skip) {
  // A declared date column wins over the skip list; the skip list only holds back the guesses from
  // the name below.
  if (kit::listed(kit::texts_of(part.props, "date_columns"), name)) return true;
  if (kit::listed(skip, name)) return false;
  if (kit::contains(name, "date") || kit::contains(name, "due") || kit::contains(name, "expir")) return true;
  return name == "day" || name == "when";
}

// Narrower than is_date_column_of_part: names with "expir" and the names "day" and "when" pass
// only if the part declares them as dates.
bool is_date_column_for_filter(std::string_view name, const core::WidgetNode& part, std::span<const std::string> skip) {
  if (kit::listed(kit::texts_of(part.props, "date_columns"), name)) return true;
  if (kit::listed(skip, name)) return false;
  return kit::contains(name, "date") || kit::contains(name, "due");
}

bool is_date_column_for_rules(std::string_view name, std::span<const std::string> number_columns,
                              std::span<const std::string> tick_columns, std::span<const std::string> photo_columns,
                              std::span<const std::string> date_columns) {
  // The other kinds are checked first here, so a column listed both as a number and as a date is
  // not treated as a date.
  if (kit::listed(number_columns, name) || kit::listed(tick_columns, name) || kit::listed(photo_columns, name))
    return false;
  if (kit::listed(date_columns, name)) return true;
  if (kit::contains(name, "date") || kit::contains(name, "due") || kit::contains(name, "expir")) return true;
  // These endings catch names such as "packed_on" that contain none of the fragments above.
  if (name.ends_with("_on") || name.ends_with("_by")) return true;
  return name == "day" || name == "when";
}

}  // namespace quorvel::builder
