// Cards and detail parts: bound to their list, and for a card the columns
// it shows at once and those it keeps back, with a typed-answer check or
// marks for right and wrong.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/phrases/lookup_words.hpp"
#include "quorvel/builder/recipes/card_fitting.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/wiring/wiring_prompts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "wiring/wiring_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Copied from the list's spec onto cards and detail parts alike. A key that the spec lacks leaves
// the part's own value in place.
constexpr std::array<const char*, 7> kCopiedKeys{"columns",      "number_columns", "money_columns", "date_columns",
                                                 "tick_columns", "photo_columns",  "worked_out"};
// A typed-answer check needs one of these and one of the right-or-wrong phrases below; typing
// alone could just mean filling in rows.
constexpr std::array<std::string_view, 16> kTypingPhrases{
    " i type ",   " he types ",        " she types ",       " they type ",     " type the ",      " type in the ",
    " types it",  " type it",          " typed answer",     " type my answer", " type an answer", " spell it",
    " spells it", " write the answer", " enter the answer", " enter my answer"};
constexpr std::array<std::string_view, 12> kCardRightOrWrongPhrases{
    " right",      " correct",     " wrong",        " check",        " mark",        " got it",
    " tell me if", " tells me if", " tells him if", " tells her if", " tell him if", " tell her if"};
constexpr std::array<std::string_view, 8> kLinePhrases{
    " one line at a time", " a line at a time", " line by line",           " one action at a time",
    " one step at a time", " step by step",     " one at a time as i say", " line at a time"};
// Words for finding the tick or number column that records a typed answer's result. The mark lists
// below are separate because they also take "knew" and "forgot".
constexpr std::array<std::string_view, 6> kCheckRightWords{"right", "correct", "known", "got", "learned", "learnt"};
constexpr std::array<std::string_view, 5> kCheckWrongWords{"wrong", "missed", "incorrect", "mistakes", "again"};
constexpr std::array<std::string_view, 7> kMarkRightWords{"right",   "correct", "known", "got",
                                                          "learned", "learnt",  "knew"};
constexpr std::array<std::string_view, 6> kMarkWrongWords{"wrong",    "missed", "incorrect",
                                                          "mistakes", "again",  "forgot"};
constexpr std::uint32_t kCardTokens = 90;

// Serves both as the allowed names in the schema and as the plain arrays written to the props and
// the trace.
json::Value column_enum(std::span<const std::string> columns) {
  json::Value names = json::Value::array();
  for (const std::string& column : columns) names.push_back(column);
  return names;
}

// Limits the answer to the list's own column names. The card must show one to three columns, while
// it may keep back none and at most three.
json::Value card_schema(std::span<const std::string> columns) {
  const json::Value names = column_enum(columns);
  return json::Value{
      {"type", "object"},
      {"properties",
       {{"in_turn", {{"type", "boolean"}}},
        {"reveal", {{"type", "array"}, {"maxItems", 3}, {"items", {{"type", "string"}, {"enum", names}}}}},
        {"show",
         {{"type", "array"}, {"minItems", 1}, {"maxItems", 3}, {"items", {{"type", "string"}, {"enum", names}}}}}}},
      {"required", json::Value::array({"in_turn", "reveal", "show"})},
      {"additionalProperties", false}};
}

// The request lower-cased with , . ' and ’ as blanks, padded.
std::string words_text(std::string_view request) {
  std::string text = core::unicode::to_lower(request);
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The curly apostrophe takes three bytes in UTF-8. Skipping two here and one in the loop step
    // turns the whole character into a single blank, so both ways of writing "don't" give "don t".
    // Near the end of the text compare simply looks at fewer bytes.
    if (text.compare(at, 3, "\u2019") == 0) {
      out += ' ';
      at += 2;
    } else {
      const char c = text[at];
      out += (c == ',' || c == '.' || c == '\'') ? ' ' : c;
    }
  }
  return " " + out + " ";
}

}  // namespace

