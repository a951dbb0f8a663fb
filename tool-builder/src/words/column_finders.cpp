/*
 * Picks a column out of a list of names by the words in it, for roles such as grouping, client,
 * guest, money or time. Nearly all the searches run through one helper that returns the first name
 * passing a test, so the order of the columns settles ties. Finders that return a view point into
 * the caller's names, which have to outlive the result; those that return a string hand back a
 * copy. The tests at the end answer yes or no about a name or a text.
 */
#include "quorvel/builder/words/column_finders.hpp"

#include "quorvel/builder/words/column_tests.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace {

// The view refers to the string inside `names`, not to a copy, and an empty list gives nothing.
template <class Test>
std::optional<std::string_view> first_name(Names names, Test test) {
  for (const std::string& name : names)
    if (test(name)) return name;
  return std::nullopt;
}

// Copies the name, so the result stays valid after the caller's list has gone.
std::optional<std::string> owned(std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  return std::string(*name);
}

}  // namespace

std::optional<std::string_view> find_grouping_column(Names names) {
  return first_name(names, [](std::string_view n) { return kit::piece_equals_any(n, kGroupingWords); });
}

// Without a `pass_over`, only the `excluded` names are skipped.
std::optional<std::string_view> find_client_column(Names names, Names excluded,
                                                   std::optional<std::string_view> pass_over) {
  return first_name(names, [&](std::string_view n) {
    return !kit::listed(excluded, n) && (!pass_over || n != *pass_over) && kit::piece_equals_any(n, kClientWords);
  });
}

std::optional<std::string_view> find_guest_column(Names names, std::string_view pass_over, Names taken) {
  return first_name(names, [&](std::string_view n) {
    return n != pass_over && !kit::listed(taken, n) && kit::piece_equals_any(n, kGuestWords);
  });
}

std::optional<std::string_view> find_money_word_column(Names names, Names excluded) {
  return first_name(
      names, [&](std::string_view n) { return !kit::listed(excluded, n) && kit::piece_equals_any(n, kMoneyWords); });
}

std::optional<std::string_view> find_time_named_column(Names names) {
  static constexpr std::array<std::string_view, 1> kTime{"time"};
  return first_name(names, [](std::string_view n) { return kit::piece_equals_any(n, kTime); });
}

// Finds a second time column once the first is known: with "start_time" and "end_time" and the
// first passed over, it returns "end_time".
std::optional<std::string_view> find_other_time_column(Names names, std::optional<std::string_view> pass_over) {
  static constexpr std::array<std::string_view, 1> kTime{"time"};
  return first_name(
      names, [&](std::string_view n) { return kit::piece_equals_any(n, kTime) && (!pass_over || n != *pass_over); });
}

std::optional<std::string_view> find_column_word_in_text(Names names, std::string_view text) {
  return first_name(names, [&](std::string_view n) {
    // Pieces under four bytes are skipped because the test is a plain substring search: "day"
    // would otherwise be found in "today".
    for (std::string_view piece : kit::pieces(n))
      if (piece.size() >= 4 && kit::contains(text, piece)) return true;
    return false;
  });
}

std::optional<std::string> find_later_column_by_words(Names names, Words wanted) {
  // The first column is not a candidate, and the size check also keeps subspan(1) within range on
  // an empty list.
  if (names.size() < 2) return std::nullopt;
  return owned(first_name(names.subspan(1), [&](std::string_view n) { return kit::piece_equals_any(n, wanted); }));
}

// Column order decides, not the order of `wanted`: the first free column that fits any of the
// words is returned.
std::optional<std::string> find_free_column_by_words(Names names, Words wanted, Names taken) {
  return owned(first_name(names, [&](std::string_view n) {
    if (kit::listed(taken, n)) return false;
    for (std::string_view w : wanted) {
      // Comparing the whole name as well lets a wanted entry made of several pieces match.
      if (n == w) return true;
      for (std::string_view piece : kit::pieces(n))
        if (piece == w) return true;
    }
    return false;
  }));
}

// The payer and the columns in all three taken lists are ruled out before the name is tested, so
// one column is not given two roles.
std::optional<std::string> find_person_column(Names names, std::string_view payer, Names taken_a, Names taken_b,
                                              Names taken_c, Words person_words) {
  return owned(first_name(names, [&](std::string_view n) {
    if (n == payer || kit::listed(taken_a, n) || kit::listed(taken_b, n) || kit::listed(taken_c, n)) return false;
    return kit::equals_any(n, person_words) || kit::piece_equals_any(n, person_words);
  }));
}

// All of `first` is tried before `second`, so a match there wins even if `second` has one too.
std::optional<std::string> find_column_for_words(Names first, Names second, Words wanted) {
  for (Names names : {first, second})
    if (auto found = first_name(names, [&](std::string_view n) { return column_words_match_any(n, wanted); }))
      return std::string(*found);
  return std::nullopt;
}

// A free column fits in two ways: one of its pieces is a wanted word, or its whole name matches
// the column held in an entry of `others`.
std::optional<std::string_view> find_column_by_words(Names names, Names taken, Words wanted,
                                                     std::span<const ListFirstColumn> others) {
  return first_name(names, [&](std::string_view n) {
    if (kit::listed(taken, n)) return false;
    // Only the piece is cut, not the wanted word, so `wanted` has to hold the cut forms.
    for (std::string_view piece : kit::pieces(n))
      if (kit::equals_any(kit::cut_s(piece), wanted)) return true;
    const std::string_view cut = kit::cut_s(n);
    for (const ListFirstColumn& other : others)
      if (kit::cut_s(other.second) == cut) return true;
    return false;
  });
}

