// Photo columns that are really sounds (a voice note, a clip) leave their
// table, and one recordings part keeps a recording for each row instead.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/builder/collections/recording_columns.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/library/widgets.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Finds photo columns that hold recordings, takes them out of everything bound to the same list,
// and adds one media.audio part after the first table changed. add_recordings goes through the
// tables and lets strings_left rule out those that would become too narrow before take_out_names
// edits anything. The columns leave their tables even when an audio part already exists; only the
// adding of a new part is skipped then.
bool listed(std::span<const std::string> names, const json::Value& item) {
  return item.is_string() && kit::listed(names, item.get_ref<const std::string&>());
}

// Counts the columns that would remain. With "voice note" taken out, "name, date, voice note"
// leaves 2 and passes, while "name, voice note" leaves 1 and is kept whole. A missing columns
// array counts as 0, so that table is skipped too.
std::size_t strings_left(const json::Value& props, std::span<const std::string> names) {
  const auto columns = props.find("columns");
  if (columns == props.end() || !columns->is_array()) return 0;
  return static_cast<std::size_t>(std::count_if(columns->begin(), columns->end(), [&](const json::Value& item) {
    return item.is_string() && !listed(names, item);
  }));
}

// Works by list key, not by table, so other parts bound to the same list do not go on naming a
// column that is gone.
void take_out_names(WiringPass& pass, const std::string& key, std::span<const std::string> names) {
  for (core::WidgetNode& part : pass.parts) {
    if (part.binding_key != key || !part.props.is_object()) continue;
    for (const char* member : {"columns", "photo_columns", "show", "reveal"}) {
      const auto found = part.props.find(member);
      if (found == part.props.end() || !found->is_array()) continue;
      found->erase(
          std::remove_if(found->begin(), found->end(), [&](const json::Value& item) { return listed(names, item); }),
          found->end());
    }
  }
  for (ToolList& list : pass.lists) {
    if (list.key != key) continue;
    std::erase_if(list.columns, [&](const std::string& column) {
      return std::find(names.begin(), names.end(), column) != names.end();
    });
    // The description is rebuilt from the names that remain, so it always agrees with the columns.
    std::string described;
    for (const std::string& column : list.columns) described += (described.empty() ? "" : ", ") + column;
    list.column_labels = std::move(described);
  }
}

}  // namespace

void add_recordings(WiringPass& pass) {
  std::optional<std::size_t> first_table;
  for (std::size_t at = 0; at < pass.parts.size(); ++at) {
    const core::WidgetNode& table = pass.parts[at];
    if (table.widget_type != "data.grid" || !table.props.is_object()) continue;
    const auto photos = table.props.find("photo_columns");
    if (photos == table.props.end() || !photos->is_array()) continue;
    // A copy of the items, because the photo_columns array itself is about to be edited.
    const std::vector<json::Value> items(photos->begin(), photos->end());
    const std::vector<std::string> names = recording_column_names(items);
    if (names.empty()) continue;
    // A list keeps at least two columns: a table that would be left with
    // fewer keeps its recording columns as they are.
    if (strings_left(table.props, names) < 2) continue;
    const std::string key = table.binding_key;
    take_out_names(pass, key, names);
    // An index is enough, since taking out names removes no parts. Later tables are still cleared
    // but do not move it.
    if (!first_table) first_table = at;
  }
  if (!first_table) return;
  const bool has_audio = std::any_of(pass.parts.begin(), pass.parts.end(),
                                     [](const core::WidgetNode& part) { return part.widget_type == "media.audio"; });
  if (has_audio) return;

  const core::WidgetNode& table = pass.parts[*first_table];
  std::string id = unused_part_id("audio", pass.parts);
  core::WidgetNode part = new_part_like(table, id, "media.audio", "Recordings", "recordings_" + id, 6, 2);
  part.props["per_row"] = true;
  // The title is read before the new part goes in, because inserting into the vector can leave the
  // table reference dangling.
  trace_build_step("recordings_part_added", json::Value{{"for", table.title}});
  place_new_part(pass.parts, *first_table + 1, std::move(part));
}

}  // namespace quorvel::builder