// Binds any part it is given to the list, then for a card asks the model which columns to show and
// which to keep back. The answer is only a proposal: tick columns are filtered out, overlaps are
// removed, and a missing answer still gives a usable card.
boost::asio::awaitable<void> wire_card(WiringPass& pass, const PartAtHand& hand) {
  const ToolList& list = hand.list;
  {
    // The block ends this reference before the co_await; the part is looked up again by index
    // afterwards, so no reference into pass.parts is held across the wait.
    core::WidgetNode& part = pass.parts[hand.at];
    part.binding_key = list.key;
    if (!part.props.is_object()) part.props = json::Value::object();
    if (list.spec.is_object())
      for (const char* key : kCopiedKeys)
        if (const auto found = list.spec.find(key); found != list.spec.end()) part.props[key] = *found;
  }
  pass.pickable.push_back(list.key);
  if (hand.part.widget_type != "data.card") co_return;

  const std::vector<std::string> shown_before = collect_json_strings_flat(hand.part.props, "show");
  const std::vector<std::string> kept_before = collect_json_strings_flat(hand.part.props, "reveal");
  std::string now;
  // The present layout is told to the model only when an existing card already shows something, so
  // that a change can start from it.
  if (!pass.new_tool() && !shown_before.empty())
    now = "\nNOW the card shows: " + wiring_kit::joined(shown_before) +
          ". It keeps back: " + (kept_before.empty() ? std::string("nothing") : wiring_kit::joined(kept_before));
  const std::string message = user_wrote(pass.request, 400) + "\nCOLUMNS: " + wiring_kit::joined(list.columns) + now;
  const json::Value schema = card_schema(list.columns);
  auto asked = ask_wiring_question(pass.model, "card_columns", kCardColumnsPrompt, message, schema, kCardTokens);
  const std::optional<json::Value> answer = co_await std::move(asked);

  const std::vector<std::string> ticks = collect_json_strings_flat(list.spec, "tick_columns");
  std::vector<std::string> show;
  std::vector<std::string> reveal;
  bool in_turn = false;
  if (answer) {
    for (std::string& column : collect_json_strings_flat(*answer, "show"))
      if (!wiring_kit::listed(ticks, column)) show.push_back(std::move(column));
    if (const auto turn = answer->find("in_turn"); turn != answer->end() && turn->is_boolean())
      in_turn = turn->get<bool>();
  }
  // With no answer, or with only tick columns in it, the card falls back to the first column. This
  // relies on the list having at least one.
  if (show.empty()) show = {list.columns.front()};
  if (answer)
    for (std::string& column : collect_json_strings_flat(*answer, "reveal"))
      if (!wiring_kit::listed(show, column)) reveal.push_back(std::move(column));

  const std::string words = words_text(pass.request);
  if (pass.new_tool()) {
    auto [photo_show, photo_reveal] =
        photo_card_columns(words, show, reveal, collect_json_strings_flat(list.spec, "photo_columns"));
    show = std::move(photo_show);
    reveal = std::move(photo_reveal);
  }
  trace_build_step(
      "wire_card",
      json::Value{{"card", hand.part.title}, {"reveal", column_enum(reveal)}, {"show", column_enum(show)}});

  // The comparison includes the order of the columns, so the note appears only when both lists
  // came out exactly as they were.
  if (!pass.new_tool() && !shown_before.empty() && shown_before == show && kept_before == reveal)
    pass.notes.push_back("The card \u201c" + hand.part.title +
                         "\u201d was left as it is: Quorvel could not tell what to change about it from that. A card "
                         "shows some columns of the picked row and keeps others back until asked.");

  const std::vector<std::string> numbers = collect_json_strings_flat(list.spec, "number_columns");
  const bool asks_check =
      contains_any_phrase(kTypingPhrases, words) && contains_any_phrase(kCardRightOrWrongPhrases, words);
  json::Value& props = pass.parts[hand.at].props;
  if (asks_check && !reveal.empty()) {
    // The typed answer is checked against the first column kept back. Where no fitting column is
    // found, "right" or "wrong" is simply left out.
    json::Value check = {{"column", reveal.front()}};
    if (auto right = find_column_for_words(ticks, numbers, kCheckRightWords)) check["right"] = *right;
    if (auto wrong = find_column_for_words(ticks, numbers, kCheckWrongWords)) check["wrong"] = *wrong;
    props["check"] = std::move(check);
  } else if (pass.new_tool()) {
    // In a tool being changed, an earlier check stays when the request does not mention one.
    props.erase("check");
  }
  props["show"] = column_enum(show);
  // Taking turns needs at least two columns kept back, whatever the model answered.
  props["reveal_in_turn"] = reveal.size() >= 2 && in_turn;
  if (reveal.size() == 1 && contains_any_phrase(kLinePhrases, words)) props["line_by_line"] = true;
  // Marking by hand is for cards without a typed-answer check. It starts from an earlier mark, so
  // members that this request does not settle keep their values.
  if (!asks_check && !reveal.empty() && asks_to_mark_right_or_wrong(words)) {
    const auto earlier = props.find("mark");
    json::Value mark = earlier != props.end() && earlier->is_object() ? *earlier : json::Value::object();
    if (auto right = find_column_for_words(ticks, numbers, kMarkRightWords)) mark["right"] = *right;
    if (auto wrong = find_column_for_words(ticks, numbers, kMarkWrongWords)) mark["wrong"] = *wrong;
    if (asks_to_repeat_misses(words)) mark["again_after"] = 3;
    props["mark"] = std::move(mark);
  }
  props["reveal"] = column_enum(reveal);
}

}  // namespace quorvel::builder
