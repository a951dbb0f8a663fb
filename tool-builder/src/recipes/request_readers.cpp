/*
 * Reads facts out of the words of a request: what to split figures by, which column a question
 * about the most is after, the things to count, the window for a double tap, and whether an amount
 * is asked for. The readers keep no state between calls, and answer with none, an empty list or
 * false when the words do not fit. The two column readers lower and pad the text so that phrases
 * with blanks at their ends also match at its edges, then compare nearby words with the pieces of
 * the column names.
 */
#include "quorvel/builder/recipes/request_readers.hpp"

#include <cmath>
#include <limits>

#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/fit.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

namespace unicode = core::unicode;

// Tried in this order, and only the first place of each lead is looked at. The blanks at both ends
// keep " by " from matching inside a longer word.
constexpr std::array<std::string_view, 4> kGroupLeads{" for each ", " per ", " by ", " each "};
// Singular, since the words of the request are compared after their trailing "s" is cut.
constexpr std::array<std::string_view, 4> kPeriodWords{"month", "week", "year", "day"};
constexpr std::array<std::string_view, 6> kNotGroupKinds{"date", "tick", "money", "photo", "number", "worked out"};
constexpr std::array<std::string_view, 5> kCountLeads{" counting ", " count the ", " count up the ",
                                                      " stamp for each of ", " marks for "};
constexpr std::array<std::string_view, 8> kCountStops{", and i ", ". ",      " so that ", " so i ",
                                                      " then ",   " where ", " for me",   ";"};
constexpr std::size_t kMostCountedWords = 3;
constexpr std::size_t kFewestNames = 2;
constexpr std::size_t kMostNames = 12;
constexpr std::array<std::string_view, 3> kSecondWords{"secs", "second", "seconds"};
constexpr std::array<std::string_view, 3> kMinuteWords{"mins", "minute", "minutes"};
constexpr std::array<std::string_view, 8> kNearWords{"within",     "under", "inside",     "less than",
                                                     "double tap", "twice", "second tap", "again in"};
constexpr std::array<std::string_view, 2> kDoubleTapPhrases{" double tap", " twice"};
constexpr std::size_t kWordsBeforeUnit = 5;

bool is_word_char(char32_t c) {
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

// The first `limit` runs of letters and digits from `pos` on.
std::vector<std::string_view> letter_runs(std::string_view text, std::size_t pos, std::size_t limit) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  while (pos < text.size() && out.size() < limit) {
    // decode_at moves pos past the character, so its start is kept first: a run ends just before
    // the character that closes it.
    const std::size_t at = pos;
    const bool word = is_word_char(unicode::decode_at(text, pos));
    if (word && start == std::string_view::npos) start = at;
    if (!word && start != std::string_view::npos) {
      out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
  }
  // A run that reaches the end of the text has no later character to close it.
  if (start != std::string_view::npos && out.size() < limit) out.push_back(text.substr(start));
  return out;
}

// The lead must not be empty: every text starts with the empty text, so the loop would not end.
std::string_view trim_leading(std::string_view text, std::string_view lead) {
  while (text.starts_with(lead)) text.remove_prefix(lead.size());
  return text;
}

// Empty pieces are kept, and a text without the separator comes back whole. The separator must not
// be empty, or start would never move on.
std::vector<std::string_view> split_at_text(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    out.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  out.push_back(text.substr(start));
  return out;
}

}  // namespace

