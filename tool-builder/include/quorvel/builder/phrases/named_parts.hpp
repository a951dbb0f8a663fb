/*
 * Turns the wording of a request into at most one part, as a kind and a title. The phrase tables
 * hold the vocabulary, and special_part_for_request tries its rules in a fixed order, so that
 * order decides when a request fits several. The detectors work on prepared words: lower case,
 * with one blank at each end. The tables rely on this, since a blank at the front of an entry
 * stands for the start of a word, even for the first word of the request. A new entry therefore
 * has to be lower case and begin with a blank.
 */
#pragma once
// The one part a request names outright (a voice recorder, a stopwatch, a
// board of cards, a booking chart, a wheel to spin, steps one at a time, who
// owes whom, a working-out sheet, a plan to scale, a picture to work on, a
// letter to print, a box to write in, a button, flash cards, a map, a
// picture to mark, a place to sign, one row in full), and five of the
// detectors it asks.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::builder {

// A sound recording asked for outright ...
inline constexpr std::array<std::string_view, 7> kRecordingPhrases{
    " voice note", " voice memo", " record sound", " sound recording", " recording of ", " recordings of ", " audio"};
// ... or a sound word ...
inline constexpr std::array<std::string_view, 26> kSoundWords{
    " voice", " sound",     " audio",  " sing",    " song",    " play back", " playback", " play it", " listen",
    " hear ", " pronounc",  " speak",  " spoken",  " saying ", " tune",      " music",    " accent",  " memo",
    " clip",  " recording", " myself", " rehears", " practis", " practic",   " birdsong", " call "};
// ... with a record phrase ...
inline constexpr std::array<std::string_view, 7> kRecordPhrases{
    " record them", " record her", " record him", " record myself", " record each", " record a ", " to record "};
// ... unless the record is of something else.
inline constexpr std::array<std::string_view, 4> kNotRecordingPhrases{" record a visit", " record the date",
                                                                      " record of ", " lap"};
// A timer or a stopwatch ...
inline constexpr std::array<std::string_view, 12> kTimingPhrases{
    " stopwatch",      " a timer",    " timer ",   " to time ",  " time how long", " times how long",
    " start and stop", " time each ", " time my ", " time the ", " count down",    " countdown timer"};
// ... unless days are counted ...
inline constexpr std::array<std::string_view, 3> kNotTimerPhrases{" days until", " days left", " days to "};
// ... or the request starts with a list.
inline constexpr std::array<std::string_view, 5> kListStarts{" a table of ", " table of ", " a list of ", " list of ",
                                                             " the table of "};
// A box to write in ...
inline constexpr std::array<std::string_view, 14> kBoxPhrases{
    " a box to write",   " a place to write", " a space to write", " somewhere to write", " room to write",
    " a writing box",    " a notes box",      " a big box for",    " a large box for",    " a box for the ",
    " a space for the ", " a place for the ", " a space under ",   " a box under "};
// ... its title after the first of these that stands.
inline constexpr std::array<std::string_view, 6> kBoxTitleLeads{
    " for the ", " to write down the ", " to write the ", " to write down ", " to write up ", " to write "};
// A picture to mark places on.
inline constexpr std::array<std::string_view, 13> kMarkingPhrases{
    " floor plan",        " site plan",         " seating plan",        " a plan to mark",  " a picture to mark",
    " a photo to mark",   " mark on a picture", " mark on the picture", " mark on a photo", " mark on the plan",
    " a diagram to mark", " body chart",        " a sketch to mark"};
// Flash cards.
inline constexpr std::array<std::string_view, 8> kCardPhrases{" a card ",
                                                              " flash card",
                                                              " flashcard",
                                                              " one at a time",
                                                              " kept back",
                                                              " hidden until",
                                                              " with the answer hidden",
                                                              " with the meaning hidden"};
// Words never left at the end of a box's title ...
inline constexpr std::array<std::string_view, 19> kBoxFillerWords{"a",    "an",   "on",   "of",   "to",  "in",  "so",
                                                                  "as",   "by",   "at",   "it",   "the", "for", "and",
                                                                  "that", "with", "from", "each", "what"};
// ... or of a button's.
inline constexpr std::array<std::string_view, 20> kButtonFillerWords{
    "a",  "an",  "on",  "of",  "to",  "in",   "so",   "as",   "by",   "at",
    "it", "the", "for", "and", "one", "that", "with", "from", "into", "each"};
// The blanks set how far an entry reaches: " a board " needs the whole word and " board with "
// leaves out "board without", while " board that" also stands in " board that's". "move from" is
// not part of "moves from", so both forms are listed. The array size has to keep step with the
// entries: too many do not compile, but too few leave empty views at the end, and a search finds
// an empty text in every request. The same holds for each table here.
inline constexpr std::array<std::string_view, 17> kBoardPhrases{" a board ",
                                                                " board with ",
                                                                " board where",
                                                                " board that",
                                                                " kanban",
                                                                " move it across",
                                                                " move them across",
                                                                " move the card",
                                                                " move a card",
                                                                " cards i can move",
                                                                " drag it to",
                                                                " drag them to",
                                                                " from one column to",
                                                                " column for each stage",
                                                                " columns for to do",
                                                                " moves from ",
                                                                " move from "};
