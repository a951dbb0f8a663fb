/*
 * Decides whether a request names a special kind of part outright, and titles it.
 * special_part_for_request lowers and pads the request for its tests but keeps the written text
 * for titles, then tries one kind after another and returns the first that fits. The order of
 * those tests is therefore part of the result. The asks_ functions at the end are the tests for
 * single kinds, and the helpers at the top turn what was written into a short title.
 */
#include "quorvel/builder/phrases/named_parts.hpp"

#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/builder/phrases/booking_words.hpp"
#include "quorvel/builder/phrases/picture_work.hpp"
#include "quorvel/builder/phrases/printed_things.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"
#include "quorvel/builder/phrases/workings_on_tool.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/word_tests.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

namespace {

// The first `most` words, less trailing filler words while more than one is
// left, as a title.
template <class List>
std::string title_of_words(std::string_view text, std::size_t most, const List& fillers) {
  std::vector<std::string_view> words = white_words(text);
  // Cut to length first and trimmed after, so a title can come out shorter than `most`; the words
  // beyond are not used to fill it up. One word is kept even if it is a filler.
  if (words.size() > most) words.resize(most);
  while (words.size() > 1 && equals_any(core::unicode::to_lower(words.back()), fillers)) words.pop_back();
  return title_from_words(joined(words, 0, words.size()));
}

std::string title_of_request(std::string_view written) {
  // Only a leading "a" is taken off; "an" and "the" stay in the title.
  std::string_view text = written;
  while (text.starts_with("a ")) text.remove_prefix(2);
  while (text.starts_with("A ")) text.remove_prefix(2);
  return title_from_words(text);
}

// A part the words name outright is titled by what the person wrote, not by
// the bare name of its kind: "a card showing one word" gives "Card showing
// one word", "a wheel of names to spin" gives "Wheel of names to spin".
std::string title_of_written_words(std::string_view written) {
  std::string_view text = written;
  // Goes round again after each cut, because an article from earlier in the list may now stand
  // first. "a wheel of names to spin" loses "a " and fits the five words exactly.
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view article : {"a ", "A ", "an ", "An ", "the ", "The "})
      if (text.starts_with(article)) {
        text.remove_prefix(article.size());
        cut = true;
      }
  }
  return title_of_words(text, 5, kButtonFillerWords);
}

// The picked row shown whole, by the words after "show" or "see": "show the
// picked one in full" gives "Picked one in full".
std::string picked_in_full_title(std::string_view written) {
  std::string_view text = written;
  // The verb is cut only where the text opens with it; a request that opens in another way keeps
  // its first words in the title.
  for (std::string_view verb : {"show ", "Show ", "see ", "See "})
    if (text.starts_with(verb)) text.remove_prefix(verb.size());
  while (text.starts_with("the ")) text.remove_prefix(4);
  return title_from_words(text);
}

// Recording is tried before timing, and each has phrases that rule it out. A ruled-out recording
// can still turn out to be a timer. The words are expected lowered and padded.
std::optional<NamedPart> recording_or_timer(std::string_view words) {
  const bool recording = contains_any_phrase(kRecordingPhrases, words) ||
                         (contains_any_phrase(kSoundWords, words) && contains_any_phrase(kRecordPhrases, words));
  if (recording && !contains_any_phrase(kNotRecordingPhrases, words)) return NamedPart{"media.audio", "Recording"};
  // Clock times and phrases such as " at a time" speak of time without asking for a timer, so they
  // are taken out of a copy before the timing phrases are looked for. The interval test still
  // reads the full words.
  std::string timing = without_clock_times(words);
  for (std::string_view each :
       {std::string_view(" at a time"), std::string_view(" each time"), std::string_view(" every time")})
    replace_all(timing, each, " ");
  const bool timer = contains_any_phrase(kTimingPhrases, timing) || parse_interval_timer(words).has_value();
  // Words that open like a list are not a timer, even if they mention timing. The title is
  // "Stopwatch" unless counting down is named, for intervals too.
  if (timer && !contains_any_phrase(kNotTimerPhrases, words) && !starts_with_any(words, kListStarts))
    return NamedPart{"action.timer",
                     contains(words, " count down") || contains(words, " countdown") ? "Countdown" : "Stopwatch"};
  return std::nullopt;
}

}  // namespace

