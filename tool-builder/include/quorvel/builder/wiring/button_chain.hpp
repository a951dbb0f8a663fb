#pragma once
// One button's way through the wiring pass: the actions question, the rule
// pass over its answer, the title rules, the service fit checks and the
// button's own wiring (reshaping, added columns, finishing). The pieces are
// here so that each can be run and tested on its own; wire_button runs them
// in order.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// What one button's wiring holds from its question to its finish.
struct ButtonWork {
  std::vector<core::json::Value> model_actions;            // the answer's "actions", copied
  std::vector<core::json::Value> kept;                     // the actions the button ends with
  core::json::Value earlier = core::json::Value::array();  // props "actions" when the pass reached it
  std::optional<TextBoxRef> writing_box;
  std::string words;         // the note when not blank, else the title
  std::string padded_words;  // the words lower-cased, ": , . ;" as blanks, single-spaced, padded
  bool all_rows_phrase = false;
  std::optional<core::json::Value> borrowed;  // the counting action found by the borrow rule
};

// ---- the question ------------------------------------------------------------
// The "actions" schema: the enums made from the tool's lists, columns,
// writing box and sources.
core::json::Value button_actions_schema(const WiringPass& pass, bool writing_box);
// The user message of the question for the button.
std::string button_actions_message(const WiringPass& pass, const core::WidgetNode& button, bool writing_box);
// Asks the question, runs the rule pass over the answer and keeps a button's
// paste-rows action when it has one.
boost::asio::awaitable<ButtonWork> propose_button_actions(WiringPass& pass, const core::WidgetNode& button);

// ---- rules over the title ------------------------------------------------------
void apply_button_rules(WiringPass& pass, const core::WidgetNode& button, ButtonWork& work);

// ---- service fit checks ----------------------------------------------------------
// Checks the first "use_service" action; a source that does not fit loses
// it and the person gets a note.
boost::asio::awaitable<void> check_service_fit(WiringPass& pass, const core::WidgetNode& button, ButtonWork& work);

// Asks sends_fits for the button and the sending source (`use` is added
// after the button's title); false on any failure.
boost::asio::awaitable<bool> sending_fits(WiringPass& pass, const core::WidgetNode& button, const OutsideSource& source,
                                          std::string_view use);
// "You asked for <what> to be fetched. ...", added once.
void add_no_source_note(WiringPass& pass, std::string_view what);

// ---- the button's own wiring -------------------------------------------------------
void reshape_button_actions(WiringPass& pass, const core::WidgetNode& button, ButtonWork& work);
void add_columns_for_actions(WiringPass& pass, ButtonWork& work);
// Sending actions a button runs over every row are checked again for that
// use and ask the person on each press.
boost::asio::awaitable<void> check_every_row_sends(WiringPass& pass, const core::WidgetNode& button, ButtonWork& work);
void finish_button(WiringPass& pass, std::size_t at, const core::WidgetNode& button, ButtonWork& work);
// "“<title>” goes on doing what it did: ...", for a button the person asked
// to change that could not be wired again; it answers the notes that asked
// for the button's look-up.
void note_button_goes_on(WiringPass& pass, std::string_view title);

// The button's words padded for phrase tests.
std::string padded_button_words(std::string_view words);

}  // namespace quorvel::builder
