// A box to paste into and a button that has the model pull the rows out of
// it into the first list, when one pasted text holds many rows.

#include <algorithm>
#include <string>

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/note_droppers.hpp"
#include "quorvel/builder/phrases/lookup_words.hpp"
#include "quorvel/builder/phrases/pull_out.hpp"
#include "quorvel/builder/phrases/wiring_words.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/wiring/wiring_prompts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/widgets.hpp"
#include "wiring/wiring_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::string_view kPlaceholder = "Paste the text here.";

// The first text box whose link keeps its content for each row.
std::optional<std::size_t> position_of_per_row_text_box(std::span<const core::WidgetNode> parts) {
  // The link must be an object whose kind is the text "per_row"; a box without such a link is left
  // alone, and a new box is then made.
  for (std::size_t at = 0; at < parts.size(); ++at) {
    const core::WidgetNode& part = parts[at];
    if (part.widget_type != "input.text" && part.widget_type != "input.markdown") continue;
    if (!part.props.is_object()) continue;
    const auto link = part.props.find("link");
    if (link == part.props.end() || !link->is_object()) continue;
    const auto kind = link->find("kind");
    if (kind != link->end() && kind->is_string() && kind->get_ref<const std::string&>() == "per_row") return at;
  }
  return std::nullopt;
}

// The settled mark is what is_settled looks for in the part loop, so a part marked here is skipped
// there.
void settle_with(core::WidgetNode& part) {
  if (!part.props.is_object()) part.props = json::Value::object();
  part.props["settled"] = true;
}

// Puts the box, the button and the first list in working order together: the button's action names
// the box by its key and the list by its own, so the box has to be chosen or made before the
// action is built.
void wire_paste_rows(WiringPass& pass) {
  const ToolList list = pass.first_list();
  const std::vector<std::string> ticks = collect_json_strings_flat(list.spec, "tick_columns");
  const std::vector<std::string> photos = collect_json_strings_flat(list.spec, "photo_columns");
  const std::vector<std::string> worked = collect_worked_out_keys(std::span(&list, 1));
  // Only columns that text can fill: ticks, photos and worked-out values are left out. A list of
  // name, paid (tick), photo and total (worked out) leaves just "name" for the model.
  std::vector<std::string> fields;
  for (const std::string& column : list.columns)
    if (!wiring_kit::listed(ticks, column) && !wiring_kit::listed(photos, column) &&
        !wiring_kit::listed(worked, column))
      fields.push_back(column);
  std::optional<std::size_t> list_at = position_of_part_id(pass.parts, list.part_id);
  // Nothing has been changed by this point, so leaving here keeps the tool as it was.
  if (!list_at || fields.empty()) return;

  std::string box_key;
  // A box that is already there is turned into a markdown box and keeps its binding key, which
  // becomes the action's from_box.
  if (const std::optional<std::size_t> box = position_of_per_row_text_box(pass.parts)) {
    core::WidgetNode& part = pass.parts[*box];
    part.widget_type = "input.markdown";
    settle_with(part);
    part.props["placeholder"] = kPlaceholder;
    box_key = part.binding_key;
  } else {
    // This reference points into pass.parts, so it must not be used after the insert below, which
    // may move every part.
    const core::WidgetNode& like = pass.parts[*list_at];
    std::string id = unused_part_id("markdown", pass.parts);
    // The key is built from the id before the id is moved into the new part.
    box_key = "pasted_text_" + id;
    core::WidgetNode part = new_part_like(like, std::move(id), "input.markdown", "Paste here", box_key, 12, 2);
    settle_with(part);
    part.props["placeholder"] = kPlaceholder;
    // Goes in just before the list and pushes it one place on, so list_at no longer points at the
    // list afterwards.
    pass.parts.insert(pass.parts.begin() + static_cast<std::ptrdiff_t>(*list_at), std::move(part));
  }

  json::Value field_array = json::Value::array();
  for (const std::string& field : fields) field_array.push_back(field);
  // from_box ties the button to the box above, and the words on what to pull out are cut short.
  json::Value action = {{"do", "ask_model"},
                        {"job", "rows"},
                        {"list", list.key},
                        {"from_box", box_key},
                        {"fields", std::move(field_array)},
                        {"with", clip_chars(what_to_pull_out(pass.phrase_text, list.title), 90)}};
  const std::optional<std::vector<std::string>> labels = labels_after_sort_phrase(pass.request);
  const std::optional<std::string_view> grouping = find_grouping_column(fields);
  // Kinds need both halves: the labels the request sorts into and a column among the fields to
  // hold them. With only one of the two the rows are pulled out without sorting.
  if (labels && grouping) {
    json::Value options = json::Value::array();
    for (const std::string& label : *labels) options.push_back(label);
    action["kinds"] = json::Value{{"column", std::string(*grouping)}, {"options", std::move(options)}};
  }
  trace_build_step("wire_paste_rows", json::Value{{"action", action}});

  // A fill button that is already there is used again, but its actions are replaced as a whole,
  // not added to.
  if (const std::optional<std::size_t> button = position_of_fill_button(pass.parts)) {
    core::WidgetNode& part = pass.parts[*button];
    part.binding_key = list.key;
    settle_with(part);
    part.props["actions"] = json::Value::array({std::move(action)});
  } else {
    // The list is looked up afresh because a new box may have moved it. With the list first at 3,
    // the box takes 3 and the list 4; the button then takes 4 and the list 5, which leaves them in
    // the order box, button, list.
    const std::size_t at = position_of_part_id(pass.parts, list.part_id).value_or(0);
    const core::WidgetNode& like = pass.parts[at];
    core::WidgetNode part =
        new_part_like(like, unused_part_id("press", pass.parts), "action.press",
                      "Fill " + core::unicode::to_lower(list.title) + " from what is pasted", list.key, 12, 1);
    settle_with(part);
    part.props["actions"] = json::Value::array({std::move(action)});
    pass.parts.insert(pass.parts.begin() + static_cast<std::ptrdiff_t>(at), std::move(part));
  }
  drop_writing_notes(pass.notes);
  // Laid out last, when both the box and the button have their places.
  lay_out_page_grid(pass.parts);
}

}  // namespace

// g++ 12 miscompiles some co_await shapes: every awaited task is a local.
boost::asio::awaitable<void> add_paste_rows(WiringPass& pass) {
  // The tests that need no model come first, so the question is asked only when the words speak of
  // pasting and no action works with rows yet.
  if (!asks_to_paste_lines(pass.phrase_text) || any_action_uses_rows(pass.parts)) co_return;
  const json::Value schema = {{"type", "object"},
                              {"properties", {{"many", {{"type", "boolean"}}}}},
                              {"required", json::Value::array({"many"})},
                              {"additionalProperties", false}};
  const std::string message = user_wrote(pass.request, 500);
  auto asked = ask_wiring_question(pass.model, "paste_splits", kPasteSplitsPrompt, message, schema, 20);
  const std::optional<json::Value> answer = co_await std::move(asked);
  // Stays false without an answer or with one that isn't a boolean, and then no part is changed.
  bool many = false;
  if (answer)
    if (const auto found = answer->find("many"); found != answer->end() && found->is_boolean())
      many = found->get<bool>();
  trace_build_step("paste_splits", json::Value{{"many", many}});
  if (many) wire_paste_rows(pass);
}

}  // namespace quorvel::builder
