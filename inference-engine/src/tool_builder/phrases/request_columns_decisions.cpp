/*
 * Makes three separate decisions from the words of a request: which number column it names, which
 * title a plain "table of" phrase gives, and which library parts to offer. The first two answer
 * nothing when the words are unclear or ask for something else, so a caller must be ready for an
 * empty result. Matching runs on lower-case text cut into words, and the title is cut from the
 * text as typed by mapping positions back through LoweredText. The third works on part pointers,
 * keeping marked parts and filling the remaining room from the offer and a library search.
 */
#include "quorvel/builder/phrases/request_columns_decisions.hpp"

#include <algorithm>
#include <array>

#include "lowered_text.hpp"
#include "quorvel/builder/recipes/title_words.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/search.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;

namespace {

// These are compared with stems that have lost their trailing "s", which is why "this" is listed
// as "thi". An entry ending in "s" could never match.
constexpr auto kFillerStems =
    std::to_array<std::string_view>({"thi",  "month", "week", "year", "per", "of", "the", "total", "number", "count",
                                     "time", "a",     "each", "so",   "far", "in", "to",  "date",  "day",    "all"});
constexpr auto kCountingPhrases = std::to_array<std::string_view>({"how many ", "number of ", "count of "});
constexpr auto kViewWords =
    std::to_array<std::string_view>({"side by side", "compare", "comparison", "calendar", "timeline", "board", " map",
                                     "chart", "tick", "checklist", "by status", "ranked"});
constexpr auto kSubjectEnds =
    std::to_array<std::string_view>({" with ", " and ", ", ", ": ", " showing ", " where ", " that ", " for ", " by "});
constexpr auto kSubjectFillers = std::to_array<std::string_view>({"my", "the", "our", "all", "every"});
constexpr auto kTablePrefixes = std::to_array<std::string_view>({"a table of ", "the table of ", "table of "});
constexpr std::size_t kOfferedParts = 10;

// Strips every trailing "s", so "address" becomes "addre"; the result is for comparing, not for
// showing.
std::string_view stem(std::string_view word) {
  while (word.ends_with('s')) word.remove_suffix(1);
  return word;
}

// The runs of letters and digits from `pos` on.
std::vector<std::string_view> alnum_runs(std::string_view text, std::size_t pos = 0) {
  std::vector<std::string_view> runs;
  std::size_t start = std::string_view::npos;
  while (true) {
    // The position is saved before decode_at moves it on, since a run ends where the first
    // character outside it begins. The end of the text acts as a blank and closes the last run.
    const std::size_t at = pos;
    const bool end = pos >= text.size();
    const char32_t c = end ? U' ' : unicode::decode_at(text, pos);
    const bool inside = !end && (unicode::is_alphabetic(c) || unicode::is_numeric(c));
    if (inside && start == std::string_view::npos) start = at;
    if (!inside && start != std::string_view::npos) {
      runs.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
    if (end) break;
  }
  return runs;
}

// Doubled or trailing underscores give empty stems. They match nothing, because alnum_runs yields
// no empty words.
std::vector<std::string_view> name_stems(std::string_view name) {
  std::vector<std::string_view> stems;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('_', start), name.size());
    stems.push_back(stem(name.substr(start, end - start)));
    start = end + 1;
  }
  return stems;
}

