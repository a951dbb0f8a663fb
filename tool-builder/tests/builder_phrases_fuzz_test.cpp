// Bounded fuzzing of the readers that take free text: dates, random picks,
// one-line row sums and figure formulas. A fixed seed and a few thousand
// inputs each, mixing the readers' own words, numbers, signs and letters of
// other scripts; nothing may crash, and every text that comes out of valid
// UTF-8 is valid UTF-8.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/phrases/date_words.hpp"
#include "quorvel/builder/recipes/random_pick_words.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/core/unicode.hpp"

namespace {

namespace builder = quorvel::builder;
namespace unicode = quorvel::core::unicode;

// Counted per test, not for the file. Every fourth input is raw bytes, which makes 750 of them and
// 2250 texts joined from the pieces below.
constexpr int kInputs = 3000;

// Steps through the text one sequence at a time. An empty text is valid, as the loop never starts.
bool valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t length = unicode::sequence_length(text, pos);
    // A length of 0 marks a sequence that cannot be read. Leaving here is also what ends the loop,
    // since adding 0 to the position would keep it in place forever.
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

// Each piece is valid UTF-8 by itself, so anything joined from them is valid too, and the checks
// on outgoing text rest on that. Some are edge cases on purpose: 99999999999999999999 is too large
// for a 64-bit integer, and U+0130 grows from two bytes to three when fully lower-cased.
constexpr std::array<std::string_view, 64> kPieces{" ",
                                                   "  ",
                                                   "\t",
                                                   "\n",
                                                   ",",
                                                   ".",
                                                   "'",
                                                   "\u2019",
                                                   "-",
                                                   "/",
                                                   "(",
                                                   ")",
                                                   "+",
                                                   "*",
                                                   "x",
                                                   "d",
                                                   "$",
                                                   "%",
                                                   "1",
                                                   "2",
                                                   "3rd",
                                                   "14th",
                                                   "29",
                                                   "31st",
                                                   "2028",
                                                   "1000",
                                                   "0",
                                                   "-5",
                                                   "20",
                                                   "99999999999999999999",
                                                   "in",
                                                   "by",
                                                   "of",
                                                   "end",
                                                   "the",
                                                   "until",
                                                   "next",
                                                   "from",
                                                   "to",
                                                   "and",
                                                   "days",
                                                   "weeks",
                                                   "fortnight",
                                                   "months",
                                                   "year",
                                                   "feb",
                                                   "march",
                                                   "may",
                                                   "december",
                                                   "christmas",
                                                   "roll",
                                                   "dice",
                                                   "die",
                                                   "coin",
                                                   "sided",
                                                   "20-sided",
                                                   "random number",
                                                   "between",
                                                   "\u0130",
                                                   "\u00DF",
                                                   "\u03A3",
                                                   "\u00E9t\u00E9",
                                                   "\U0001F600",
                                                   "rounded up"};

// Joins 0 to 12 pieces, so the empty text comes up as well. Nothing is put between them, blanks
// being pieces of their own, so words and numbers also run together, as in "in20" or "marchmay".
std::string random_text(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(0, 12);
  // Both ends of the distribution are included, hence the size less one.
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string text;
  for (int n = count(rng); n > 0; --n) text += kPieces[pick(rng)];
  return text;
}

// Gives 0 to 24 bytes of any value, zero bytes and broken UTF-8 included. The readers have to
// survive these, but the tests ask nothing of the encoding of what comes out.
std::string random_bytes(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(0, 24);
  // Drawn as int and cast afterwards, because the standard distribution does not accept character
  // types.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text;
  for (int n = count(rng); n > 0; --n) text += static_cast<char>(byte(rng));
  return text;
}

// Moves up to 800 days either way from 29 February 2028, which spans 21 December 2025 to 9 May
// 2030 and so has the leap day in the middle. Counting in sys_days makes each result a real
// calendar date, which year, month and day drawn separately would not ensure.
std::chrono::year_month_day random_today(std::mt19937& rng) {
  std::uniform_int_distribution<int> offset(-800, 800);
  const auto base = std::chrono::sys_days{std::chrono::year{2028} / 2 / 29};
  return std::chrono::year_month_day{base + std::chrono::days{offset(rng)}};
}

// The text and the day come from one generator in a fixed order, so a failing input comes back on
// the next run. An extra draw anywhere in the loop changes the inputs after it.
TEST(PhraseFuzz, DateFromWords) {
  std::mt19937 rng(20260610);
  for (int i = 0; i < kInputs; ++i) {
    const std::string text = i % 4 == 3 ? random_bytes(rng) : random_text(rng);
    const auto today = random_today(rng);
    const auto date = builder::date_from_words(text, today);
    // No date is a fine answer to random text. A date that is given must exist in the calendar, so
    // 31 April would fail here.
    if (date) {
      EXPECT_TRUE(date->ok()) << text;
    }
  }
}

TEST(PhraseFuzz, RandomPickFromWords) {
  std::mt19937 rng(20260611);
  for (int i = 0; i < kInputs; ++i) {
    const bool bytes = i % 4 == 3;
    const std::string text = bytes ? random_bytes(rng) : random_text(rng);
    const auto pick = builder::random_pick_from_words(text);
    if (!pick) continue;
    // The bounds on the count hold for raw bytes too, whatever number the text asks for: 1000 or 0
    // in front of "dice" must not come through as the count.
    EXPECT_GE(pick->count, 1u) << text;
    EXPECT_LE(pick->count, 20u) << text;
    // The range matters just where no options are listed, and then it must hold at least two
    // numbers, so low equal to high fails.
    if (pick->options.empty()) {
      EXPECT_LT(pick->low, pick->high) << text;
    }
    // Options may carry words of the input, so they can be held to valid UTF-8 only where the
    // input was valid.
    if (!bytes)
      for (const std::string& option : pick->options) {
        EXPECT_TRUE(valid_utf8(option)) << text;
      }
  }
}

TEST(PhraseFuzz, RowSumsAndMetricFormulas) {
  std::mt19937 rng(20260612);
  const std::vector<std::string> columns{"price", "qty", "hours", "rate", "callout_fee", "\u00E9t\u00E9"};
  for (int i = 0; i < kInputs; ++i) {
    const bool bytes = i % 4 == 3;
    std::string text = bytes ? random_bytes(rng) : random_text(rng);
    // Puts a known column at each end, since random pieces alone seldom name one. What lies
    // between them, an operator or plain noise, then gets tried between two operands.
    if (i % 3 == 0 && !bytes) text = "price " + text + " qty";
    const auto sum = builder::parse_row_sum(text, columns, "total");
    if (!bytes) {
      if (sum) {
        // The values are not looked at. Walking them is the check, as collecting the columns of
        // any sum that was accepted must finish without a crash.
        for (const double number : builder::row_sum_columns(sum->sum)) (void)number;
      } else {
        // A refusal may quote the text it refuses, so a cut in the middle of a letter would show
        // up in the message.
        EXPECT_TRUE(valid_utf8(sum.error().message())) << text;
      }
    }
    // Half of the formulas are wrapped in SUM( ), so that random text also reaches the part
    // between the brackets. Raw bytes fall on odd values of i and therefore stay unwrapped: i = 3
    // gives bare bytes, i = 6 gives "SUM(price ... qty)".
    const std::string formula = i % 2 == 0 ? "SUM(" + text + ")" : text;
    const auto metric = builder::parse_metric_formula(formula);
    if (metric && !bytes) {
      EXPECT_TRUE(valid_utf8(metric->list)) << formula;
      // The column is optional, so a formula may be accepted with a list alone. Where there is
      // one, it is held to the same rule as the list.
      if (metric->column) {
        EXPECT_TRUE(valid_utf8(*metric->column)) << formula;
      }
    }
  }
}

}  // namespace
