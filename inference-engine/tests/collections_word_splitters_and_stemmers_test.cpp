// The stemmed words of a text.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/builder/collections/word_splitters_and_stemmers.hpp"
#include "quorvel/library/stems.hpp"

namespace {

using Texts = std::vector<std::string>;

TEST(StemmedWords, LetterOrDigitPiecesOfThreeBytesOrMore) {
  using quorvel::library::stem_word;
  EXPECT_EQ(quorvel::builder::stemmed_words("go to the Payments_list, 2024!"),
            (Texts{stem_word("the"), stem_word("Payments"), stem_word("list"), stem_word("2024")}));
  // Two letters of two bytes each are four bytes: stemmed.
  EXPECT_EQ(quorvel::builder::stemmed_words("a \u00e9\u00e9 ab"), (Texts{stem_word("\u00e9\u00e9")}));
  EXPECT_TRUE(quorvel::builder::stemmed_words("").empty());
  EXPECT_TRUE(quorvel::builder::stemmed_words("a b-c to").empty());
}

}  // namespace
