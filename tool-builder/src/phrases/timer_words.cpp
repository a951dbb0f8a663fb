/*
 * Picks timing wishes out of plain words: interval timers, colour stages, tap and press buttons, a
 * number to stop at, once-a-day asks, and "time" meant as the clock. The public functions share no
 * state, and the parsers report no match as nullopt or an empty list. Some clean the text
 * themselves, while asks_to_stop_at_number and asks_once_a_day search it as given.
 * parse_interval_timer depends on order: it finds the round count, then the rest and the warning,
 * and what is left over is the work time.
 */
#include "quorvel/builder/phrases/timer_words.hpp"

#include <cmath>
#include <string>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/colour_stage.hpp"
#include "quorvel/builder/collections/orderings.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

namespace {

using Duration = std::pair<std::size_t, double>;

// The first duration (not `skip`) with one of the words at most three words
// from its unit word.
const Duration* duration_near(const std::vector<Duration>& durations, const std::vector<std::string_view>& words,
                              std::span<const std::string_view> near, const Duration* skip) {
  for (const Duration& duration : durations) {
    if (&duration == skip) continue;
    const std::size_t unit = duration.first;
    // Covers three words on either side of the unit word, with the start held at 0 since the index
    // is unsigned. In "30 seconds with 10 seconds rest", "rest" is four words from the first
    // "seconds" and one from the second, so 10 seconds is the rest.
    for (std::size_t j = unit >= 3 ? unit - 3 : 0; j <= unit + 3 && j < words.size(); ++j)
      if (j != unit && equals_any(words[j], near)) return &duration;
  }
  return nullptr;
}

// Uses the word right before the first "per minute" or "a minute", so "strokes per minute" can
// give "Strokes". If that word is too short or listed as no label, later places are not tried and
// the caller falls back to "Taps".
std::optional<std::string> tap_label(const std::vector<std::string_view>& words) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if ((words[i] != "per" && words[i] != "a") || words[i + 1] != "minute") continue;
    if (i == 0) return std::nullopt;
    const std::string_view word = words[i - 1];
    if (core::unicode::char_count(word) > 2 && !equals_any(word, kNotTapLabelWords)) return capitalise_first(word);
    return std::nullopt;
  }
  return std::nullopt;
}

// Takes up to three words after "when i", or failing that after "time i", and stops early at a
// stop word. The words must be in lower case already, as "i" is compared exactly.
std::string press_label(const std::vector<std::string_view>& words) {
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i + 1 < words.size() && !at; ++i)
    if (words[i] == "when" && words[i + 1] == "i") at = i + 1;
  for (std::size_t i = 0; i + 1 < words.size() && !at; ++i)
    if (words[i] == "time" && words[i + 1] == "i" && i + 2 < words.size()) at = i + 1;
  if (!at) return "Done";
  std::string label;
  for (std::size_t j = *at + 1; j < words.size() && j <= *at + 3; ++j) {
    if (equals_any(words[j], kLabelStopWords)) break;
    if (!label.empty()) label += ' ';
    label += words[j];
  }
  return core::unicode::char_count(label) > 2 ? capitalise_first(label) : "Done";
}

}  // namespace

std::optional<IntervalTimer> parse_interval_timer(std::string_view text) {
  std::string cleaned = blank_out(core::unicode::to_lower(text), ",.():;");
  // Splits "30-second" into "30 second", so that number and unit become separate words.
  replace_all(cleaned, "-minute", " minute");
  replace_all(cleaned, "-second", " second");
  cleaned = blank_out(cleaned, "'");
  const std::vector<std::string_view> words = white_words(cleaned);

  std::optional<unsigned> count;
  for (std::size_t i = 1; i < words.size() && !count; ++i) {
    if (!equals_any(words[i], kRoundsWords)) continue;
    const auto n = number_word_value(words[i - 1]);
    // Only whole counts from 1 to 99 pass, and this is tested before the cast, which is undefined
    // for values an unsigned cannot hold. A failed count lets a later rounds word be tried.
    if (n && std::trunc(*n) == *n && *n >= 1 && *n <= 99) count = static_cast<unsigned>(*n);
  }
  if (!count) return std::nullopt;
  const std::vector<Duration> durations = collect_durations_at_units(words, 0);
  if (durations.empty()) return std::nullopt;
  const Duration* rest = duration_near(durations, words, kRestWords, nullptr);
  // rest is skipped so that one duration cannot serve as both rest and warning.
  const Duration* warning = duration_near(durations, words, kWarningWords, rest);
  const Duration* work = nullptr;
  for (const Duration& duration : durations)
    if (&duration != rest && &duration != warning) {
      work = &duration;
      break;
    }
  if (!work) return std::nullopt;
  // A warning mentioned without a duration of its own gets 10; with no mention it is 0.
  const double warn = warning ? warning->second : (contains(cleaned, " warning") ? 10.0 : 0.0);
  return IntervalTimer{*count, work->second, rest ? rest->second : 0.0, warn};
}

