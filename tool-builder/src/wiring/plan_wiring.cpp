// A floor plan over one list: every row a piece with a width and a depth in
// one length unit, and the room's size when the request gives it.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/phrases/letter_lines.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/part_finders.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::array<std::string_view, 4> kWidthWords{"width", "wide", "across", "w"};
constexpr std::array<std::string_view, 6> kDepthWords{"depth", "deep", "length", "long", "d", "l"};
// A column turned into a number is taken out of these, so it does not count as two kinds at once.
constexpr std::array<const char*, 4> kOtherKinds{"tick_columns", "date_columns", "photo_columns", "money_columns"};

// Items that are not strings are passed over, so the typed read below never meets another type.
bool holds_string(const json::Value& array, std::string_view name) {
  return std::any_of(array.begin(), array.end(), [&](const json::Value& item) {
    return item.is_string() && item.get_ref<const std::string&>() == name;
  });
}

// Marks the described entry of the column as a number. Only an entry that is
// the whole name (bare, or with another kind's mark) changes, so
// "room_width" is left alone when "width" is marked.
std::string marked_as_number(std::string_view described, std::string_view name) {
  // Walks the entries split at ", " and rebuilds the text. With the name "width", "item, width
  // (tick)" becomes "item, width (number)".
  std::string out;
  std::size_t start = 0;
  // The test includes the end itself, so a text ending in ", " keeps its last, empty entry. An
  // empty text goes round once and comes back empty.
  while (start <= described.size()) {
    std::size_t end = described.find(", ", start);
    if (end == std::string_view::npos) end = described.size();
    std::string_view entry = described.substr(start, end - start);
    const bool whole = entry == name || (entry.starts_with(name) && entry.substr(name.size()).starts_with(" ("));
    // Testing start as well as out keeps the separator after an empty first entry, when out is
    // still empty.
    if (!out.empty() || start > 0) out += ", ";
    out += whole ? std::string(name) + " (number)" : std::string(entry);
    // Steps over the two characters of ", ". After the last entry this lands beyond the end and
    // stops the loop.
    start = end + 2;
  }
  return out;
}

void make_number_column(WiringPass& pass, const ToolList& list, const std::string& name,
                        std::span<const std::string> numbers) {
  for (core::WidgetNode& part : pass.parts) {
    if ((part.widget_type != "data.grid" && part.widget_type != "data.detail") || part.binding_key != list.key ||
        !part.props.is_object())
      continue;
    // A missing columns array is not created here, while number_columns below is.
    const auto columns = part.props.find("columns");
    if (columns != part.props.end() && columns->is_array() && !holds_string(*columns, name)) columns->push_back(name);
    // Indexing adds a null member when the key is missing, and the next line turns that into an
    // array. A value of another type is left alone.
    json::Value& number_columns = part.props["number_columns"];
    if (number_columns.is_null()) number_columns = json::Value::array();
    if (number_columns.is_array() && !holds_string(number_columns, name)) number_columns.push_back(name);
    for (const char* kind : kOtherKinds) {
      const auto found = part.props.find(kind);
      if (found == part.props.end() || !found->is_array()) continue;
      found->erase(std::remove_if(found->begin(), found->end(),
                                  [&](const json::Value& item) {
                                    return item.is_string() && item.get_ref<const std::string&>() == name;
                                  }),
                   found->end());
    }
  }
  ToolList* record = pass.list_with_key(list.key);
  if (record == nullptr) return;
  const bool has = std::find(record->columns.begin(), record->columns.end(), name) != record->columns.end();
  // Three cases: a column not yet a number gets its description re-marked, an absent one is added
  // with its mark, and one already a number keeps its text. Adding "width" to "item, colour" gives
  // "item, colour, width (number)".
  if (has && std::find(numbers.begin(), numbers.end(), name) == numbers.end()) {
    record->column_labels = marked_as_number(record->column_labels, name);
  } else if (!has) {
    record->columns.push_back(name);
    record->column_labels = record->column_labels + ", " + name + " (number)";
  }
  // Comes last, so it works from parts and a record that already hold the new column.
  set_spec_from_table(*record, pass.parts);
}

}  // namespace

void wire_plan(WiringPass& pass, const PartAtHand& hand) {
  const ToolList& list = hand.list;
  // Read once, before either column is changed, so both calls compare with the numbers the list
  // started with.
  const std::vector<std::string> numbers = collect_json_strings_flat(list.spec, "number_columns");
  const std::string width = find_later_column_by_words(list.columns, kWidthWords).value_or("width");
  const std::optional<std::string> depth_found = find_later_column_by_words(list.columns, kDepthWords);
  // One column cannot serve as both sides. If both searches return "size", the width is "size" and
  // the depth falls back to "depth".
  const std::string depth = depth_found && *depth_found != width ? *depth_found : std::string("depth");

  const std::optional<Dimensions> room = parse_dimensions(pass.request);
  // A room's own unit wins; only without a room is the request searched for a length unit.
  const std::optional<std::string> unit =
      room ? std::optional<std::string>(room->unit) : length_unit_in_text(std::nullopt, pass.request);

  make_number_column(pass, list, width, numbers);
  make_number_column(pass, list, depth, numbers);

  // Stays null in the trace when there is no room or its size cannot be put into words.
  json::Value space = nullptr;
  if (room)
    if (std::optional<std::string> text = format_width_by_depth(room->first, room->second, room->unit)) space = *text;
  trace_build_step("wire_plan", json::Value{{"depth", depth},
                                            {"list", list.key},
                                            {"plan", hand.part.title},
                                            {"space", std::move(space)},
                                            {"width", width}});

  core::WidgetNode& part = pass.parts[hand.at];
  part.binding_key = list.key;
  if (!part.props.is_object()) part.props = json::Value::object();
  part.props["width_column"] = width;
  part.props["depth_column"] = depth;
  // The unit from the request replaces what the part had. Without one, the part's own unit stays,
  // and metres are used only if it has none.
  if (unit)
    part.props["unit"] = *unit;
  else if (!part.props.contains("unit"))
    part.props["unit"] = "m";
  // The first measure is the width: a room read as 3 and 4 is stored with width 3 and depth 4.
  if (room) part.props["room"] = json::Value{{"depth", room->second}, {"width", room->first}};
  pass.pickable.push_back(list.key);
}

}  // namespace quorvel::builder
