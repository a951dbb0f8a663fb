#include "quorvel/builder/words/refusals.hpp"

#include <array>
#include <span>
#include <vector>

#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace {

namespace unicode = core::unicode;

// Words that refuse what follows them, as normalised words ("don't" is
// "don t"). "not" and "no" stand alone; "no one" and "not only" are no
// refusals of a part.
constexpr std::array<std::string_view, 20> kRefusing = {
    "no",        "not",       "don t", "dont", "do not",    "never",      "without", "remove", "delete",  "get rid of",
    "take out",  "take away", "skip",  "hide", "leave out", "rather not", "won t",   "doesn t", "isn t", "nor"};

// Words after a refusal and what it refuses that ask for something again
// ("no timer and add a map"); right after the refusal they are refused
// with the rest ("don't add a map").
constexpr std::array<std::string_view, 5> kAskingAgain = {"add", "but", "instead", "include", "also"};

constexpr std::array<std::string_view, 2> kNoRefusal = {"no one", "not only"};

// The clauses of the text: cut at sentence and clause marks.
std::vector<std::string> clauses_of(std::string_view text) {
  std::vector<std::string> out(1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_at(text, pos);
    if (c == U'.' || c == U',' || c == U';' || c == U'!' || c == U'?' || c == U'\n' || c == U':') {
      out.emplace_back();
      continue;
    }
    out.back().append(text.substr(at, pos - at));
  }
  return out;
}

// Where in the normalised words (index of a word's first letter) a phrase
// of `list` starts at word `at`, and its length in characters; 0 for none.
std::size_t phrase_at(std::string_view words, std::size_t at, std::span<const std::string_view> list) {
  for (std::string_view phrase : list) {
    if (words.substr(at, phrase.size()) == phrase && at + phrase.size() < words.size() &&
        words[at + phrase.size()] == ' ')
      return phrase.size();
  }
  return 0;
}

}  // namespace

RequestWords split_refusals(std::string_view text) {
  std::string wanted = " ";
  std::string refused = " ";
  for (const std::string& clause : clauses_of(text)) {
    const std::string words = normalised_words(clause);
    bool refusing = false;
    std::size_t refused_words = 0;
    std::size_t at = 1;
    while (at < words.size()) {
      const std::size_t end = words.find(' ', at);
      if (end == std::string::npos) break;
      if (phrase_at(words, at, kNoRefusal) == 0) {
        if (const std::size_t n = phrase_at(words, at, kRefusing)) {
          refusing = true;
          refused_words = 0;
          at += n + 1;
          continue;
        }
      }
      if (refusing && refused_words > 0 && phrase_at(words, at, kAskingAgain) != 0) refusing = false;
      if (refusing) ++refused_words;
      std::string& into = refusing ? refused : wanted;
      into.append(words, at, end - at);
      into.push_back(' ');
      at = end + 1;
    }
  }
  if (wanted.size() == 1) wanted = "  ";
  if (refused.size() == 1) refused = "  ";
  return RequestWords{std::move(wanted), std::move(refused)};
}

}  // namespace quorvel::builder
