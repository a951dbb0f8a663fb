/*
 * Decides what to do when a request came down to one piece: return the default outcome, swap the
 * piece for a print or save action, or place nothing, with or without a note. The tests run in a
 * fixed order: figures that cannot be made, then print and save words, then alerts and generated
 * reports. no_part_note words the note, and asks_to_flag_rows can hold it back.
 */
#include "quorvel/builder/phrases/single_parts.hpp"

#include <algorithm>

#include "phrase_kit.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/word_tests.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

SinglePartOutcome print_or_note_for_single_part(std::string_view request, std::string_view request_words,
                                                std::span<const library::Piece> pieces) {
  using Kind = SinglePartOutcome::Kind;
  if (pieces.size() != 1) return {};
  const std::string& kind = pieces.front().kind;
  const std::string text = padded_lower(request);
  // A figure no big number works out (a streak, a median) is not put on the
  // page under its name as a count or a total of something else.
  const bool figure = kind == "viz.metric" || kind == "data.pivot" || kind == "viz.gauge" || kind == "viz.progress" ||
                      kind == "viz.bullet";
  if (figure && contains_any_phrase(kUnmadeFigureAskPhrases, padded_lower(blank_out(request, "\n,.;:()")))) {
    const std::vector<std::string> notes = notes_for_unmet_asks(request_words);
    // The outcome's own note stays empty when notes_for_unmet_asks already gives this one, so it
    // is not said twice.
    const bool said = std::find(notes.begin(), notes.end(), kUnmadeFigureNote) != notes.end();
    return {Kind::PlaceNothing, {}, said ? std::nullopt : std::optional<std::string>(no_part_note(request))};
  }
  bool print = contains_any_phrase(kPrintOrSavePhrases, text);
  const bool card = kind == "layout.card" || kind == "text.callout";
  if (!print) {
    // Only cards and callouts go on without a print phrase, and for them a word starting with
    // "export" is enough.
    if (!card) return {};
    print = contains(text, " export");
  }
  if (!print) {
    if (contains_any_phrase(kAlertWords, text) && contains_any_phrase(kConditionWords, text)) {
      const std::vector<std::string> notes = notes_for_unmet_asks(request_words);
      const bool reminded =
          std::any_of(notes.begin(), notes.end(), [](const std::string& n) { return contains(n, "reminded"); });
      if (reminded || asks_to_flag_rows(request_words)) return {Kind::PlaceNothing, {}, std::nullopt};
      return {Kind::PlaceNothing, {}, no_part_note(request)};
    }
    if (contains_any_phrase(kGeneratedReportPhrases, text)) return {Kind::PlaceNothing, {}, no_part_note(request)};
    return {};
  }
  // These kinds keep their place even when print words are present; another kind, such as a chart,
  // is replaced by the save action.
  if (kind == "data.grid" || kind == "data.invoice_preview" || kind == "action.export") return {};
  library::Piece save;
  save.kind = "action.export";
  save.title = "Print or save";
  save.shows = "none";
  return {Kind::Replace, std::move(save), std::nullopt};
}

std::string no_part_note(std::string_view request) {
  // The final full stops go before quoting, so "Email me daily." is quoted as "Email me daily".
  std::string_view text = core::unicode::trim(request);
  while (text.ends_with('.')) text.remove_suffix(1);
  return "You asked for \u201C" + clip_chars(text, 120) +
         "\u201D. Quorvel has no part that does that yet, so nothing was put on the page for it.";
}

bool asks_to_flag_rows(std::string_view request) {
  const std::string text = padded_lower(blank_out(request, "\n,.;:()"));
  return contains_any_phrase(kFlagRowPhrases, text);
}

}  // namespace quorvel::builder
