/*
 * Decides whether a request is for something to print, such as a letter, a card or labels, and
 * gives its title. A noun from the table is accepted only if the words around it speak of printing
 * or of a copy for each person, while a letter phrase needs no such support. The text is expected
 * in lower case with blanks around it, since several tests look for a word with its leading blank.
 */
#include "quorvel/builder/phrases/printed_things.hpp"

#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/words/word_tests.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

namespace {

using Words = std::vector<std::string_view>;

constexpr std::array<std::string_view, 5> kEveryoneWords{"all", "each", "every", "everyone", "everybody"};

std::optional<std::string_view> family_of(std::string_view word) {
  for (const auto& [noun, family] : kPrintedNouns)
    if (noun == word) return family;
  return std::nullopt;
}

// Any one of four signs is enough: a print word within four words either side, a per-page phrase
// anywhere, "for" or "to" everyone shortly after, or "print" anywhere with "each" or "every" in
// the five words before.
bool printed_noun_accepted(const Words& words, std::size_t p, std::string_view request_words) {
  // The position is unsigned, so the window is held at 0 instead of wrapping below it.
  for (std::size_t k = p >= 4 ? p - 4 : 0; k <= p + 4 && k < words.size(); ++k)
    if (equals_any(words[k], kPrintWords)) return true;
  if (contains_any_phrase(kPerPagePhrases, request_words)) return true;
  for (std::size_t k = p + 1; k + 1 <= p + 6 && k + 1 < words.size(); ++k)
    if ((words[k] == "for" || words[k] == "to") && equals_any(words[k + 1], kEveryoneWords)) return true;
  if (contains(request_words, "print"))
    for (std::size_t k = p >= 5 ? p - 5 : 0; k < p; ++k)
      if (words[k] == "each" || words[k] == "every") return true;
  return false;
}

std::optional<std::string_view> accepted_noun(std::string_view request_words) {
  const Words words = words_with_hyphens(request_words);
  for (std::size_t p = 0; p < words.size(); ++p) {
    const auto family = family_of(words[p]);
    if (!family) continue;
    // The word before can give the noun another sense; the search then goes on to later nouns.
    if (p > 0 && equals_any(words[p - 1], kOtherMeaningWords)) continue;
    if (printed_noun_accepted(words, p, request_words)) return family;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> printed_thing_title(std::string_view words) {
  const bool letter = contains_any_phrase(kLetterPhrases, words);
  const bool writing = contains_any_phrase(kWritingJobPhrases, words);
  const auto noun = accepted_noun(words);
  if (!letter && !noun) return std::nullopt;
  // Writing jobs, letters received from someone and pasted text rule out the title even when a
  // noun was accepted.
  if (writing || contains(words, " letters from ") || contains(words, " letter from ") || contains(words, " paste "))
    return std::nullopt;
  if (!letter) return std::string(*noun);
  // The first match wins, so an invoice with a label is titled "Invoice". The leading blank ties
  // the match to the start of a word and lets plurals through.
  if (contains(words, " certificate")) return "Certificate";
  if (contains(words, " invitation")) return "Invitation";
  if (contains(words, " invoice")) return "Invoice";
  if (contains(words, " receipt")) return "Receipt";
  if (contains(words, " label") || contains(words, " tag") || contains(words, " badge")) return "Labels";
  if (contains(words, " card")) return "Card";
  return "Letter";
}

}  // namespace quorvel::builder
