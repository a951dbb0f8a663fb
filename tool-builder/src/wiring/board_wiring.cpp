// A board: its stages, the list column that holds each row's stage as a
// choice column, and no columns left that only repeat the stages.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "quorvel/builder/collections/column_filters.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/wiring/wiring_prompts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/ascii.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "wiring/wiring_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Columns of these kinds cannot hold the name of a stage, so wire_board neither offers them to the
// model nor takes them by their name.
constexpr std::array<const char*, 4> kExcludedKinds{"number_columns", "date_columns", "tick_columns", "photo_columns"};
constexpr std::array<std::string_view, 8> kStatusWords{"status", "stage",  "state",       "progress",
                                                       "step",   "column", "where_it_is", "up_to"};
constexpr std::array<std::string_view, 3> kPlainStages{"To do", "Doing", "Done"};
// The arrays in a part's props that can name list columns and must lose a dropped column together,
// or a part would still point at it.
constexpr std::array<const char*, 6> kColumnArrays{"columns",      "tick_columns", "number_columns",
                                                   "date_columns", "show",         "reveal"};
constexpr std::uint32_t kBoardTokens = 120;

// Cleans the model's stages and keeps their order, which becomes the order of the board's columns.
// Repeats are found without regard to ASCII case and the first spelling stays. Fewer than two
// left, as with "Done" and "done" or no answer at all, gives the three plain stages.
std::vector<std::string> stages_of(const std::optional<json::Value>& answer) {
  std::vector<std::string> stages;
  if (answer)
    for (const std::string& given : collect_json_strings_flat(*answer, "stages")) {
      std::string stage = library::clean_first_line(core::unicode::trim(given));
      if (stage.empty()) continue;
      const std::string lowered = core::ascii_lower(stage);
      if (std::any_of(stages.begin(), stages.end(), [&](const std::string& s) { return core::ascii_lower(s) == lowered; }))
        continue;
      stages.push_back(std::move(stage));
    }
  if (stages.size() < 2) stages.assign(kPlainStages.begin(), kPlainStages.end());
  return stages;
}

// Drops the columns that only repeat a stage, when two other columns stay.
void drop_stage_columns(WiringPass& pass, const ToolList& list, std::span<const std::string> stages,
                        const std::string& status) {
  std::vector<std::string> keys;
  // Column names are keys, so the stages are turned into keys before comparing: a stage "To do" is
  // matched as its snake key, not as the words shown.
  for (const std::string& stage : stages) keys.push_back(library::snake_key(stage));
  const std::vector<std::string> repeats = filter_by_column_matches_any_name(list.columns, status, list, keys);
  // All or nothing: with 5 columns and 3 repeats two stay and the repeats go; with 4 columns and 3
  // repeats only one would stay, so none is dropped.
  if (repeats.empty() || list.columns.size() < repeats.size() + 2) return;
  for (core::WidgetNode& part : pass.parts) {
    if (part.binding_key != list.key || !part.props.is_object()) continue;
    for (const char* key : kColumnArrays) {
      const auto found = part.props.find(key);
      if (found == part.props.end() || !found->is_array()) continue;
      found->erase(std::remove_if(found->begin(), found->end(),
                                  [&](const json::Value& item) {
                                    return item.is_string() &&
                                           wiring_kit::listed(repeats, item.get_ref<const std::string&>());
                                  }),
                   found->end());
    }
  }
  // The list's own record has to follow the parts. The labels are rebuilt from the remaining
  // columns, and the spec is set last because it is given pass.parts, which the loop above has
  // just changed.
  if (ToolList* record = pass.list_with_key(list.key)) {
    std::erase_if(record->columns, [&](const std::string& column) { return wiring_kit::listed(repeats, column); });
    record->column_labels = wiring_kit::joined(record->columns);
    set_spec_from_table(*record, pass.parts);
  }
}

}  // namespace

