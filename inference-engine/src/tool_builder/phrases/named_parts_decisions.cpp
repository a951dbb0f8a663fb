/*
 * Maps a free-text request to at most one special part, a widget type with a title, by looking for
 * English phrases. special_part_for_request lowers the trimmed text, puts a blank at each end and
 * runs its tests in a fixed order; the first that fits answers, so the order is part of the
 * meaning. The phrase tests expect text in that lowered, padded form and miss capitals, or phrases
 * at either end, without it. Some titles are fixed, others are built from the request as typed.
 */
#include "quorvel/builder/phrases/named_parts_decisions.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "quorvel/builder/phrases/part_asks_decisions.hpp"
#include "quorvel/builder/recipes/phrase_splits.hpp"
#include "quorvel/builder/recipes/title_words.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;

namespace {

// A plain substring search, so the blanks in a phrase set its limits: a leading blank ties it to
// the start of a word, and without a closing blank it also fits longer words, as " sing" fits
// "singing".
template <class List>
bool has_any(std::string_view text, const List& phrases) {
  return std::any_of(std::begin(phrases), std::end(phrases),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}
bool has(std::string_view text, std::string_view phrase) {
  return text.find(phrase) != std::string_view::npos;
}

// One of these is enough for a recording. A word of kSoundWords needs a phrase of kRecordPhrases
// as well: "record each song" counts, "record each visit" does not.
constexpr auto kRecordingPhrases = std::to_array<std::string_view>(
    {" voice note", " voice memo", " record sound", " sound recording", " recording of ", " recordings of ", " audio"});
// Cut-off entries match a word whatever its ending: " rehears" fits "rehearse", "rehearsal" and
// "rehearsing".
constexpr auto kSoundWords = std::to_array<std::string_view>(
    {" voice", " sound",     " audio",  " sing",    " song",    " play back", " playback", " play it", " listen",
     " hear ", " pronounc",  " speak",  " spoken",  " saying ", " tune",      " music",    " accent",  " memo",
     " clip",  " recording", " myself", " rehears", " practis", " practic",   " birdsong", " call "});
constexpr auto kRecordPhrases = std::to_array<std::string_view>(
    {" record them", " record her", " record him", " record myself", " record each", " record a ", " to record "});
constexpr auto kNotRecording =
    std::to_array<std::string_view>({" record a visit", " record the date", " record of ", " lap"});
constexpr auto kTimingPhrases = std::to_array<std::string_view>(
    {" stopwatch", " a timer", " timer ", " to time ", " time how long", " times how long", " start and stop",
     " time each ", " time my ", " time the ", " count down", " countdown timer"});
// A count of days towards a date is no timer, so "count down the days until june" is turned down
// although it holds " count down".
constexpr auto kNoTimer = std::to_array<std::string_view>({" days until", " days left", " days to "});
// special_part_for_request names these entries by index, so an entry added here has no effect
// until its index is added there.
constexpr auto kListStarts =
    std::to_array<std::string_view>({" a table of ", " table of ", " a list of ", " list of ", " the table of "});
constexpr auto kBoxPhrases = std::to_array<std::string_view>(
    {" a box to write", " a place to write", " a space to write", " somewhere to write", " room to write",
     " a writing box", " a notes box", " a big box for", " a large box for", " a box for the ", " a space for the ",
     " a place for the ", " a space under ", " a box under "});
constexpr auto kBoxTitleLeads = std::to_array<std::string_view>(
    {" for the ", " to write down the ", " to write the ", " to write down ", " to write up ", " to write "});
// Dropped only from the end of a title, never from its middle. kButtonFillers differs a little: it
// has "one" and "into" but not "what".
constexpr auto kBoxFillers =
    std::to_array<std::string_view>({"a", "an", "on", "of", "to", "in", "so", "as", "by", "at", "it", "the", "for",
                                     "and", "that", "with", "from", "each", "what"});
constexpr auto kButtonFillers =
    std::to_array<std::string_view>({"a",  "an",  "on",  "of",  "to",  "in",   "so",   "as",   "by",   "at",
                                     "it", "the", "for", "and", "one", "that", "with", "from", "into", "each"});
constexpr auto kCardPhrases =
    std::to_array<std::string_view>({" a card ", " flash card", " flashcard", " one at a time", " kept back",
                                     " hidden until", " with the answer hidden", " with the meaning hidden"});
constexpr auto kMarkingPhrases = std::to_array<std::string_view>(
    {" floor plan", " site plan", " seating plan", " a plan to mark", " a picture to mark", " a photo to mark",
     " mark on a picture", " mark on the picture", " mark on a photo", " mark on the plan", " a diagram to mark",
     " body chart", " a sketch to mark"});

constexpr auto kBoardPhrases = std::to_array<std::string_view>(
    {" a board ", " board with ", " board where", " board that", " kanban", " move it across", " move them across",
     " move the card", " move a card", " cards i can move", " drag it to", " drag them to", " from one column to",
     " column for each stage", " columns for to do", " moves from ", " move from "});
constexpr auto kBoardWords = std::to_array<std::string_view>({" board", " kanban", " column"});
// Entries such as " whiteboard" do not contain " board" themselves; they rule out a request that
// names a board or a column elsewhere.
constexpr auto kNotBoard =
    std::to_array<std::string_view>({" board game", " on board", " notice board", " whiteboard", " surfboard",
                                     " skateboard", " cardboard", " board meeting", " the board of", " scoreboard"});
constexpr auto kWheelWords = std::to_array<std::string_view>({" wheel", " spinner"});
constexpr auto kSpinPhrases = std::to_array<std::string_view>(
    {" spin", " names on", " stops on", " stop on", " land on", " lands on", " of names", " of fortune", " turn it"});
constexpr auto kOtherWheels =
    std::to_array<std::string_view>({" steering wheel", " wheels ", " wheelbarrow", " wheelchair", " wheel nut",
                                     " ferris", " wheel alignment", " spare wheel", " wheel bearing", " potter"});
constexpr auto kPacePhrases = std::to_array<std::string_view>(
    {" one at a time", " one step at a time", " step by step", " one by one", " walk me through", " walks me through",
     " take me through", " takes me through", " go through them", " goes through them", " one after another",
     " one after the other", " in order one"});
constexpr auto kThingsToDo =
    std::to_array<std::string_view>({" step", " check", " task", " job", " routine", " procedure", " instruction",
                                     " stage", " item", " chore", " thing to do", " things to do"});
constexpr auto kQuizWords = std::to_array<std::string_view>(
    {" card", " question", " answer", " quiz", " guess", " hidden", " meaning", " spell", " flash"});
constexpr auto kOwesPhrases = std::to_array<std::string_view>({" who owes who",
                                                               " who owes whom",
                                                               " owes who ",
                                                               " owes whom",
                                                               " who owes what",
                                                               " who owes how much",
                                                               " owe each other",
                                                               " owes each other",
                                                               " settle up",
                                                               " settling up",
                                                               " square up",
                                                               " squares up",
                                                               " split the bill",
                                                               " split the cost",
                                                               " splits the cost",
                                                               " split evenly",
                                                               " split equally",
                                                               " split it between",
                                                               " split between us",
                                                               " split it evenly",
                                                               " even shares",
                                                               " equal shares",
                                                               " divide the cost",
                                                               " share the cost",
                                                               " shares the cost",
                                                               " go halves",
                                                               " what each of us owes",
                                                               " what everyone owes",
                                                               " what each person owes",
                                                               " how much each of us owes",
                                                               " how much everyone owes",
                                                               " who is owed"});
constexpr auto kScalePhrases = std::to_array<std::string_view>(
    {" to scale", " drag ", " drag them", " drag it", " drag the ", " dragging", " move them around",
     " move things around", " shuffle them around", " see if it fits", " see if they fit", " see what fits",
     " whether it fits", " will it fit", " would fit", " scale drawing", " scaled plan", " lay it out",
     " lay them out"});

template <class List>
bool is_one_of(std::string_view word, const List& words) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// Acts as if one more blank followed the text, so the same step closes a word in the middle and
// one that runs to the end. decode_at is not called at the end. The views point into text.
std::vector<std::string_view> blank_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, start = std::string_view::npos;
  while (true) {
    const std::size_t at = pos;
    const bool end = pos >= text.size();
    const char32_t c = end ? U' ' : unicode::decode_at(text, pos);
    const bool blank = end || unicode::is_white_space(c);
    if (!blank && start == std::string_view::npos) start = at;
    if (blank && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
    if (end) break;
  }
  return words;
}

// The first `most` words, without trailing filler words (a last word is
// never dropped), joined by single blanks.
template <class List>
std::string tidy_words(std::string_view text, std::size_t most, const List& fillers) {
  std::vector<std::string_view> words = blank_words(text);
  // The cut comes before the fillers are dropped, since it can leave one at the end: with most 5
  // and the box fillers, "what went well in the morning" is cut after "the", then loses "the" and
  // "in" and gives "what went well".
  if (words.size() > most) words.resize(most);
  while (words.size() > 1 && is_one_of(unicode::to_lower(words.back()), fillers)) words.pop_back();
  std::string joined;
  for (std::string_view word : words) joined += (joined.empty() ? "" : " ") + std::string(word);
  return joined;
}

// words is the lowered, padded request and written the typed one, which gets the same blanks here
// so that the two have the same shape. A missing lead phrase counts as no words, and an empty
// title becomes "Notes".
std::string box_title(std::string_view words, std::string_view written) {
  const std::string after = words_after_phrase(kBoxTitleLeads, words, " " + std::string(written) + " ").value_or("");
  const std::string title = title_from_words(tidy_words(after, 5, kBoxFillers));
  return title.empty() ? "Notes" : title;
}

// Each splitter gets the split so far together with the whole text, and the second half of the
// final split becomes the title. Without a split the whole request is used, cut to seven words.
std::string button_title(std::string_view written) {
  const auto split = split_at_that(split_at_for(split_at_to(written), written), written);
  // rest may point into split, so split has to stay alive until the title is built.
  std::string_view rest = split ? std::string_view(split->second) : written;
  while (rest.starts_with("the ")) rest.remove_prefix(4);
  rest = unicode::trim(rest);
  return title_from_words(tidy_words(rest, 7, kButtonFillers));
}

// Drops the leading article in either letter case, so "A map of walks" hands "map of walks" to
// title_from_words.
std::string whole_request_title(std::string_view written) {
  while (written.starts_with("a ")) written.remove_prefix(2);
  while (written.starts_with("A ")) written.remove_prefix(2);
  return title_from_words(written);
}

// Takes out uses of "time" that have nothing to do with measuring it. Otherwise "each time the
// bell rings" would match " time the " and be read as a timer.
std::string without_each_time(std::string_view words) {
  std::string copy(words);
  for (std::string_view phrase : {" at a time", " each time", " every time"}) {
    // at is not moved past the blank put in, as that blank may begin the next phrase. The loop
    // ends because each replacement makes the copy shorter.
    std::size_t at = 0;
    while ((at = copy.find(phrase, at)) != std::string::npos) copy.replace(at, phrase.size(), " ");
  }
  return copy;
}

bool starts_with_any(std::string_view words, std::initializer_list<std::string_view> starts) {
  return std::any_of(starts.begin(), starts.end(), [&](std::string_view s) { return words.starts_with(s); });
}

}  // namespace

// Needs a phrase and a board word together, and no other sense of board: "a board game list" has
// both " a board " and " board", but " board game" rules it out.
bool asks_for_board(std::string_view words) {
  return has_any(words, kBoardPhrases) && has_any(words, kBoardWords) && !has_any(words, kNotBoard);
}

// "a wheel with names on" has both a wheel word and a spin phrase; "a spare wheel that spins" has
// them too and is refused as another kind of wheel.
bool asks_for_wheel(std::string_view words) {
  return has_any(words, kWheelWords) && has_any(words, kSpinPhrases) && !has_any(words, kOtherWheels);
}

// A pace phrase needs something to do beside it, as in "show the steps one at a time". A quiz word
// refuses it: "check answers one at a time" is left to the card test further down, whose phrases
// also hold " one at a time".
bool asks_one_at_a_time(std::string_view words) {
  return has_any(words, kPacePhrases) && has_any(words, kThingsToDo) && !has_any(words, kQuizWords);
}

bool asks_who_owes_whom(std::string_view words) {
  return has_any(words, kOwesPhrases);
}

bool asks_to_drag_to_scale(std::string_view words) {
  return has_any(words, kScalePhrases);
}

std::optional<NamedPart> special_part_for_request(std::string_view text) {
  const std::string_view written = unicode::trim(text);
  // words serves the phrase tests; written keeps the typed letter case for the titles.
  const std::string words = " " + unicode::to_lower(written) + " ";
  // Several tests below give way when a button is named, so that a request for a button can get as
  // far as action.press.
  const bool button = has(words, " button");

  const bool recording =
      has_any(words, kRecordingPhrases) || (has_any(words, kSoundWords) && has_any(words, kRecordPhrases));
  // A phrase of kNotRecording does not end the search; the request goes on to the tests below.
  if (recording && !has_any(words, kNotRecording)) return NamedPart{"media.audio", "Recording"};

  // Only the phrase test uses the copy without "each time" and its like; parse_interval_timer gets
  // the words in full.
  const bool timer = has_any(without_each_time(words), kTimingPhrases) || parse_interval_timer(words).has_value();
  // A request that opens as a list or table is not a timer, even with a timing phrase in it: "a
  // list of start and stop times" holds " start and stop".
  const bool listed =
      starts_with_any(words, {kListStarts[0], kListStarts[1], kListStarts[2], kListStarts[3], kListStarts[4]});
  // Either spelling of count down gives "Countdown"; any other timer, one found by
  // parse_interval_timer included, is titled "Stopwatch".
  if (timer && !has_any(words, kNoTimer) && !listed)
    return NamedPart{"action.timer", has(words, " count down") || has(words, " countdown") ? "Countdown" : "Stopwatch"};

  // Has to come before the plan test, as their phrases overlap: "drag it to the next column" is a
  // board, yet " drag it" would also make it a plan.
  if (asks_for_board(words)) return NamedPart{"data.kanban", "Board"};
  if (asks_for_booking_chart(words)) return NamedPart{"data.booking_chart", "Booking chart"};
  if (asks_for_wheel(words)) return NamedPart{"data.wheel", "Wheel"};
  if (asks_one_at_a_time(words) && !button) return NamedPart{"data.steps", "One at a time"};
  if (asks_who_owes_whom(words) && !button) return NamedPart{"data.settle", "Who owes whom"};
  // Words that tie the working out to a button, to rows or to a column pass the request on to the
  // later tests.
  if (asks_to_type_and_work_out(words) &&
      !has_any(words, std::to_array<std::string_view>({" button", " each row", " every row", " for each ", " column"})))
    return NamedPart{"action.workings", "Working out"};
  if (asks_to_drag_to_scale(words)) return NamedPart{"data.plan", "Plan"};
  if (auto works = picture_work_from_words(words)) return NamedPart{"media.picture_work", picture_work_title(*works)};
  if (auto printed = printed_thing_title(words)) return NamedPart{"data.letter", *printed};
  // A tick, photo or picture makes it another kind of box: "a box for the photo" matches " a box
  // for the " but is not for writing.
  if (has_any(words, kBoxPhrases) &&
      !has_any(words, std::to_array<std::string_view>({" button", " tick", " photo", " picture"})))
    return NamedPart{"input.markdown", box_title(words, written)};
  // Counts only when the request opens with the button; "a table with a button" does not, though
  // the button tests above still see it.
  if (starts_with_any(words, {" a button ", " button ", " a way to press "}) && !has(words, " task") &&
      !has(words, " timer"))
    return NamedPart{"action.press", button_title(written)};
  // Stands after the steps test, which has the first claim on " one at a time".
  if (has_any(words, kCardPhrases) && !button) return NamedPart{"data.card", "Card"};
  // The blanks on both sides of "map" keep words such as "roadmap" and "mapping" from matching.
  if (starts_with_any(words, {" a map ", " map of "}) || has(words, " on a map ") || has(words, " on the map "))
    return NamedPart{"data.map", whole_request_title(written)};
  if (has_any(words, kMarkingPhrases) && !has(words, " to scale"))
    return NamedPart{"media.marked_picture", whole_request_title(written)};
  // The blank before "sign for" keeps "design for" from matching.
  if (has(words, " signature") || words.starts_with(" somewhere to sign") || has(words, " a place to sign") ||
      has(words, " sign for "))
    return NamedPart{"input.signature", "Signature"};
  // " picked " alone is not enough; a wish for the whole entry must come with it, as in "show the
  // picked one in full".
  if (has(words, " picked ") &&
      has_any(words, std::to_array<std::string_view>({" in full", " all the details", " every detail"})))
    return NamedPart{"data.detail", "Details"};
  return std::nullopt;
}

}  // namespace quorvel::builder
