// A letter part's list, labels and ticked rows, and its wording: canned for
// a few titles, written by the model, or a plain default.

#include <algorithm>
#include <array>

#include "quorvel/builder/phrases/letter_lines.hpp"
#include "quorvel/builder/recipes/card_fitting.hpp"
#include "quorvel/builder/wiring/button_prompts.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "wiring/wiring_kit.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// These are looked up in lower-cased text padded with blanks, so a leading blank pins the start of
// a word. " label" also finds "labels", while " tags " needs the whole word.
constexpr std::array<std::string_view, 9> kLabelPhrases{" label",    " name tag", " name badge", " tags ", " tag for ",
                                                        " gift tag", " pen card", " place card", " badges"};
// A hit here only says that the rows are to be limited; which tick column limits them is worked
// out in wire_letter.
constexpr std::array<std::string_view, 7> kTickedRowsPhrases{" only those", " only the ticked", " only the ones",
                                                             " just those", " just the ticked", " print only",
                                                             " only print"};
// Consulted only when a letter that already has wording is being changed: without a hit the stored
// text is kept and the model is not asked. Cut-off stems such as " friendl" cover both "friendly"
// and "friendlier".
constexpr std::array<std::string_view, 34> kWordingPhrases{" print only",
                                                           " only those",
                                                           " as labels",
                                                           " sheet of labels",
                                                           " word",
                                                           " say",
                                                           " mention",
                                                           " friendl",
                                                           " formal",
                                                           " polite",
                                                           " shorter",
                                                           " longer",
                                                           " tone",
                                                           " add a line",
                                                           " add a sentence",
                                                           " paragraph",
                                                           " sign off",
                                                           " sign-off",
                                                           " greeting",
                                                           " dear ",
                                                           " thank",
                                                           " remind",
                                                           " ask them",
                                                           " tell them",
                                                           " include ",
                                                           " rewrite",
                                                           " change the letter",
                                                           " letter to say",
                                                           " start with",
                                                           " end with",
                                                           " firmer",
                                                           " warmer",
                                                           " simpler",
                                                           " plainer"};
// A letter with one of these titles takes its text from letter_field_lines instead of the model,
// unless stored wording is being changed.
constexpr std::array<std::string_view, 4> kFieldLineTitles{"Card", "Ticket", "Voucher", "Pay slip"};

struct Wording {
  std::string body;
  std::string subject;
  // Holds the name of a list column, not an address. When it is empty, wire_letter falls back to
  // email_column.
  std::optional<std::string> to;
};

// The first match in column order wins: with "name, work_email, email" the result is "work_email".
std::optional<std::string> email_column(std::span<const std::string> columns) {
  for (const std::string& column : columns)
    if (kit::contains(column, "email") || kit::contains(column, "e_mail")) return column;
  return std::nullopt;
}

// The recipient is limited to the list's own columns plus "none", so the model has a way to say
// that no column fits. wording_of still checks the answer against the columns.
json::Value wording_schema(std::span<const std::string> columns) {
  json::Value to = json::Value::array();
  for (const std::string& column : columns) to.push_back(column);
  to.push_back("none");
  return json::Value::object(
      {{"type", "object"},
       {"properties",
        json::Value::object({{"body", json::Value::object({{"type", "string"}, {"minLength", 20}, {"maxLength", 900}})},
                             {"subject", json::Value::object({{"type", "string"}, {"maxLength", 90}})},
                             {"to", json::Value::object({{"type", "string"}, {"enum", std::move(to)}})}})},
       {"required", json::Value::array({"body", "subject", "to"})},
       {"additionalProperties", false}});
}

