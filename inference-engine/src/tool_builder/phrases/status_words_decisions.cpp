/*
 * Decides whether a text asks about rows in some state, such as unpaid or overdue, rather than
 * about the whole table. The text is first searched for fixed phrases. Only when the caller counts
 * rows does a second pass run, in which a word that is neither filler nor part of the table title
 * counts as a state.
 */
#include "quorvel/builder/phrases/status_words_decisions.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "quorvel/core/unicode.hpp"
#include "quorvel/library/stems.hpp"

namespace quorvel::builder {

namespace {

// The leading blank ties a phrase to the start of a word, so " paid" does not match inside
// "unpaid". Without a closing blank later letters may follow; " with " has one, which keeps
// "within" out.
constexpr auto kStatusPhrases = std::to_array<std::string_view>(
    {" outstanding", " unpaid",     " owing",     " owed",      " overdue", " open",    " remaining", " still ",
     " not yet",     " this month", " this week", " this year", " today",   " pending", " due",       " active",
     " inactive",    " ready",      " late",      " missing",   " left",    " unsold",  " sold",      " done",
     " finished",    " completed",  " approved",  " waiting",   " paid",    " lapsed",  " expired",   " booked",
     " free",        " absent",     " present",   " without",   " with "});
constexpr auto kCountFillers =
    std::to_array<std::string_view>({"of", "so", "in", "my", "all", "how", "the", "far", "our", "many", "rows", "total",
                                     "count", "items", "number", "listed", "logged", "entries", "recorded"});

std::vector<std::string> word_stems(std::string_view lowered) {
  std::vector<std::string> stems;
  for (std::string_view word : library::split_words(lowered)) stems.push_back(library::stem_word(word));
  return stems;
}

}  // namespace

bool find_status_word(std::string_view text, std::string_view table_title, bool counts_rows) {
  const std::string padded = " " + core::unicode::to_lower(text) + " ";
  for (std::string_view phrase : kStatusPhrases)
    if (padded.find(phrase) != std::string::npos) return true;
  if (!counts_rows) return false;
  const std::vector<std::string> table = word_stems(core::unicode::to_lower(table_title));
  for (std::string_view word : library::split_words(padded)) {
    if (std::find(kCountFillers.begin(), kCountFillers.end(), word) != kCountFillers.end()) continue;
    // For a table titled "Books", "how many books" leaves nothing over, while "how many red books"
    // stops at "red" and gives true.
    if (std::find(table.begin(), table.end(), library::stem_word(word)) == table.end()) return true;
  }
  return false;
}

}  // namespace quorvel::builder
