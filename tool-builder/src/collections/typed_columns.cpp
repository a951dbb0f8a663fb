/*
 * Collects typed column names, keys, titles and ids from props, parts and request records. Most
 * functions drain a stepping function or loop once over their input, and the typed-column steppers
 * share one nested walk, differing in the object and the key list they give it. The caller keeps
 * the NestedCursor between calls: outer picks the key list, inner the place within it. Texts are
 * returned as copies, while records_not_named returns pointers into its input.
 */
#include "quorvel/builder/collections/typed_columns.hpp"

#include "quorvel/builder/collections/json_collectors.hpp"
#include "quorvel/builder/collections/table_columns.hpp"
#include "quorvel/builder/words/column_roles.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/prepared_inputs.hpp"
#include "quorvel/library/key_text.hpp"
#include "collections/text_set.hpp"

namespace quorvel::builder {

namespace json = core::json;

std::optional<std::string> next_typed_column_of_part(const core::WidgetNode& part, NestedCursor& cursor) {
  return next_list_spec_string_under_key(part.props, kTypedColumnKeys, cursor);
}

std::optional<std::string> next_typed_column_of_list(const json::Value& spec, NestedCursor& cursor) {
  return next_list_spec_string_under_key(spec, kTypedColumnKeys, cursor);
}

std::optional<std::string> next_typed_column_of_object(const json::Value& object, Keys keys, NestedCursor& cursor) {
  return next_list_spec_string_under_key(object, keys, cursor);
}

std::optional<std::string> next_tick_photo_or_worked_out_key(const json::Value& object, const json::Value& worked_out,
                                                             NestedCursor& cursor) {
  // The two key lists first (outer 0 and 1), then the entries (outer 2).
  if (cursor.outer < kTickAndPhotoKeys.size()) {
    if (auto text = next_list_spec_string_under_key(object, kTickAndPhotoKeys, cursor)) return text;
    // Reached when the key lists are used up. The inner position must return to 0 or the first
    // entries would be skipped; later calls find outer at 2 and go straight to the entries.
    cursor = {kTickAndPhotoKeys.size(), 0};
  }
  const auto entries = json_array_elements(worked_out);
  while (cursor.inner < entries.size()) {
    // The cursor moves on before the type test, so an entry without a text key is passed over for
    // good.
    const json::Value& key = json_member(entries[cursor.inner++], "key");
    if (key.is_string()) return key.get<std::string>();
  }
  return std::nullopt;
}

std::vector<ColumnSpec> collect_columns_by_kind(Names names, Names number_columns, Names date_columns,
                                                Names tick_columns, Names photo_columns) {
  return columns_by_kind(names, number_columns, date_columns, tick_columns, photo_columns);
}

std::vector<std::string> snake_keys_of_names(std::span<const json::Value> columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (const json::Value& column : columns) {
    const json::Value& name = json_member(column, "name");
    // A column without a text name still adds an entry, made from an empty text, so result i
    // belongs to column i.
    out.push_back(library::snake_key(name.is_string() ? name.get_ref<const std::string&>() : std::string()));
  }
  return out;
}

std::vector<std::string> snake_keys_of_names(const json::Value& columns) {
  return snake_keys_of_names(json_array_elements(columns));
}

std::vector<std::string> props_list_texts(const json::Value& props, Keys keys) {
  std::vector<std::string> out;
  // Must be a fresh cursor, so that the walk begins at the first key; the loop then goes through
  // the lists under all the keys.
  NestedCursor cursor;
  while (auto text = next_typed_column_of_object(props, keys, cursor)) out.push_back(std::move(*text));
  return out;
}

std::vector<std::string> part_props_list_texts(const core::WidgetNode& part, Keys keys) {
  return props_list_texts(part.props, keys);
}

// Texts from the key lists come first, then the keys of the entries in their order. A text found
// in both places appears twice.
std::vector<std::string> texts_of_props_lists_and_keys(const json::Value& props, Keys keys,
                                                       const json::Value& entries) {
  std::vector<std::string> out = props_list_texts(props, keys);
  for (const json::Value& entry : json_array_elements(entries)) {
    const json::Value& key = json_member(entry, "key");
    if (key.is_string()) out.push_back(key.get<std::string>());
  }
  return out;
}

// Follows the order of the texts, not of the tool's widgets, and keeps repeats: a text given twice
// that matches an id is returned twice.
std::vector<std::string> ids_naming_tool_parts(Names texts, const core::AppBlueprint& tool) {
  // Views are enough here, because the tool outlives the set, which is local to this call.
  std::vector<std::string_view> ids;
  ids.reserve(tool.widgets.size());
  for (const core::WidgetNode& part : tool.widgets) ids.push_back(part.id);
  const detail::TextSet present(ids);
  std::vector<std::string> out;
  for (const std::string& text : texts)
    if (present.contains(text)) out.push_back(text);
  return out;
}

std::vector<std::string> first_figure_titles(std::span<const core::WidgetNode> parts, std::size_t limit) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // Stops at the limit or when the titles run out, whichever comes first, and fetches no title
  // beyond the limit.
  while (out.size() < limit) {
    auto title = next_figure_title_lowered(parts, pos);
    if (!title) break;
    out.push_back(std::move(*title));
  }
  return out;
}

// A grid without plain columns keeps its place with an empty list, and two grids with the same
// binding key give two pairs.
std::vector<std::pair<std::string, std::vector<std::string>>> grid_plain_columns(
    std::span<const core::WidgetNode> parts) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  Cursor cursor = 0;
  while (auto grid = next_table_plain_columns(parts, cursor)) out.push_back(std::move(*grid));
  return out;
}

// Leaves out every record with this key, not just the first. The pointers refer into lists, which
// must outlive the result.
std::vector<const CandidateList*> records_not_named(std::span<const CandidateList> lists, std::string_view key) {
  std::vector<const CandidateList*> out;
  for (const CandidateList& list : lists)
    if (list.key != key) out.push_back(&list);
  return out;
}

// A record that yields no entry is dropped, so positions in the result need not match those in
// records.
std::vector<WiringEntry> collect_entries_with_change_flag(std::span<const RequestEntry> records) {
  std::vector<WiringEntry> out;
  for (const RequestEntry& record : records)
    if (auto entry = entry_with_change_flag(record)) out.push_back(std::move(*entry));
  return out;
}

}  // namespace quorvel::builder