// Gives nothing when there is no answer, or when the body is not a string or is blank, and the
// caller then keeps the old wording or writes the default. A missing subject is tolerated and
// stays empty.
std::optional<Wording> wording_of(const std::optional<json::Value>& answer, std::span<const std::string> columns) {
  if (!answer) return std::nullopt;
  const json::Value& body = json_member(*answer, "body");
  if (!body.is_string()) return std::nullopt;
  Wording wording;
  // Body and subject are both trimmed and then passed through the same placeholder fitting with
  // the list's columns.
  wording.body = fit_placeholders_to_columns(core::unicode::trim(body.get_ref<const std::string&>()), columns);
  const json::Value& subject = json_member(*answer, "subject");
  if (subject.is_string())
    wording.subject = fit_placeholders_to_columns(core::unicode::trim(subject.get_ref<const std::string&>()), columns);
  const std::string_view to = kit::text_of(*answer, "to");
  // "none" and names outside the list both leave the recipient empty rather than spoiling the
  // whole answer.
  if (to != "none" && kit::listed(columns, to)) wording.to = std::string(to);
  if (core::unicode::trim(body.get_ref<const std::string&>()).empty()) return std::nullopt;
  return wording;
}

}  // namespace

// Reads the wishes from the request and the part's note, settles the wording, and only then writes
// to the part. The wording comes from column placeholders for labels, from field lines or from the
// model; failing these, stored text is kept or a default is written.
boost::asio::awaitable<void> wire_letter(WiringPass& pass, const PartAtHand& hand) {
  const ToolList& list = hand.list;
  // Done ahead of the early returns, so the list is pickable even when the letter's wording stays
  // untouched.
  pass.pickable.push_back(list.key);
  const std::string_view stored = kit::text_of(hand.part.props, "template");
  const bool has_template = !core::unicode::trim(stored).empty();
  const bool changing = pass.changed.has_value();
  std::string request = core::unicode::to_lower(pass.request);
  // Punctuation becomes blanks so that phrases ending in a blank still match: "print name tags,
  // please" then contains " tags ".
  for (char& c : request)
    if (c == ',' || c == '.' || c == '\'') c = ' ';
  const std::string words = " " + request + " " + core::unicode::to_lower(hand.part.note.value_or("")) + " ";
  const bool labels = kit::contains_any(words, kLabelPhrases);
  std::vector<std::string> ticks;
  for (std::string_view tick : kit::texts_of(list.spec, "tick_columns")) ticks.emplace_back(tick);
  std::optional<std::string> ticked;
  // A tick column named in the words wins, and a sole tick column is taken without being named.
  // With several and none named, no column is chosen and the rows are not limited.
  if (kit::contains_any(words, kTickedRowsPhrases)) {
    if (auto named = find_column_word_in_text(ticks, words))
      ticked = std::string(*named);
    else if (ticks.size() == 1)
      ticked = ticks.front();
  }

  std::optional<Wording> wording;
  bool ask = true;
  // A letter with wording is left alone when nothing is being changed, though its binding and the
  // label and ticked settings are still written below.
  if (has_template && !changing) ask = false;
  // New labels need no model: up to four columns that are not ticks become one placeholder line
  // each. With columns "name, paid, street, town" and "paid" a tick column, the text is {name},
  // {street} and {town} on three lines. If only tick columns exist, no line results and the usual
  // path goes on.
  if (ask && labels && !has_template && !changing) {
    std::vector<std::string> lines;
    for (const std::string& column : list.columns)
      if (!kit::listed(ticks, column) && lines.size() < 4) lines.push_back("{" + column + "}");
    if (!lines.empty()) {
      wording = Wording{wiring_kit::joined(lines, "\n"), "", std::nullopt};
      ask = false;
    }
  }
  if (ask) {
    std::optional<std::string_view> note;
    if (hand.part.note) note = *hand.part.note;
    std::string user_text;
    if (non_blank_text(note))
      user_text = *clipped_text_with_note(note, pass.request);
    else
      user_text = clip_chars(pass.request, 400);
    // Filled only when there is stored wording and a change is under way; it decides both the
    // message to the model and whether the model is asked at all.
    const std::optional<std::string> to_reword =
        has_template && changing ? std::optional<std::string>(stored) : std::nullopt;
    // Looks at the clipped text that the model would get, not at the words used for labels and
    // ticks, so its punctuation is still in place.
    const bool asks_wording = kit::contains_any(" " + core::unicode::to_lower(user_text) + " ", kWordingPhrases);
    const std::string columns = wiring_kit::joined(list.columns, ", ");
    std::optional<std::string> message;
    // The change does not concern the wording, so only the binding and the two settings are
    // written, and the template, subject and recipient stay. If neither setting applies, the
    // person is told why the letter looks the same. The return here also skips the trace step.
    if (to_reword && !asks_wording) {
      core::WidgetNode& part = pass.parts[hand.at];
      part.binding_key = list.key;
      if (part.props.is_object()) {
        if (labels) part.props["labels"] = true;
        if (ticked) part.props["only_ticked"] = *ticked;
      }
      if (!labels && !ticked)
        pass.notes.push_back("The letter \u201c" + hand.part.title +
                             "\u201d keeps its wording: what you asked is not something a letter's wording can do. "
                             "You can change the wording yourself with its \u201cChange the wording\u201d button.");
      co_return;
    }
    if (to_reword) {
      // The stored letter goes along with the request, so the model can edit it in place instead
      // of writing a new one.
      message = "The user wrote: " + user_text + "\nCOLUMNS: " + columns +
                "\nThe letter NOW (change it only as asked, and keep the rest word for word):\n" + *to_reword;
    } else if (kit::listed(kFieldLineTitles, hand.part.title)) {
      wording = Wording{letter_field_lines(list.columns), "", std::nullopt};
    } else {
      message = "The user wrote: " + user_text + "\nCOLUMNS: " + columns;
    }
    if (message) {
      // The task holds the schema by reference until it is awaited.
      const json::Value schema = wording_schema(list.columns);
      auto asked = ask_wiring_question(pass.model, "letter_wording", kLetterWordingPrompt, *message, schema, 420);
      std::optional<json::Value> answer = co_await std::move(asked);
      // A failed or unusable answer leaves the wording empty, which the branch for missing wording
      // further down takes care of.
      wording = wording_of(answer, list.columns);
    }
  }

  trace_build_step("wire_letter",
                   json::Value::object({{"letter", hand.part.title},
                                        {"list", list.key},
                                        {"wording", wording ? json::Value(wording->body) : json::Value()},
                                        {"labels", labels},
                                        {"only_ticked", ticked ? json::Value(*ticked) : json::Value()}}));
  // The part is fetched by its index only now, so no reference into the parts is held across the
  // wait for the model.
  core::WidgetNode& part = pass.parts[hand.at];
  part.binding_key = list.key;
  if (!part.props.is_object()) part.props = json::Value::object();
  if (labels) part.props["labels"] = true;
  if (ticked) part.props["only_ticked"] = *ticked;
  // With stored text, the template, subject and recipient stay as they were. Otherwise a starter
  // letter is written that greets by the first column: for "name, email" it opens with "Dear
  // {name}," and goes to "email".
  if (!wording) {
    if (has_template) co_return;
    const std::string first = list.columns.empty() ? std::string() : list.columns.front();
    part.props["template"] = "Dear {" + first + "},\n\n[what you want to say]\n\nKind regards,\n[your name]";
    part.props["subject"] = "";
    if (auto email = email_column(list.columns)) part.props["to"] = *email;
    co_return;
  }
  part.props["template"] = wording->body;
  part.props["subject"] = wording->subject;
  // The column chosen with the wording comes first, then any email column, so an answer of "none"
  // still ends up with an email column if the list has one. Without either, the member is erased
  // so that a recipient from earlier wording does not linger.
  if (auto to = wording->to ? wording->to : email_column(list.columns))
    part.props["to"] = *to;
  else
    part.props.erase("to");
}

}  // namespace quorvel::builder