template <class List>
bool holds(const List& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

// Looks only at columns holding "number" or "money", and a column counts as named when a stem of
// its name that is not filler stands among the words of the phrase.
std::optional<std::string> columns_named_by_words(std::string_view phrase, std::span<const ColumnSpec> columns) {
  const std::string lowered = unicode::to_lower(phrase);
  const std::vector<std::string_view> words = alnum_runs(lowered);
  const ColumnSpec* candidate = nullptr;
  std::size_t candidates = 0;
  for (const ColumnSpec& column : columns) {
    if (column.holds != "number" && column.holds != "money") continue;
    const std::vector<std::string_view> stems = name_stems(column.name);
    const bool named = std::any_of(stems.begin(), stems.end(),
                                   [&](std::string_view s) { return !holds(kFillerStems, s) && holds(words, s); });
    if (!named) continue;
    candidate = &column;
    ++candidates;
  }
  // Two or more named columns are as unclear as none, so both cases give no answer.
  if (candidates != 1) return std::nullopt;
  const std::vector<std::string_view> stems = name_stems(candidate->name);
  // A phrase that counts things must count what the column holds. For a column "visit_minutes",
  // "how many minutes per visit" passes since "minute" is one of its stems, but "number of guests
  // per visit" is refused because "guest" is not.
  for (std::string_view counting : kCountingPhrases) {
    const std::size_t at = lowered.find(counting);
    if (at == std::string::npos) continue;
    const std::vector<std::string_view> after = alnum_runs(lowered, at + counting.size());
    const std::string_view counted = after.empty() ? std::string_view() : stem(after.front());
    if (counted != "time" && counted != "total" && !holds(stems, counted)) return std::nullopt;
  }
  return candidate->name;
}

// "a table of my plants with photos" keeps "plants", the subject up to " with " without the filler
// "my", and that is then cleaned and capitalised.
std::optional<std::string> table_phrase_parts(std::string_view phrase) {
  const std::string_view typed = unicode::trim(phrase);
  const detail::LoweredText text(typed);
  const std::string& lowered = text.lowered;
  std::size_t skip = 0;
  for (std::string_view prefix : kTablePrefixes) {
    if (lowered.starts_with(prefix)) {
      skip = prefix.size();
      break;
    }
  }
  if (skip == 0) return std::nullopt;
  // Any word for another way of showing the rows means this is not a request for a plain table.
  for (std::string_view view : kViewWords)
    if (lowered.find(view) != std::string::npos) return std::nullopt;

  // Lowering can change how many bytes a character takes, so an offset in the lowered text must be
  // mapped before it cuts the typed one.
  const std::string_view rest = typed.substr(text.typed_start(skip));
  const detail::LoweredText rest_text(rest);
  std::size_t cut = rest_text.lowered.size();
  // The earliest end wins. A missing one gives npos, which the minimum discards.
  for (std::string_view end : kSubjectEnds) cut = std::min(cut, rest_text.lowered.find(end));
  const std::string_view subject = rest.substr(0, rest_text.typed_start(cut));

  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (true) {
    const std::size_t at = pos;
    const bool end = pos >= subject.size();
    const char32_t c = end ? U' ' : unicode::decode_at(subject, pos);
    const bool blank = end || unicode::is_white_space(c);
    if (!blank && start == std::string_view::npos) start = at;
    if (blank && start != std::string_view::npos) {
      const std::string_view word = subject.substr(start, at - start);
      if (!holds(kSubjectFillers, unicode::to_lower(word))) kept.push_back(word);
      start = std::string_view::npos;
    }
    if (end) break;
  }
  // More than three words read as a sentence, not as the name of a subject.
  if (kept.empty() || kept.size() > 3) return std::nullopt;
  std::string joined;
  for (std::string_view word : kept) {
    if (unicode::to_lower(word) == "contents") return std::nullopt;
    joined += (joined.empty() ? "" : " ") + std::string(word);
  }
  const std::string cleaned = library::clean_first_line(joined);
  if (cleaned.empty()) return std::nullopt;
  return capitalise_first(cleaned);
}

// Without words the offer is returned untouched. Otherwise the unmarked parts come first and the
// marked ones last, with unmarked parts compared by id so that none is taken twice.
std::vector<const library::Part*> library_parts_for_words(std::vector<const library::Part*> offered,
                                                          std::span<const std::string> words) {
  if (words.empty()) return offered;
  std::string query;
  for (const std::string& word : words) query += (query.empty() ? "" : " ") + word;
  const std::vector<const library::Part*> found = library::search_parts(library::parts_library(), query, kOfferedParts);

  const auto marked = static_cast<std::size_t>(
      std::count_if(offered.begin(), offered.end(), [](const library::Part* p) { return p->core; }));
  // Room for unmarked parts is what the marked ones leave of ten, but at least 2. The comparison
  // comes before the subtraction because unsigned values would wrap around.
  const std::size_t n = std::max<std::size_t>(2, marked > kOfferedParts ? 0 : kOfferedParts - marked);
  std::vector<const library::Part*> answer;
  const auto taken = [&](const library::Part* part) {
    return std::any_of(answer.begin(), answer.end(), [&](const library::Part* p) { return p->id == part->id; });
  };
  const auto unmarked_count = [&] { return answer.size(); };
  for (const library::Part* part : offered) {
    // About two thirds of the room goes to the offer in its own order. With 4 marked parts n is 6,
    // so 4 come from here and 2 places are left for the search.
    if (unmarked_count() >= n - n / 3) break;
    if (!part->core && !taken(part)) answer.push_back(part);
  }
  for (const library::Part* part : found) {
    if (unmarked_count() >= n) break;
    if (!part->core && !taken(part)) answer.push_back(part);
  }
  // When the search finds too little, the rest of the offer fills the places left.
  for (const library::Part* part : offered) {
    if (unmarked_count() >= n) break;
    if (!part->core && !taken(part)) answer.push_back(part);
  }
  // Marked parts must be added last, since the loops above use the size of answer as the number of
  // unmarked parts.
  for (const library::Part* part : offered)
    if (part->core) answer.push_back(part);
  return answer;
}

}  // namespace quorvel::builder