std::optional<std::string_view> find_column_by_words_after(Names names, Names taken, Words wanted,
                                                           std::span<const ListFirstColumn> others, std::size_t n) {
  // `n` is the number of leading columns to skip; past the end there is nothing to search, and
  // subspan would be out of range.
  if (n >= names.size()) return std::nullopt;
  return find_column_by_words(names.subspan(n), taken, wanted, others);
}

std::optional<std::string_view> find_total_column(Names names) {
  // Fragments are enough here, so "subtotal" counts as a total.
  return first_name(names, [](std::string_view n) { return kit::contains(n, "total") || kit::contains(n, "sum"); });
}

std::optional<std::string_view> find_tally_column(Names names) {
  return first_name(names, [](std::string_view n) { return kit::contains_any(n, kTallyFragments); });
}

std::optional<std::string_view> find_column_like_name(Names names, std::string_view name) {
  return first_name(names, [&](std::string_view n) {
    // The match works both ways round, but a column name must be longer than three bytes to be
    // looked for inside `name`: "day" is not taken for "birthday".
    return n == name || kit::contains(n, name) || (n.size() > 3 && kit::contains(name, n));
  });
}

std::optional<std::string_view> find_column_named_in_text(Names names, std::string_view text) {
  // Only the front of the name is held to a word start, so "place" also fits "places". The text
  // needs a space before its first word for that word to be found.
  return first_name(names, [&](std::string_view n) { return kit::contains(text, " " + kit::spaced(n)); });
}

// Returns a pointer into `others`, valid only while that array is, or null when no entry fits.
const ListFirstColumn* find_column_by_stem(std::span<const ListFirstColumn> others, std::string_view word) {
  const std::string_view cut = kit::cut_s(word);
  for (const ListFirstColumn& other : others)
    if (kit::cut_s(other.second) == cut) return &other;
  return nullptr;
}

// Skips the first `n` columns and the one passed over. `prepared` needs a space at both ends, as
// the name test looks for spaces around words.
std::optional<std::string_view> find_other_column_named(Names names, std::size_t n, std::string_view pass_over,
                                                        std::string_view prepared) {
  if (n >= names.size()) return std::nullopt;
  return first_name(names.subspan(n),
                    [&](std::string_view c) { return c != pass_over && text_names_column(prepared, c); });
}

// Tries the full name, then its plural, then single words of five bytes or more at a word start.
// For "wind_speed", a text with " speed " fits through the last step, while " wind " alone does
// not, having four letters.
bool text_names_column(std::string_view prepared, std::string_view name) {
  const std::string spaced = kit::spaced(name);
  if (kit::contains(prepared, kit::padded(spaced))) return true;
  if (kit::contains(prepared, " " + spaced + "s ")) return true;
  for (std::string_view word : kit::split_at(spaced, ' '))
    if (word.size() >= 5 && kit::contains(prepared, " " + std::string(word))) return true;
  return false;
}

// Compares words with their plural endings cut. The title is lower-cased but `text` is not, so it
// has to come in lower case.
bool text_shares_list_word(std::string_view text, const BuilderList& list) {
  std::vector<std::string_view> list_words;
  // Kept in a named variable because `list_words` holds views into it.
  const std::string title = core::unicode::to_lower(list.title);
  for (std::string_view word : kit::white_words(title))
    if (word.size() >= 4) list_words.push_back(kit::cut_es_then_s(word));
  if (!list.columns.empty() && list.columns.front().size() >= 4)
    list_words.push_back(kit::cut_es_then_s(list.columns.front()));
  for (std::string_view word : kit::white_words(text))
    if (word.size() >= 4 && kit::listed(list_words, kit::cut_es_then_s(word))) return true;
  return false;
}

bool has_naming_column(Names names, std::string_view word) {
  for (const std::string& name : names) {
    if (kit::equals_any(name, kNamingColumnNames)) return true;
    // The pieces are cut but `word` is not, so it has to be given in the singular.
    for (std::string_view piece : kit::pieces(name))
      if (kit::cut_s(piece) == word) return true;
  }
  return false;
}

// The name can settle it even when a spec says the column holds something else or there is no
// spec: "hourly_rate" counts through its piece "rate".
bool is_money_like_column(std::span<const ColumnSpec> specs, std::string_view name) {
  for (const ColumnSpec& spec : specs)
    if (spec.name == name && spec.holds == "money") return true;
  static constexpr std::array<std::string_view, 3> kMoneyPieces{"price", "cost", "rate"};
  return kit::piece_equals_any(name, kMoneyPieces);
}

bool is_end_date_word(std::string_view text) {
  return kit::contains_any(text, kEndDateFragments);
}

std::string spaced_singular_name(std::string_view name) {
  // The cut is made at the end of the whole name, so only its last word changes: "opening_hours"
  // becomes "opening hour".
  return std::string(kit::cut_s(kit::spaced(name)));
}

}  // namespace quorvel::builder
