// New input folded into a mini app's data by the local model, one piece of
// the input at a time: the rows it adds and the top-level values it sets.

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chunk_asks.hpp"
#include "quorvel/builder/collections/json_texts.hpp"
#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/update_notes.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/synthesizer/app_synthesizer.hpp"
#include "quorvel/synthesizer/page_extraction.hpp"

namespace quorvel::synthesizer {

namespace json = core::json;

namespace {

// The lists that take new rows, in the order they are looked at.
constexpr std::array<const char*, 3> kRowLists = {"items", "activities", "expenses"};
// The lists whose first row the model is shown, in the order looked for.
constexpr std::array<const char*, 3> kSampleLists = {"items", "expenses", "activities"};

inline constexpr std::string_view kNothingFoldedText = "the model folded none of the new input into the app's data";

json::Value working_state(const json::Value& current) {
  if (current.is_object()) return current;
  json::Value state = json::Value::object();
  state["items"] = json::Value::array();
  state["sections"] = json::Value::array();
  state["summary"] = json::Value::object();
  return state;
}

// The model is shown a row of the list new rows go into, when the tool
// shows one.
std::string state_sample_text(const json::Value& state, const core::RowPlace& place) {
  json::Value sample = json::Value::object();
  json::Value keys = json::Value::array();
  for (std::string& key : builder::object_keys_copied(state)) keys.push_back(std::move(key));
  sample["existing_keys"] = std::move(keys);
  sample["sample_existing_item"] = nullptr;
  const auto shown = place.list.empty() ? state.end() : state.find(place.list);
  if (shown != state.end() && shown->is_array() && !shown->empty()) {
    sample["sample_existing_item"] = shown->front();
  } else {
    for (const char* key : kSampleLists) {
      const auto list = state.find(key);
      if (list == state.end()) continue;
      if (list->is_array() && !list->empty()) sample["sample_existing_item"] = list->front();
      break;
    }
  }
  const auto summary = state.find("summary");
  sample["summary"] = summary == state.end() ? json::Value() : *summary;
  return json::to_text(sample, json::Style::Pretty).value_or("");
}

// The person's day, as the rule twin and the page date a row.
std::string local_date_today() {
  return core::written::iso_text(core::written::today());
}

// Appends the rows to every row list the state holds. Data without any row
// list (an empty object, say) gets the first of them that is absent, so the
// rows are kept; false only when every such key holds something else.
bool keep_rows(json::Value& state, const std::vector<json::Value>& rows) {
  bool kept = false;
  for (const char* key : kRowLists) {
    const auto list = state.find(key);
    if (list == state.end() || !list->is_array()) continue;
    for (const json::Value& row : rows) list->push_back(row);
    kept = true;
  }
  if (kept) return true;
  for (const char* key : kRowLists) {
    if (state.contains(key)) continue;
    state[key] = json::Value(rows);
    return true;
  }
  return false;
}

// The rows into the place's list only, under its own names, at its end.
void keep_rows_in(json::Value& state, const core::RowPlace& place, const std::vector<json::Value>& rows) {
  const core::RowNames names = core::row_names(place, state);
  json::Value& list = state[place.list];
  if (!list.is_array()) list = json::Value::array();
  for (const json::Value& row : rows) {
    const auto words = row.is_object() ? row.find("notes") : row.end();
    const std::string text = words != row.end() && words->is_string() ? words->get<std::string>() : std::string();
    list.push_back(core::fit_row(row, names, text));
  }
}

// Whether the value is a list or holds one somewhere inside: rows, which
// a value the model sets must never take the place of.
bool holds_list(const json::Value& value) {
  if (value.is_array()) return true;
  if (!value.is_object()) return false;
  for (const json::Value& member : value)
    if (holds_list(member)) return true;
  return false;
}

// Sets the model's top-level values, each in place of what is there, but
// never in place of a list (rows a person typed or added), a value that
// holds one, or a key a part of the tool reads as a list: those stay as
// they are, and the person is told. The notes the update answers are the
// program's own words, so the model sets none of them.
void set_summary_values(json::Value& state, const json::Value& updates, const core::RowPlace& place) {
  for (const auto& [key, value] : updates.items()) {
    if (key == core::kUpdateNotesMember) continue;
    const auto there = state.find(key);
    if (there != state.end() && json::json_equal(*there, value)) continue;
    const bool rows = there != state.end() && holds_list(*there);
    const bool shown = std::find(place.lists.begin(), place.lists.end(), key) != place.lists.end();
    if (!rows && !shown) {
      state[key] = value;
      continue;
    }
    const std::string name = "\u201c" + core::unicode::clip_input(key) + "\u201d";
    std::string note = rows ? "Quorvel kept " + name +
                                  " as it was: the model's answer would have put another value in place of its list."
                            : "Quorvel left " + name +
                                  " as it was: the model's answer would have put a value where the tool shows a list.";
    // Said once, however many pieces of the input the model answered so.
    const auto notes = state.find(std::string(core::kUpdateNotesMember));
    if (notes != state.end() && notes->is_array() &&
        std::any_of(notes->begin(), notes->end(), [&note](const json::Value& said) {
          return said.is_string() && said.get_ref<const std::string&>() == note;
        }))
      continue;
    core::add_update_note(state, std::move(note));
  }
}

// Folds one answer into the state; false when it is no object, or its rows
// found no list to go into.
bool fold_reply(json::Value& state, const json::Value& reply, const core::RowPlace& place) {
  if (!reply.is_object()) return false;
  bool folded = true;
  if (const auto new_items = reply.find("new_items"); new_items != reply.end()) {
    const std::vector<json::Value> rows = builder::rows_from_new_items(*new_items, local_date_today());
    if (!rows.empty() && !place.list.empty()) {
      keep_rows_in(state, place, rows);
    } else if (!rows.empty()) {
      folded = keep_rows(state, rows);
    }
  }
  if (const auto updates = reply.find("summary_updates"); updates != reply.end() && updates->is_object())
    set_summary_values(state, *updates, place);
  return folded;
}

}  // namespace

boost::asio::awaitable<core::Result<json::Value>> update_app_state(ModelChat& model,
                                                                   std::string_view new_text,
                                                                   const json::Value& current,
                                                                   const core::RowPlace& place) {
  json::Value state = working_state(current);
  const std::string sample = state_sample_text(state, place);
  const std::vector<std::string> chunks = chunk_text(new_text, kSynthesisChunkBytes);
  if (chunks.empty()) co_return state;

  bool any_folded = false;
  // The lines of the input whose rows and values no answer gave.
  std::size_t unread_lines = 0;
  const std::string count = std::to_string(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string phase = "worker:update_" + n;
    const std::string label = "Updating application state via LLM (" + n + "/" + count + ")";
    const std::string lead =
        "Existing State Structure Sample:\n" + sample + "\n\nNew Input (" + n + "/" + count + "):\n";
    // Read again for every piece: the server may have moved meanwhile.
    const std::string base_url = model.base_url();
    const ChunkAsk ask{phase, label, kStateUpdatePrompt, lead, 3072, 0.1f};
    auto call = ask_for_chunk(model, base_url, ask, chunks[i]);
    const std::vector<PieceAnswer> answers = co_await std::move(call);
    for (const PieceAnswer& asked : answers) {
      std::optional<json::Value> reply;
      if (asked.answer) reply = parse_reply_json(*asked.answer);
      if (reply && fold_reply(state, *reply, place)) {
        any_folded = true;
      } else {
        unread_lines += builder::collect_nonblank_lines_all(asked.piece).size();
      }
    }
  }
  if (!any_folded) co_return std::unexpected(core::CoreError::inference(std::string(kNothingFoldedText)));
  // Part of the input was kept: the rest is said, never dropped in silence.
  if (unread_lines > 0) core::add_update_note(state, unread_lines_note(unread_lines, "the new input"));
  co_return state;
}

}  // namespace quorvel::synthesizer