// Asks the model for stages and a status column, then writes the outcome into the board, the grids
// and the list. Both parameters are references that are read again after the co_await, so the
// caller must keep them alive until the coroutine has finished.
boost::asio::awaitable<void> wire_board(WiringPass& pass, const PartAtHand& hand) {
  const ToolList& list = hand.list;
  // A board in a new tool that already has at least two columns and a status column is left as it
  // is, without asking the model. In an existing tool the board is wired again.
  if (pass.new_tool() && hand.part.props.is_object()) {
    const auto columns = hand.part.props.find("columns");
    if (columns != hand.part.props.end() && columns->is_array() && columns->size() >= 2 &&
        hand.part.props.contains("status_column"))
      co_return;
  }
  std::vector<std::string> excluded;
  for (const char* kind : kExcludedKinds)
    for (std::string& name : collect_json_strings_flat(list.spec, kind)) excluded.push_back(std::move(name));
  json::Value candidates = json::Value::array();
  // Starts at 1, so the list's first column is not offered as the place for a stage.
  for (std::size_t at = 1; at < list.columns.size(); ++at)
    if (!wiring_kit::listed(excluded, list.columns[at])) candidates.push_back(list.columns[at]);
  // Lets the model say that no column fits, and keeps the enum from being empty when every column
  // was ruled out.
  candidates.push_back("none");

  // The enum limits the status column to real candidates. The answer is still checked below, since
  // it can be absent and its stages can shrink when cleaned.
  const json::Value schema = {
      {"type", "object"},
      {"properties",
       {{"stages",
         {{"type", "array"}, {"minItems", 2}, {"maxItems", 6}, {"items", {{"type", "string"}, {"maxLength", 28}}}}},
        {"status_column", {{"type", "string"}, {"enum", candidates}}}}},
      {"required", json::Value::array({"stages", "status_column"})},
      {"additionalProperties", false}};
  const std::string message = user_wrote(pass.request, 400) + "\nCOLUMNS: " + wiring_kit::joined(list.columns);
  auto asked = ask_wiring_question(pass.model, "board_stages", kBoardStagesPrompt, message, schema, kBoardTokens);
  const std::optional<json::Value> answer = co_await std::move(asked);

  const std::vector<std::string> stages = stages_of(answer);
  std::optional<std::string> status;
  // A column with a status word in its name wins over the model's choice, and the first such
  // column ends the loop.
  for (std::size_t at = 1; at < list.columns.size() && !status; ++at) {
    const std::string& column = list.columns[at];
    if (wiring_kit::listed(excluded, column)) continue;
    // Moving a card writes its stage here, so a status word must stand in
    // the name as words of its own: "steps" (a recipe's method) and
    // "real_estate_agent" hold something else.
    if (kit::holds_word_run(column, kStatusWords)) status = column;
  }
  // Used only when no name gave the column away. The choice counts only if it is text, is not
  // "none" and names a column of the list.
  if (!status && answer) {
    const auto chosen = answer->find("status_column");
    if (chosen != answer->end() && chosen->is_string() && chosen->get_ref<const std::string&>() != "none" &&
        wiring_kit::listed(list.columns, chosen->get_ref<const std::string&>()))
      status = chosen->get<std::string>();
  }
  // With no column found, a "status" column is used, and it is added further down if the list
  // lacks it.
  const std::string status_column = status.value_or("status");
  trace_build_step("wire_board", json::Value{{"board", hand.part.title},
                                             {"list", list.key},
                                             {"stages", kit::texts_array(stages)},
                                             {"status_column", status_column}});

  for (core::WidgetNode& part : pass.parts) {
    if (part.widget_type != "data.grid" || part.binding_key != list.key) continue;
    if (!part.props.is_object()) part.props = json::Value::object();
    // Indexing creates a null entry when the key is missing, which becomes an object here. Choices
    // for other columns stay, while those for the status column are replaced by the stages. A
    // value of some other kind is left alone.
    json::Value& choices = part.props["choice_columns"];
    if (choices.is_null()) choices = json::Value::object();
    if (choices.is_object()) choices[status_column] = kit::texts_array(stages);
  }
  if (pass.new_tool()) drop_stage_columns(pass, list, stages, status_column);

  // The changes below must land in the board held in pass.parts, so it is found there by its id.
  // If it is gone the wiring ends here, with the grid choices and any dropped columns already in
  // place.
  const std::optional<std::size_t> board_at = position_of_part_id(pass.parts, hand.part.id);
  if (!board_at) co_return;
  // A status column the list lacks has to appear in three places: the grids and detail parts bound
  // to the list, the record's columns, and its labels. Parts without a "columns" array are
  // skipped.
  if (!wiring_kit::listed(list.columns, status_column)) {
    for (core::WidgetNode& part : pass.parts) {
      if ((part.widget_type != "data.grid" && part.widget_type != "data.detail") || part.binding_key != list.key ||
          !part.props.is_object())
        continue;
      const auto columns = part.props.find("columns");
      if (columns == part.props.end() || !columns->is_array()) continue;
      const bool has = std::any_of(columns->begin(), columns->end(), [&](const json::Value& item) {
        return item.is_string() && item.get_ref<const std::string&>() == status_column;
      });
      // A part may already show the column even though the list did not have it, so this keeps it
      // from being added twice.
      if (!has) columns->push_back(status_column);
    }
    if (ToolList* record = pass.list_with_key(list.key)) {
      record->columns.push_back(status_column);
      record->column_labels += ", " + status_column;
    }
  }
  core::WidgetNode& board = pass.parts[*board_at];
  board.binding_key = list.key;
  if (!board.props.is_object()) board.props = json::Value::object();
  board.props["status_column"] = status_column;
  // On a board "columns" holds the stage names, not list columns as on a grid, so the list's
  // column changes above must not be applied to it.
  board.props["columns"] = kit::texts_array(stages);
  board.props.erase("fields");
  pass.pickable.push_back(list.key);
}

}  // namespace quorvel::builder
