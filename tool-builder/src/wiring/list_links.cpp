// Which lists hang off which: links kept in table parts, links found from
// column names, and the model's word on lists still untied.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel/builder/phrases/list_titles.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/wiring/wiring_prompts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "wiring/wiring_kit.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Strips every trailing "s", so "class" becomes "cla". That does no harm to comparisons as long as
// both sides go through it, as they do in column_names_list.
std::string_view singular(std::string_view name) {
  while (name.ends_with('s')) name.remove_suffix(1);
  return name;
}

// A spec that is not an object, a missing key or a member that is not an array all count as not
// listed, and items that are not strings are passed over.
bool in_spec_list(const json::Value& spec, std::string_view key, std::string_view name) {
  if (!spec.is_object()) return false;
  const auto found = spec.find(std::string(key));
  if (found == spec.end() || !found->is_array()) return false;
  return std::any_of(found->begin(), found->end(), [&](const json::Value& item) {
    return item.is_string() && item.get_ref<const std::string&>() == name;
  });
}

// Whether the column names the rows of a list whose first column is `first`.
bool column_names_list(std::string_view column, std::string_view first) {
  const std::string_view wanted = singular(first);
  if (singular(column) == wanted) return true;
  // Short names must match the whole column, because as a mere piece they would hit too often.
  // "job" is not found in "job_title", while "client" is found in "client_name".
  if (wanted.size() < 4) return false;
  std::size_t start = 0;
  while (start <= column.size()) {
    // Without a further "_" the piece runs to the end of the column; the next start then lies past
    // the size and ends the loop.
    const std::size_t end = std::min(column.find('_', start), column.size());
    if (singular(column.substr(start, end - start)) == wanted) return true;
    start = end + 1;
  }
  return false;
}

// Links are matched on the earlier list's first column, so a list that opens with a day is ruled
// out: a date column elsewhere would otherwise seem to name its rows.
bool can_be_linked_to(const ToolList& earlier) {
  if (earlier.columns.empty()) return false;
  const std::string& first = earlier.columns.front();
  if (first == "day" || first == "date" || first == "when") return false;
  return !in_spec_list(earlier.spec, "date_columns", first);
}

// Looks only at the list that hangs off another, not at the one it hangs from.
bool has_link(const WiringPass& pass, std::string_view key) {
  return std::any_of(pass.rows_of.begin(), pass.rows_of.end(),
                     [&](const RowsOfLink& link) { return link.list == key; });
}

// Where a column joins a list: after a leading date column, else first.
std::size_t joining_position(const json::Value& first, const json::Value& spec) {
  return first.is_string() && in_spec_list(spec, "date_columns", first.get_ref<const std::string&>()) ? 1 : 0;
}

// Puts the column into the list and into each grid bound to it, behind a leading date: "date,
// hours" becomes "date, client, hours", while "hours, note" becomes "client, hours, note". The
// labels only get it at their end.
void add_link_column(WiringPass& pass, const std::string& key, const std::string& column) {
  if (ToolList* list = pass.list_with_key(key)) {
    const std::size_t at =
        !list->columns.empty() && in_spec_list(list->spec, "date_columns", list->columns.front()) ? 1 : 0;
    list->columns.insert(list->columns.begin() + static_cast<std::ptrdiff_t>(std::min(at, list->columns.size())),
                         column);
    list->column_labels += ", " + column;
  }
  const ToolList* list = pass.list_with_key(key);
  for (core::WidgetNode& part : pass.parts) {
    if (part.widget_type != "data.grid" || part.binding_key != key || !part.props.is_object()) continue;
    const auto columns = part.props.find("columns");
    if (columns == part.props.end() || !columns->is_array()) continue;
    // The place is worked out anew from each grid's own first column, since a grid may order its
    // columns differently from the list.
    const std::size_t at = columns->empty() || list == nullptr ? 0 : joining_position(columns->front(), list->spec);
    columns->insert(columns->begin() + static_cast<std::ptrdiff_t>(at), column);
  }
}

}  // namespace

