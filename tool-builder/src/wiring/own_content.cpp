// Parts with content of their own beside a table: kept once for the tool,
// or once for each row (then linked to the table's picked row).

#include <array>

#include "quorvel/builder/wiring/button_prompts.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/library/library.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// A first filter by widget type; wire_own_content also wants the library's entry for the type to
// read "own" before it goes on.
constexpr std::array<std::string_view, 7> kOwnContentKinds{
    "input.tags", "input.text", "media.audio", "input.rating", "media.gallery", "input.markdown", "input.signature"};

}  // namespace

// Decides between one content for the tool and one for each row. It changes no prop on the part:
// the choice is left in pass.own_links under the part's id.
boost::asio::awaitable<void> wire_own_content(WiringPass& pass, const PartAtHand& hand) {
  if (!kit::listed(kOwnContentKinds, hand.part.widget_type)) co_return;
  const library::Part* entry = library::find_part(hand.part.widget_type);
  if (entry == nullptr || entry->reads != "own") co_return;

  bool each_row = false;
  // Only a true here settles the matter. False, a missing value or another type all lead to the
  // question below.
  const json::Value& per_row = json_member(hand.part.props, "per_row");
  if (per_row.is_boolean() && per_row.get<bool>()) {
    each_row = true;
  } else {
    std::string columns;
    for (const std::string& column : hand.list.columns) {
      if (!columns.empty()) columns += ", ";
      columns += column;
    }
    // The model sees the start of the request, the table with its columns, as in "Kids (name,
    // age)", and the part with what the library says about it.
    const std::string message = "The user wrote: " + clip_chars(pass.request, 400) + "\nThe table: " + hand.list.title +
                                " (" + columns + ")\nThe part: " + hand.part.title + ", " + entry->about;
    // The answer has to hold each_row as a boolean and nothing else.
    const json::Value schema = json::Value::object(
        {{"type", "object"},
         {"properties", json::Value::object({{"each_row", json::Value::object({{"type", "boolean"}})}})},
         {"required", json::Value::array({"each_row"})},
         {"additionalProperties", false}});
    auto asked = ask_wiring_question(pass.model, "own_or_each_row", kOwnOrEachRowPrompt, message, schema, 30);
    std::optional<json::Value> answer = co_await std::move(asked);
    // No answer, or one without a proper boolean, leaves each_row false, so the content is kept
    // once for the tool.
    if (answer) {
      const json::Value& given = json_member(*answer, "each_row");
      each_row = given.is_boolean() && given.get<bool>();
    }
  }
  trace_build_step(
      "wire_own", json::Value::object({{"part", hand.part.title}, {"each_row", each_row}, {"table", hand.list.title}}));
  if (!each_row) co_return;
  // add_detail looks for this same "per_row" link to tell that a picked row already has somewhere
  // to show.
  pass.own_links.emplace_back(hand.part.id, json::Value::object({{"kind", "per_row"}, {"list", hand.list.key}}));
  pass.pickable.push_back(hand.list.key);
}

}  // namespace quorvel::builder