// A lead whose next two words fit nothing is passed over for the next lead. With a text column
// "shop_name", "sales by shop" gives "shop_name"; with a date column in the list, "sales by month"
// gives "month", so the result may be a period rather than a column name.
std::optional<std::string> split_by_words(std::string_view request, std::span<const ColumnSpec> columns) {
  const std::string text = kit::padded(unicode::to_lower(request));
  bool dates = false;
  for (const ColumnSpec& column : columns) dates = dates || column.holds == "date";
  std::vector<std::string> names;
  for (const ColumnSpec& column : columns) names.push_back(column.name);
  for (std::string_view lead : kGroupLeads) {
    const std::size_t at = text.find(lead);
    if (at == std::string::npos) continue;
    // "Price per kilo" is a rate, not a figure for each kilo.
    if (lead == " per " && library::names_a_rate(request, names)) continue;
    std::vector<std::string_view> words = letter_runs(text, at + lead.size(), 2);
    if (words.empty()) continue;
    for (std::string_view& word : words) word = kit::cut_s(word);
    // Periods are tried before columns, but only when some column holds dates to take them from.
    if (dates && kit::equals_any(words.front(), kPeriodWords)) return std::string(words.front());
    for (const ColumnSpec& column : columns) {
      if (kit::equals_any(column.holds, kNotGroupKinds)) continue;
      for (std::string_view piece : kit::pieces(column.name)) {
        piece = kit::cut_s(piece);
        if (piece.size() > 2 && kit::listed(words, piece)) return column.name;
      }
    }
  }
  return std::nullopt;
}

// A request with " which " is settled by the two words after it and does not fall back to the
// reading of " who ". There, a column with a person word in its name wins, and otherwise the
// grouping column is taken if it is the only one.
std::optional<std::string> most_by_words(std::string_view request, std::span<const ColumnSpec> columns) {
  std::string text = kit::padded(unicode::to_lower(request));
  // Marks become blanks so that a phrase beside one keeps its own blanks: "who?" is found as " who
  // ".
  for (char& c : text)
    if (c == ',' || c == '.' || c == '?' || c == '!' || c == ';' || c == ':') c = ' ';
  if (!kit::contains_any(text, kMostPhrases)) return std::nullopt;
  const auto grouping = [](const ColumnSpec& column) { return !kit::equals_any(column.holds, kNotGroupKinds); };
  if (const std::size_t at = text.find(" which "); at != std::string::npos) {
    std::vector<std::string_view> words = letter_runs(text, at + 7, 2);
    for (std::string_view& word : words) word = kit::cut_s(word);
    for (const ColumnSpec& column : columns) {
      if (!grouping(column)) continue;
      for (std::string_view piece : kit::pieces(column.name))
        if (piece.size() > 2 && kit::listed(words, kit::cut_s(piece))) return column.name;
    }
    return std::nullopt;
  }
  if (text.find(" who ") == std::string::npos) return std::nullopt;
  const ColumnSpec* only = nullptr;
  std::size_t texts = 0;
  for (const ColumnSpec& column : columns) {
    if (!grouping(column)) continue;
    ++texts;
    only = &column;
    for (std::string_view piece : kit::pieces(column.name))
      if (kit::equals_any(kit::cut_s(piece), kPersonPieces) || kit::equals_any(piece, kPersonPieces))
        return column.name;
  }
  // The pointer holds the last grouping column seen, so it gives an answer only when there was
  // exactly one.
  if (texts == 1) return only->name;
  return std::nullopt;
}

bool asks_to_repeat_misses(std::string_view text) {
  return kit::contains_any(text, kRepeatMissesPhrases);
}

