/*
 * Decides from the request's words and the column names whether number columns of unlocked grids
 * are to be summed. The request is lowered, its stops are blanked and it is split into words;
 * those standing before an "out of" number are gathered once and then checked against each grid.
 * Verdicts go into the grid's "sums" as true or false, and a column with no verdict gets no entry.
 */
#include "quorvel/builder/phrases/column_sums.hpp"

#include <string>
#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

namespace {

constexpr std::size_t kWordsBeforeOutOf = 4;

bool is_number_word(std::string_view word) {
  return count_word_value(word).has_value() || parse_amount_with_k(word).has_value();
}

// The words just before each "out of <number>" of the request.
std::vector<std::string_view> words_given_out_of(const std::vector<std::string_view>& words) {
  std::vector<std::string_view> before;
  for (std::size_t i = 0; i + 2 < words.size(); ++i) {
    if (words[i] != "out" || words[i + 1] != "of" || !is_number_word(words[i + 2])) continue;
    // For "mood and energy out of 10" this takes "energy", "and" and "mood"; near the start of the
    // request there are fewer than four. These words and the column pieces both go through cut_s,
    // so they are compared in the same form.
    for (std::size_t back = 1; back <= kWordsBeforeOutOf && back <= i; ++back) before.push_back(cut_s(words[i - back]));
  }
  return before;
}

bool piece_named(std::string_view column, const std::vector<std::string_view>& words) {
  // Pieces of one or two characters are ignored, so such a short word cannot decide for a column.
  for (std::string_view piece : pieces(column))
    if (piece.size() > 2 && listed(words, cut_s(piece))) return true;
  return false;
}

}  // namespace

void judge_column_sums(core::ToolChange& tool, std::string_view request) {
  const std::string text = blank_out(padded_lower(request), ",.;:()!?");
  const std::vector<std::string_view> words = white_words(text);
  const std::vector<std::string_view> out_of = words_given_out_of(words);
  const bool body = contains_any_phrase(kBodyWeightPhrases, text);
  for (core::WidgetNode& table : tool.widgets) {
    if (table.widget_type != "data.grid" || is_locked(table) || !table.props.is_object()) continue;
    const std::vector<std::string> columns = owned_texts_of(table.props, "columns");
    const std::vector<std::string> numbers = owned_texts_of(table.props, "number_columns");
    const std::vector<std::string> money = owned_texts_of(table.props, "money_columns");
    std::vector<std::string> other;
    for (const char* kind : {"date_columns", "tick_columns", "photo_columns"})
      for (std::string& column : owned_texts_of(table.props, kind)) other.push_back(std::move(column));
    // True when some column is in none of the number, date, tick and photo lists. Without one, no
    // column is marked true.
    const bool names_things = std::any_of(columns.begin(), columns.end(), [&](const std::string& column) {
      return !listed(numbers, column) && !listed(other, column);
    });
    Value sums = Value::object();
    for (const std::string& column : numbers) {
      if (listed(money, column)) continue;
      // This test comes first, so a column that is given out of a number and also has a weight
      // word gets false.
      if (piece_named(column, out_of)) {
        sums[column] = false;
      } else if (names_things && !body && piece_equals_any(column, kWeightPieces)) {
        sums[column] = true;
      }
    }
    // A grid with no verdict keeps the sums it already had; otherwise the new object replaces them
    // whole.
    if (sums.empty()) continue;
    trace_build_step("column_sums", Value{{"table", table.title}, {"sums", sums}});
    table.props["sums"] = std::move(sums);
  }
}

}  // namespace quorvel::builder
