/*
 * Matches a person's words to columns, tables and library parts. columns_named_by_words picks the
 * one figure column a phrase points at, table_phrase_parts takes a table's title out of "a table
 * of ...", library_parts_for_words chooses which parts to offer, and column_kind_from_words judges
 * from the words near a column's name whether it holds numbers or ticks. They share no state, and
 * each hands back nullopt or its input when the words do not settle the matter.
 */
#include "quorvel/builder/phrases/named_columns.hpp"

#include <algorithm>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/search.hpp"
#include "lowered_text.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;
namespace unicode = core::unicode;

namespace {

// Cuts the whole run of trailing "s", so "hours" gives "hour" and "boss" gives "bo". The result is
// for comparing, not for showing.
std::string stem_of(std::string_view word) {
  while (word.ends_with('s')) word.remove_suffix(1);
  return std::string(word);
}

// "hours_worked" gives "hour" and "worked". An empty name gives one empty stem, so the list is
// never empty.
std::vector<std::string> piece_stems(std::string_view name) {
  std::vector<std::string> stems;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('_', start);
    stems.push_back(stem_of(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) return stems;
    start = end + 1;
  }
}

// The characters of the text from character `from` to character `to`.
std::string_view chars_between(std::string_view text, std::size_t from, std::size_t to) {
  // Counts characters, not bytes, so a cut does not fall inside a character of several bytes. A
  // `to` past the end stops at the end.
  std::size_t pos = 0;
  std::size_t index = 0;
  std::size_t start = text.size();
  while (pos < text.size() && index < to) {
    if (index == from) start = pos;
    const std::size_t before = pos;
    unicode::decode_at(text, pos);
    // Moves on by hand if decoding did not, or the loop would never finish.
    if (pos == before) ++pos;
    ++index;
  }
  // The text ended before character `from`, or the range is empty.
  if (index <= from) return {};
  return text.substr(start, pos - start);
}

}  // namespace

std::optional<std::string> columns_named_by_words(std::string_view phrase, std::span<const core::json::Value> columns) {
  const std::string lower = unicode::to_lower(phrase);
  const std::vector<std::string_view> words = alphanumeric_words(lower);
  const core::json::Value* candidate = nullptr;
  std::size_t candidates = 0;
  for (const core::json::Value& column : columns) {
    const std::string_view holds = text_of(column, "holds");
    // Only columns of figures can be meant, so text and other kinds are out before their names are
    // looked at.
    if (holds != "number" && holds != "money") continue;
    const std::vector<std::string> stems = piece_stems(text_of(column, "name"));
    const bool named = std::any_of(stems.begin(), stems.end(), [&](const std::string& stem) {
      return !equals_any(stem, kFillerStems) && equals_any(stem, words);
    });
    if (!named) continue;
    candidate = &column;
    ++candidates;
  }
  // Two columns that fit are as good as none: the phrase does not say which is meant.
  if (candidates != 1) return std::nullopt;
  const std::string name(text_of(*candidate, "name"));
  const std::vector<std::string> stems = piece_stems(name);
  // After a counting phrase, the next word says what is counted. If that is not a piece of the
  // column's name, nor "time" or "total", the phrase counts something else and the column is given
  // up. With no word after it, `counted` is empty and matches only an empty piece.
  for (std::string_view counting : kCountingPhrases) {
    const std::size_t at = find_phrase(lower, counting);
    if (at == std::string::npos) continue;
    const std::vector<std::string_view> after =
        alphanumeric_words(std::string_view(lower).substr(at + counting.size()));
    const std::string counted = after.empty() ? std::string() : stem_of(after.front());
    if (!equals_any(counted, stems) && counted != "time" && counted != "total") return std::nullopt;
  }
  return name;
}

std::optional<std::string> table_phrase_parts(std::string_view phrase) {
  const std::string_view trimmed = unicode::trim(phrase);
  // The lowered copy is only for matching. The subject is cut from the original text, so the
  // person's capitals reach the title.
  const std::string lower = unicode::to_lower(trimmed);
  std::size_t prefix = 0;
  for (std::string_view start :
       {std::string_view("a table of "), std::string_view("the table of "), std::string_view("table of ")})
    if (lower.starts_with(start)) {
      prefix = start.size();
      break;
    }
  if (prefix == 0 || contains_any_phrase(kOtherViewPhrases, lower)) return std::nullopt;
  const std::string_view rest = unicode::trim(trimmed.substr(prefix));
  const std::string_view subject = detail::cut_at_earliest(rest, kTableSubjectEnds);
  const std::vector<std::string_view> words = words_without_determiners_short(subject);
  // One to three words make a title; more is likely a description.
  if (words.empty() || words.size() > 3) return std::nullopt;
  // A "table of contents" lists sections and is not a table of rows.
  if (std::any_of(words.begin(), words.end(), [](std::string_view w) { return unicode::to_lower(w) == "contents"; }))
    return std::nullopt;
  const std::string cleaned = library::clean_first_line(joined(words, 0, words.size()));
  if (cleaned.empty()) return std::nullopt;
  return capitalise_first(cleaned);
}