std::vector<std::string> counted_thing_phrase(std::string_view request) {
  std::string text;
  const std::string lower = unicode::to_lower(request);
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_at(lower, pos);
    if (c == '\n' || c == '\r' || c == U'\u2019')
      text.push_back(' ');
    else
      text.append(lower, at, pos - at);
  }
  std::string_view rest;
  bool led = false;
  // When several leads occur, their order in the table decides, not their place in the text.
  for (std::string_view lead : kCountLeads)
    if (const std::size_t at = text.find(lead); at != std::string::npos) {
      rest = std::string_view(text).substr(at + lead.size());
      led = true;
      break;
    }
  if (!led) return {};
  std::size_t stop = rest.size();
  // An absent phrase gives npos, the largest value, so the minimum leaves the stop where it was.
  for (std::string_view phrase : kCountStops) stop = std::min(stop, rest.find(phrase));
  rest = unicode::trim(rest.substr(0, stop));
  while (rest.ends_with('.')) rest.remove_suffix(1);

  std::vector<std::string> names;
  for (std::string_view comma_piece : kit::split_at(rest, ','))
    for (std::string_view piece : split_at_text(comma_piece, " and ")) {
      piece = trim_leading(trim_leading(unicode::trim(piece), "and "), "the ");
      piece = unicode::trim(piece);
      if (piece.empty()) continue;
      // One piece that is too long gives up the whole reading, not just that piece.
      if (kit::white_words(piece).size() > kMostCountedWords) return {};
      std::string name = capitalise_first(piece);
      if (!kit::listed(names, name)) names.push_back(std::move(name));
    }
  // Counted after duplicates are dropped, so "cats and cats" is one name and gives an empty list.
  if (names.size() < kFewestNames || names.size() > kMostNames) return {};
  return names;
}

// The first unit word with a number right before it and a fitting phrase decides. "no double tap
// within 2 minutes" finds "minutes", reads 2 before it and gives 2 * 60 = 120.
std::optional<std::uint64_t> double_tap_window_seconds(std::string_view request) {
  const std::vector<std::string_view> words = kit::white_words(request);
  const bool phrase_anywhere = kit::contains_any(request, kDoubleTapPhrases);
  for (std::size_t i = 1; i < words.size(); ++i) {
    const double unit = kit::equals_any(words[i], kSecondWords)   ? 1.0
                        : kit::equals_any(words[i], kMinuteWords) ? 60.0
                                                                     : 0.0;
    if (unit == 0.0) continue;
    const auto number = parse_amount_or_word(words[i - 1]);
    if (!number) continue;
    std::string before;
    // Takes up to five words before the unit, the number among them; the comparison keeps the
    // unsigned subtraction from wrapping.
    for (std::size_t k = i > kWordsBeforeUnit ? i - kWordsBeforeUnit : 0; k < i; ++k) {
      if (!before.empty()) before.push_back(' ');
      before.append(words[k]);
    }
    if (!kit::contains_any(before, kNearWords) && !phrase_anywhere) continue;
    const double seconds = *number * unit;
    // Written this way round so that NaN ends here too. Zero is an answer, while none means that
    // no window was named.
    if (!(seconds > 0)) return 0;
    // As a double the literal is 2^64, so whatever passes this test fits the cast, which drops the
    // fraction: 1.5 becomes 1.
    if (seconds >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(seconds);
  }
  return std::nullopt;
}

// Only the words after the first action word count, particles left out. The order of the tests
// matters: a leading one-thing word says no before an amount phrase anywhere can say yes, and "a"
// or "an" says no only after that phrase has been looked for.
bool asks_for_amount(std::string_view text) {
  const std::string padded = kit::padded(kit::without_chars(core::unicode::to_lower(text), ".,'"));
  const std::vector<std::string_view> words = kit::white_words(padded);
  const auto action =
      std::find_if(words.begin(), words.end(), [](std::string_view w) { return kit::equals_any(w, kAmountActionWords); });
  if (action == words.end()) return false;
  const std::vector<std::string_view> after(action + 1, words.end());
  const std::vector<std::string_view> rest = words_without_particles(after);
  if (rest.empty() || kit::equals_any(rest.front(), kOneThingWords)) return false;
  if (contains_any_phrase(kAmountPhrases, padded)) return true;
  const std::string_view first = rest.front();
  if (first == "a" || first == "an") return false;
  if (kit::equals_any(first, kSomeAmountWords) || looks_plural(first)) return true;
  // The possessive itself says nothing of number, so the word after it is tested for a plural.
  if (kit::equals_any(first, kPossessiveWords) && rest.size() >= 2) return looks_plural(rest[1]);
  return false;
}

}  // namespace quorvel::builder
