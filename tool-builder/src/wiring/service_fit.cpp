// Whether the outside source a button fetches from, or sends to, does what
// the button is for; a source that does not loses its action.

#include <algorithm>

#include "quorvel/builder/phrases/lookup_words.hpp"
#include "quorvel/builder/wiring/button_chain.hpp"
#include "quorvel/builder/wiring/button_prompts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/word_readers.hpp"
#include "wiring/wiring_kit.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Decides whether the outside service in a button's use_service action does what the button is
// for, and takes the action out if not. A source that sends is put to the model through
// sending_fits; for others, a topic known to be uncovered settles it without a question, and the
// rest go to the model as a fetch question. Failed answers count as no for sending and yes for
// fetching. The verdict is traced before the action is dropped and a note added.
const json::Value& fits_schema() {
  static const json::Value schema =
      json::Value::object({{"type", "object"},
                           {"properties", json::Value::object({{"fits", json::Value::object({{"type", "boolean"}})}})},
                           {"required", json::Value::array({"fits"})},
                           {"additionalProperties", false}});
  return schema;
}

// "fits" when the answer holds a boolean, else the default.
bool fits_of(const std::optional<json::Value>& answer, bool otherwise) {
  // No answer at all and an answer without a boolean "fits" are treated the same, so each caller's
  // default covers both.
  if (!answer) return otherwise;
  const json::Value& fits = json_member(*answer, "fits");
  return fits.is_boolean() ? fits.get<bool>() : otherwise;
}

}  // namespace

// Shared with the every-row check: asks sends_fits for the button and the
// source; false on any failure.
boost::asio::awaitable<bool> sending_fits(WiringPass& pass, const core::WidgetNode& button, const OutsideSource& source,
                                          std::string_view use) {
  // The use text is joined straight onto the title, so a caller that passes one must bring its own
  // line break or space. Long texts are clipped to keep the question short.
  const std::string message = "The user wrote: " + clip_chars(pass.request, 300) +
                              "\nThe button: " + clip_chars(button.title, 100) + std::string(use) +
                              "\nThe service: " + source.name + " (does: " + clip_chars(source.description, 200) + ")";
  auto asked = ask_wiring_question(pass.model, "sends_fits", kSendsFitsPrompt, message, fits_schema(), 20);
  std::optional<json::Value> answer = co_await std::move(asked);
  // Without a clear yes the sending is refused, as what has been sent cannot be taken back.
  co_return fits_of(answer, false);
}

void add_no_source_note(WiringPass& pass, std::string_view what) {
  const std::string note = "You asked for " + std::string(what) +
                           " to be fetched. Quorvel has no source on the internet for that yet, so nothing fetches "
                           "it: the columns are there to fill in yourself.";
  // Compares the full wording, so two buttons lacking a source for the same thing leave one note.
  if (std::find(pass.notes.begin(), pass.notes.end(), note) == pass.notes.end()) pass.notes.push_back(note);
}

// Looks at the first use_service action only, and returns at once when the button has none.
boost::asio::awaitable<void> check_service_fit(WiringPass& pass, const core::WidgetNode& button, ButtonWork& work) {
  const auto service_action = std::find_if(work.kept.begin(), work.kept.end(),
                                           [](const json::Value& a) { return kit::is_text(a, "do", "use_service"); });
  if (service_action == work.kept.end()) co_return;
  // Copied as a string because the action it comes from may be erased further down.
  const std::string source_id(kit::text_of(*service_action, "service"));
  // Lower-cased and padded with spaces, with commas, dots and apostrophes in the request turned
  // into spaces, so that words stand between spaces even at the ends: "Today's rate." becomes
  // "today s rate ".
  const std::string words =
      " " + core::unicode::to_lower(button.title) + " " +
      kit::replaced(kit::replaced(kit::replaced(core::unicode::to_lower(pass.request), ',', ' '), '.', ' '), '\'',
                    ' ') +
      " ";
  // May be null for an id not among the pass's sources. That case goes down the fetching path,
  // with an empty list of what it gives.
  const OutsideSource* source = find_entry_named(pass.sources, source_id);

  bool fits = true;
  std::optional<std::string> topic;
  if (source != nullptr && source->sends) {
    auto asked = sending_fits(pass, button, *source, "");
    fits = co_await std::move(asked);
  } else if (auto uncovered = uncovered_lookup_topic(words, source_id)) {
    // The topic is kept so that the note can name what was asked for, not the button.
    topic = std::string(*uncovered);
    fits = false;
  } else {
    const std::string gives = source != nullptr ? wiring_kit::joined(source->gives) : std::string();
    const std::string message = "The user wrote: " + clip_chars(pass.request, 300) +
                                "\nThe button: " + clip_chars(button.title, 100) + "\nThe source: " + source_id +
                                " (gives: " + gives + ")";
    auto asked = ask_wiring_question(pass.model, "source_fits", kSourceFitsPrompt, message, fits_schema(), 20);
    std::optional<json::Value> answer = co_await std::move(asked);
    // A failed question leaves the fetch in place; only a clear no takes it away.
    fits = fits_of(answer, true);
  }

  trace_build_step("source_fits",
                   json::Value::object({{"button", button.title},
                                        {"service", source_id},
                                        {"fits", fits},
                                        {"no_source_for", topic ? json::Value(*topic) : json::Value()}}));
  if (fits) co_return;
  // The iterator was found before the waits above, so it holds only as long as nothing changes
  // work.kept while they run.
  work.kept.erase(service_action);
  add_no_source_note(pass, topic ? *topic : core::unicode::to_lower(clip_chars(button.title, 80)));
}

}  // namespace quorvel::builder