// Starts from nothing each time, so it has to run before wire_belongs and wire_letter, whose links
// and pickable lists it would otherwise wipe out. wire_belongs also relies on the links found here
// to pass over lists that are already tied.
void find_rows_of_links(WiringPass& pass) {
  pass.rows_of.clear();
  pass.own_links.clear();
  pass.pickable.clear();
  pass.set_aside.clear();

  // An existing tool keeps its links in its grids, so those of the kind "rows_of" are read back
  // before new ones are sought.
  if (!pass.new_tool()) {
    for (const core::WidgetNode& part : pass.parts) {
      if (part.widget_type != "data.grid" || !part.props.is_object()) continue;
      const auto link = part.props.find("link");
      if (link == part.props.end() || !link->is_object()) continue;
      const auto kind = link->find("kind");
      if (kind == link->end() || !kind->is_string() || kind->get_ref<const std::string&>() != "rows_of") continue;
      pass.rows_of.push_back(
          {part.binding_key, std::string(kit::text_of(*link, "from")), std::string(kit::text_of(*link, "from_column")),
           std::string(kit::text_of(*link, "by"))});
    }
  }

  // Each list is compared only with those before it, so a link found here points backwards and
  // these links cannot form a circle. The first list that fits is taken.
  for (std::size_t later = 1; later < pass.lists.size(); ++later) {
    const ToolList& list = pass.lists[later];
    if (!pass.wires(list.part_id)) continue;
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const ToolList& other = pass.lists[earlier];
      if (!can_be_linked_to(other)) continue;
      const auto by = std::find_if(list.columns.begin(), list.columns.end(), [&](const std::string& column) {
        return column_names_list(column, other.columns.front());
      });
      if (by == list.columns.end()) continue;
      // A list of two columns that starts with the matching one is not linked, and the search for
      // it ends here. "name, phone" after "name, age" stays untied, while "client, date, amount"
      // after "client, phone" is linked by "client".
      if (by == list.columns.begin() && list.columns.size() < 3) break;
      pass.rows_of.push_back({list.key, other.key, other.columns.front(), *by});
      pass.pickable.push_back(other.key);
      break;
    }
  }
}

// g++ 12 miscompiles some co_await shapes: every awaited task is a local.
boost::asio::awaitable<void> wire_belongs(WiringPass& pass) {
  // The columns to add are gathered as copies and put in after the loop, so the lists stay
  // unaltered while references into them are in use and questions are being asked.
  std::vector<std::pair<std::string, std::string>> pending;
  // The first list has nothing before it to belong to, so the questions start with the second.
  for (std::size_t at = 1; at < pass.lists.size(); ++at) {
    const ToolList& second = pass.lists[at];
    if (!pass.wires(second.part_id)) continue;
    if (has_link(pass, second.key)) continue;
    if (second.spec.is_object() && second.spec.contains("stands_alone")) continue;
    const ToolList& first = pass.first_list();
    // When the title and columns already show that the list stands whole, the model is not asked
    // and the list stays untied.
    const bool stands_whole = title_suits_draw_or_fixtures(second.title, second.columns);
    bool belongs = false;
    if (!stands_whole) {
      const std::string message = user_wrote(pass.request, 400) + "\nFIRST: " + first.title + " (" +
                                  wiring_kit::joined(first.columns) + ")\nSECOND: " + second.title + " (" +
                                  wiring_kit::joined(second.columns) + ")";
      const json::Value schema = {{"type", "object"},
                                  {"properties", {{"belongs", {{"type", "boolean"}}}}},
                                  {"required", json::Value::array({"belongs"})},
                                  {"additionalProperties", false}};
      auto asked =
          ask_wiring_question(pass.model, "second_list_belongs", kSecondListBelongsPrompt, message, schema, 30);
      const std::optional<json::Value> answer = co_await std::move(asked);
      // Only a plain true ties the lists; no answer, a missing member or one that is not a boolean
      // counts as no.
      if (answer) {
        const auto found = answer->find("belongs");
        belongs = found != answer->end() && found->is_boolean() && found->get<bool>();
      }
    }
    trace_build_step(
        "wire_belongs",
        json::Value{
            {"belongs", belongs}, {"first", first.title}, {"second", second.title}, {"stands_whole", stands_whole}});
    if (!belongs) continue;
    const std::string& column = first.columns.front();
    // A list that already has a column of exactly this name gets neither a link nor a second
    // column of that name.
    if (std::find(second.columns.begin(), second.columns.end(), column) != second.columns.end()) continue;
    // The link uses one name on both sides, because the column added below is called the same as
    // the first list's first column.
    pass.rows_of.push_back({second.key, first.key, column, column});
    pass.pickable.push_back(first.key);
    pending.emplace_back(second.key, column);
  }
  for (const auto& [key, column] : pending) add_link_column(pass, key, column);
}

}  // namespace quorvel::builder
