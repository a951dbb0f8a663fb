#pragma once
// A word list held by what it does: each word of the list, put into a
// request where "{}" stands, makes the function that reads the list answer
// one thing, and the same request without it another. A word changed in the
// list fails its case. The answers are texts, so that every function's
// answer reads the same way in a case.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quorvel/core/json.hpp"

namespace word_cases {

struct WordCase {
  const char* list;  // the list the words are of, for the failure message
  std::function<std::string(const std::string& request)> read;
  std::string_view request;  // "{}" marks where a word goes
  std::vector<std::string_view> words;
  std::string with;     // the answer with any one of the words ("*" stands for the word)
  std::string without;  // the answer with none of them
};

inline std::string filled(std::string_view request, std::string_view word) {
  std::string out(request);
  const std::size_t at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, word);
  return out;
}

inline void expect_cases(const std::vector<WordCase>& cases) {
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_NE(std::string_view(c.request).find("{}"), std::string_view::npos) << c.request;
    const std::string bare = filled(c.request, "");
    EXPECT_EQ(c.read(bare), c.without) << "without a word: \"" << bare << '"';
    for (std::string_view word : c.words) {
      const std::string request = filled(c.request, word);
      std::string want = c.with;
      if (const std::size_t star = want.find('*'); star != std::string::npos) want.replace(star, 1, word);
      EXPECT_EQ(c.read(request), want) << "word \"" << word << "\" in \"" << request << '"';
    }
  }
}

inline std::string yes_no(bool value) { return value ? "yes" : "no"; }

template <class T>
std::string text_of(const std::optional<T>& value) {
  if (!value) return "none";
  if constexpr (std::is_convertible_v<T, std::string_view>) {
    return std::string(std::string_view(*value));
  } else {
    // Whole numbers only: std::to_string writes a fraction by the locale.
    static_assert(std::is_integral_v<T>);
    return std::to_string(*value);
  }
}

inline std::string text_of(const quorvel::core::json::Value& value) {
  return quorvel::core::json::to_text(value).value_or("<not JSON>");
}

}  // namespace word_cases