std::vector<ColourStage> tone_for_colour_word(std::string_view text) {
  const std::vector<std::string_view> words = trimmed_words(text);
  std::vector<ColourStage> stages;
  for (std::size_t i = 0; i + 2 < words.size(); ++i) {
    std::string_view word;
    std::string_view tone;
    if (words[i] == "red")
      word = "Red", tone = "bad";
    else if (words[i] == "amber" || words[i] == "orange" || words[i] == "yellow")
      word = "Amber", tone = "warn";
    else if (words[i] == "green")
      word = "Green", tone = "good";
    else
      continue;
    if (!equals_any(words[i + 1], kColourTimeWords)) continue;
    const auto n = parse_amount_or_word(words[i + 2]);
    if (!n || !(*n > 0)) continue;
    // Without a word starting with "sec" after it the number is read as minutes, so 5 becomes 300,
    // while "90 sec" stays 90.
    const bool seconds =
        i + 3 < words.size() && core::unicode::char_count(words[i + 3]) > 2 && words[i + 3].starts_with("sec");
    // The first stage for a colour wins. Orange and yellow both become "Amber", so the second of
    // them is dropped.
    if (std::any_of(stages.begin(), stages.end(), [&](const ColourStage& s) { return s.word == word; })) continue;
    stages.push_back(ColourStage{std::string(word), seconds ? *n : *n * 60, std::string(tone)});
  }
  sort_by_f64(stages);
  return stages;
}

std::optional<TapAlong> asks_for_tap_along(std::string_view text) {
  const std::string spaced = squeezed_padded(blank_out(text, ",.'", true));
  const std::vector<std::string_view> words = white_words(spaced);
  // The rate reading comes first, so it wins when the text also fits the one-button reading below.
  if (contains_any_phrase(kTapAlongPhrases, spaced) && contains_any_phrase(kRatePhrases, spaced))
    return TapAlong{tap_label(words).value_or("Taps"), true};
  if (contains_any_phrase(kOneButtonPhrases, spaced) && contains_any_phrase(kTimeSincePhrases, spaced))
    return TapAlong{press_label(words), false};
  return std::nullopt;
}

std::optional<double> asks_to_stop_at_number(std::string_view text) {
  for (std::string_view phrase : kStopAtPhrases) {
    const std::size_t at = find_phrase(text, phrase);
    if (at == std::string_view::npos) continue;
    const std::vector<std::string_view> after = first_words(text.substr(at + phrase.size()), 3);
    // A number too large to read ("1e999") is no place to stop.
    if (after.size() >= 2 && (after[0] == "one" || after[0] == "a")) {
      // After "one" or "a" the next word is tried first, for wording such as "a hundred", and has
      // to come to at least 100.
      const auto n = parse_amount_or_word(after[1]);
      if (n && std::isfinite(*n) && *n >= 100) return n;
    }
    if (!after.empty()) {
      const auto n = parse_amount_or_word(after[0]);
      // The minimum of 2 keeps a plain "one" from being taken as the number to stop at.
      if (n && std::isfinite(*n) && *n >= 2) return n;
    }
  }
  return std::nullopt;
}

bool asks_once_a_day(std::string_view text) {
  return contains_any_phrase(kOnceADayPhrases, text);
}

std::string without_clock_times(std::string_view padded_text) {
  // The loop over the following words runs as far as kHowLongReach, so kClockVerbReach has no
  // effect beyond that value.
  constexpr std::size_t kHowLongReach = 5;
  constexpr std::size_t kClockVerbReach = 4;
  const std::vector<std::string_view> words = white_words(padded_text);
  std::string out = " ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    bool clock = false;
    if (words[i] == "time") {
      bool led = i > 0 && equals_any(words[i - 1], kClockTimeLeads);
      bool how_long = false;
      for (std::size_t j = i + 1; j < words.size() && j <= i + kHowLongReach; ++j) {
        std::string_view word = words[j];
        // Trailing marks are cut so that a word such as "take?" can still match the lists.
        while (!word.empty() && !core::unicode::is_alphabetic(static_cast<unsigned char>(word.back())))
          word.remove_suffix(1);
        if (equals_any(word, kHowLongWords)) how_long = true;
        if (j <= i + kClockVerbReach && equals_any(word, kClockTimeVerbs)) led = true;
      }
      // A how-long word within five words keeps "time" in the text even when a clock lead or verb
      // is also present.
      clock = led && !how_long;
    }
    if (!clock) out.append(words[i]).push_back(' ');
  }
  return out;
}

}  // namespace quorvel::builder