std::optional<NamedPart> special_part_for_request(std::string_view request) {
  const std::string_view written = core::unicode::trim(request);
  const std::string words = padded_lower(written);
  // A request that mentions a button skips several kinds below, so that "a button ..." can reach
  // the action.press test rather than be taken for the thing the button acts on.
  const bool button = contains(words, " button");
  if (auto part = recording_or_timer(words)) return part;
  if (asks_for_board(words)) return NamedPart{"data.kanban", title_of_written_words(written)};
  if (asks_for_booking_chart(words)) return NamedPart{"data.booking_chart", "Booking chart"};
  if (asks_for_wheel(words)) return NamedPart{"data.wheel", title_of_written_words(written)};
  if (asks_one_at_a_time(words) && !button) return NamedPart{"data.steps", "One at a time"};
  if (asks_who_owes_whom(words) && !button) return NamedPart{"data.settle", title_of_written_words(written)};
  // Working something out for each row, or in a column, belongs to a table, so it does not get a
  // part of its own.
  if (asks_to_type_and_work_out(words) && !button &&
      !contains_any_phrase({" each row", " every row", " for each ", " column"}, words))
    return NamedPart{"action.workings", "Working out"};
  if (asks_to_drag_to_scale(words)) return NamedPart{"data.plan", title_of_written_words(written)};
  if (const auto works = picture_work_from_words(words))
    return NamedPart{"media.picture_work", picture_work_title(*works)};
  if (auto title = printed_thing_title(words)) return NamedPart{"data.letter", std::move(*title)};
  // Boxes for ticks, photos and pictures are other kinds of input and are not taken for a writing
  // box.
  if (contains_any_phrase(kBoxPhrases, words) && !button &&
      !contains_any_phrase({" tick", " photo", " picture"}, words)) {
    // The lead is looked for in the lowered words and the title taken from the written ones. With
    // no lead, or nothing usable after it, the title is "Notes".
    const std::string after = words_after_phrase(kBoxTitleLeads, words, written).value_or(std::string());
    std::string title = title_of_words(after, 5, kBoxFillerWords);
    return NamedPart{"input.markdown", title.empty() ? "Notes" : std::move(title)};
  }
  // The request must open with the button; one mentioned later on does not count. Tasks and timers
  // are left out.
  if (starts_with_any(words, std::array<std::string_view, 3>{" a button ", " button ", " a way to press "}) &&
      !contains(words, " task") && !contains(words, " timer")) {
    const TextSplit split = split_at_that(split_at_for(split_at_to(written), written), written);
    // The title is what stands after the split, or the whole request when there was none, cut to
    // seven words.
    std::string_view rest = split ? split->second : written;
    while (rest.starts_with("the ")) rest.remove_prefix(4);
    return NamedPart{"action.press", title_of_words(core::unicode::trim(rest), 7, kButtonFillerWords)};
  }
  if (contains_any_phrase(kCardPhrases, words) && !button)
    return NamedPart{"data.card", title_of_written_words(written)};
  // A map has to open the request or be what things are shown on, so a passing mention of one is
  // not enough.
  if (starts_with_any(words, std::array<std::string_view, 2>{" a map ", " map of "}) || contains(words, " on a map ") ||
      contains(words, " on the map "))
    return NamedPart{"data.map", title_of_request(written)};
  if (contains_any_phrase(kMarkingPhrases, words) && !contains(words, " to scale"))
    return NamedPart{"media.marked_picture", title_of_request(written)};
  if (contains(words, " signature") || words.starts_with(" somewhere to sign") || contains(words, " a place to sign") ||
      contains(words, " sign for "))
    return NamedPart{"input.signature", title_of_written_words(written)};
  // Both halves are needed: " picked " alone, or details alone, does not ask for one row shown
  // whole.
  if (contains(words, " picked ") && contains_any_phrase({" in full", " all the details", " every detail"}, words))
    return NamedPart{"data.detail", picked_in_full_title(written)};
  // No special kind is named, and the caller has to choose a part some other way.
  return std::nullopt;
}

// Needs a phrase and a word from two separate tables and no phrase from the third, so one loose
// mention does not make a board. The wheel and one-at-a-time tests below work the same way. All
// expect words as padded_lower gives them.
bool asks_for_board(std::string_view words) {
  return contains_any_phrase(kBoardPhrases, words) && contains_any_phrase(kBoardWords, words) &&
         !contains_any_phrase(kNotBoardPhrases, words);
}

bool asks_for_wheel(std::string_view words) {
  return contains_any_phrase(kWheelWords, words) && contains_any_phrase(kSpinPhrases, words) &&
         !contains_any_phrase(kOtherWheelPhrases, words);
}

bool asks_one_at_a_time(std::string_view words) {
  return contains_any_phrase(kPacePhrases, words) && contains_any_phrase(kThingToDoWords, words) &&
         !contains_any_phrase(kQuizWords, words);
}

bool asks_who_owes_whom(std::string_view words) {
  return contains_any_phrase(kWhoOwesPhrases, words);
}

bool asks_to_drag_to_scale(std::string_view words) {
  return contains_any_phrase(kDragToScalePhrases, words);
}

}  // namespace quorvel::builder