std::vector<const library::Part*> library_parts_for_words(std::vector<const library::Part*> offered,
                                                          std::span<const std::string> words) {
  // With no words to search by, the offered parts go back whole and unshortened.
  if (words.empty()) return offered;
  std::string query;
  for (const std::string& word : words) query += (query.empty() ? "" : " ") + word;
  const std::vector<const library::Part*> found = library::search_parts(library::parts_library(), query, 10);

  std::vector<const library::Part*> unmarked;
  std::vector<const library::Part*> marked;
  // Core parts are set apart because they all stay in the answer, however many there are.
  for (const library::Part* part : offered) (part->core ? marked : unmarked).push_back(part);
  // Places left for the other parts: 4 core parts leave 6, while 9 or more still leave 2. The test
  // for more than 10 keeps the unsigned subtraction from wrapping.
  const std::size_t n = std::max<std::size_t>(marked.size() > 10 ? 0 : 10 - marked.size(), 2);
  std::vector<const library::Part*> answer;
  const auto present = [&](const library::Part* part) {
    // Compared by id, since a found part comes from the library search and not from `offered`.
    return std::any_of(answer.begin(), answer.end(), [&](const library::Part* p) { return p->id == part->id; });
  };
  // About two thirds of the places go to offered parts in their order. With 6 places, 4 are filled
  // here and 2 are left for what the search found.
  for (std::size_t i = 0; i < unmarked.size() && answer.size() < n - n / 3; ++i) answer.push_back(unmarked[i]);
  for (const library::Part* part : found)
    if (answer.size() < n && !part->core && !present(part)) answer.push_back(part);
  // Places the search did not fill go back to the offered parts.
  for (const library::Part* part : unmarked)
    if (answer.size() < n && !present(part)) answer.push_back(part);
  answer.insert(answer.end(), marked.begin(), marked.end());
  return answer;
}

std::optional<std::string> column_kind_from_words(std::string_view change_words, std::string_view column_name,
                                                  bool whole_text) {
  std::string text = " ";
  const std::string lowered_words = unicode::to_lower(change_words);
  for (std::size_t i = 0; i < lowered_words.size(); ++i) {
    const std::string_view rest = std::string_view(lowered_words).substr(i);
    // A curly single quote is three bytes long: two are skipped here and the third by the loop's
    // own step. Without quotes, a quoted column name reads like any other word.
    if (rest.starts_with("\u2018") || rest.starts_with("\u2019")) {
      i += 2;
      continue;
    }
    if (lowered_words[i] == '\'' || lowered_words[i] == '"') continue;
    text += lowered_words[i];
  }
  text += ' ';
  std::string name = unicode::to_lower(column_name);
  std::replace(name.begin(), name.end(), '_', ' ');
  const std::string_view name_text = unicode::trim(name);
  // An empty name must not be searched for, as find would report it at 0 and the column would
  // count as named.
  const std::size_t at = name_text.empty() ? std::string::npos : text.find(name_text);
  const bool found = at != std::string::npos;
  std::string context;
  if (found) {
    // The window runs from 60 characters before the name to its end; a name at character 75 starts
    // it at 15, one at 20 starts it at 0. Up to 14 characters after the name join only if they
    // hold " tick" or " out of ", as in "score out of 10", so words about the next column stay
    // out.
    const std::size_t s = unicode::char_count(std::string_view(text).substr(0, at));
    const std::size_t e = s + unicode::char_count(name);
    std::string_view after = chars_between(text, e, e + 14);
    if (!contains(after, " tick") && !contains(after, " out of ")) after = {};
    context = std::string(chars_between(text, s >= 60 ? s - 60 : 0, e)) + std::string(after);
  } else if (whole_text) {
    context = text;
  }
  // Number phrases are tested before tick phrases, so a context that holds both gives "number".
  if (contains_any_phrase(kNumberKindPhrases, context)) return "number";
  // When the name was not found, the context may be about other columns, so only the first tick
  // phrase and "whether " count.
  const std::span<const std::string_view> ticks = found ? std::span<const std::string_view>(kTickKindPhrases)
                                                        : std::span<const std::string_view>(kTickKindPhrases).first(1);
  if (contains_any_phrase(ticks, context) || (!found && contains(context, "whether "))) return "tick";
  // Words about writing end the matter here, before the column's own name could make it a tick.
  if (contains_any_phrase(kWritingKindWords, context)) return std::nullopt;
  if (equals_any(library::snake_key(column_name), kTickColumnKeys)) return "tick";
  return std::nullopt;
}

}  // namespace quorvel::builder