// Looser than the phrases above: " column" also stands in " columns" and " board" in " boarding",
// so a word from here says less about what is asked than a whole phrase does.
inline constexpr std::array<std::string_view, 3> kBoardWords{" board", " kanban", " column"};
// Needed because an everyday use of the word can contain a board phrase whole: " a board game "
// holds " a board ", and " on board with " holds " board with ". A new entry in kBoardPhrases may
// need its own counterpart here.
inline constexpr std::array<std::string_view, 10> kNotBoardPhrases{
    " board game", " on board",  " notice board",  " whiteboard",   " surfboard",
    " skateboard", " cardboard", " board meeting", " the board of", " scoreboard"};
// With no blank at the end, " wheel" is also found in " wheels", " wheelchair" and " wheelbarrow",
// so the word alone does not show that a wheel to spin is meant.
inline constexpr std::array<std::string_view, 2> kWheelWords{" wheel", " spinner"};
// What the wheel is to do. " spin" also stands in " spinner", so a request for a spinner meets
// this table by that one word, while " a wheel " needs something more, such as " names on". "land
// on" is not part of "lands on", so both are listed.
inline constexpr std::array<std::string_view, 9> kSpinPhrases{
    " spin", " names on", " stops on", " stop on", " land on", " lands on", " of names", " of fortune", " turn it"};
// Wheels of another sort, each of which, apart from " ferris" and " potter", contains " wheel"
// itself: " a spare wheel " would otherwise look like the wheel asked for. " potter" also covers "
// pottery" and " potter's".
inline constexpr std::array<std::string_view, 10> kOtherWheelPhrases{
    " steering wheel", " wheels ",         " wheelbarrow", " wheelchair",    " wheel nut",
    " ferris",         " wheel alignment", " spare wheel", " wheel bearing", " potter"};
// The pace alone does not tell steps from flash cards, as " one at a time" stands in kCardPhrases
// too. " one step at a time" has its own entry because the word in the middle breaks up the
// shorter phrase.
inline constexpr std::array<std::string_view, 13> kPacePhrases{
    " one at a time",     " one step at a time",  " step by step",     " one by one",      " walk me through",
    " walks me through",  " take me through",     " takes me through", " go through them", " goes through them",
    " one after another", " one after the other", " in order one"};
// What is gone through at that pace. Open endings take in plurals and longer words, so " step"
// covers " steps" and " check" covers " checklist". " one step at a time" and " step by step"
// bring a word of this table with them; " one by one" does not.
inline constexpr std::array<std::string_view, 12> kThingToDoWords{
    " step",        " check", " task", " job",   " routine",     " procedure",
    " instruction", " stage", " item", " chore", " thing to do", " things to do"};
// Words that point to a quiz in spite of the pace: "go through the questions one by one" has a
// pace phrase, but " question" marks it as one. The entries are short stems, so " spell" also
// takes in " spelling" and " card" takes in " cards".
inline constexpr std::array<std::string_view, 9> kQuizWords{" card",   " question", " answer", " quiz", " guess",
                                                            " hidden", " meaning",  " spell",  " flash"};
// " who owes who" is open at the end and so covers "whom" as well, while " owes who " is closed
// and leaves "owes whom" to its own entry. Words in between break a match, which is why " split
// evenly" and " split it evenly" both stand here.
inline constexpr std::array<std::string_view, 32> kWhoOwesPhrases{" who owes who",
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
                                                                  " who is owed"};
// " drag " already matches wherever " drag them", " drag it" or " drag the " does, so taking out a
// longer one alone narrows nothing; " dragging" does need its own entry. " drag it to done "
// matches here by " drag it" and in kBoardPhrases by " drag it to", so a request can speak for
// both a plan and a board.
inline constexpr std::array<std::string_view, 19> kDragToScalePhrases{" to scale",
                                                                      " drag ",
                                                                      " drag them",
                                                                      " drag it",
                                                                      " drag the ",
                                                                      " dragging",
                                                                      " move them around",
                                                                      " move things around",
                                                                      " shuffle them around",
                                                                      " see if it fits",
                                                                      " see if they fit",
                                                                      " see what fits",
                                                                      " whether it fits",
                                                                      " will it fit",
                                                                      " would fit",
                                                                      " scale drawing",
                                                                      " scaled plan",
                                                                      " lay it out",
                                                                      " lay them out"};

// A part kind and the title it is to get.
struct NamedPart {
  // Owned text, like the title, so the result stays valid after the request it was read from is
  // gone.
  std::string kind;
  // Shown wording, unlike the kind: for a box to write in, it is taken from the request after one
  // of kBoxTitleLeads, without a word of kBoxFillerWords left at its end.
  std::string title;

  // Compares kind and title exactly, upper and lower case included. A field added later joins the
  // comparison by itself, and != comes with it.
  bool operator==(const NamedPart&) const = default;
};

// The part the request text names outright, by the first of the rules that
// applies; none when no rule does.
std::optional<NamedPart> special_part_for_request(std::string_view request);

// The detectors over request words (lower-cased, one blank at each end).
bool asks_for_board(std::string_view words);
// " a wheel with names on it " has both a wheel word and a spin phrase, whereas " a ramp for a
// wheelchair " has the wheel word only as part of another thing.
bool asks_for_wheel(std::string_view words);
// Steps one at a time, never a quiz.
bool asks_one_at_a_time(std::string_view words);
// Expects prepared words like the others: in raw text, "Who owes who" at the very start would lack
// both the blank in front and the lower case that the entries have.
bool asks_who_owes_whom(std::string_view words);
// The blank at the end of the words matters here too: " drag " is found in a request that ends in
// "drag" only because of it.
bool asks_to_drag_to_scale(std::string_view words);

}  // namespace quorvel::builder
