// A second table over a list the tool keeps, added by a change.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "change_kit.hpp"
#include "quorvel/builder/changes/new_lists.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/decisions/row_filter.hpp"
#include "quorvel/builder/decisions/table_change.hpp"
#include "quorvel/builder/phrases/new_lists.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// Settings of the source table that belong to it alone, not to a view of
// its rows.
constexpr std::array<std::string_view, 7> kSourceOnlyProps = {"only",   "choose_by", "sort",  "row_buttons",
                                                              "locked", "pickable",  "rewire"};
// Words that ask for the view to show every row of the list, not only those
// of the source's link.
constexpr std::array<std::string_view, 8> kAllRowsWords = {" across all", " across every", " for all ",
                                                           " for every",  " all the ",     " everyone",
                                                           " whole list", " every one of"};
// Words that ask for the newest rows first.
constexpr std::array<std::string_view, 5> kLatestWords = {" last ", " latest", " most recent", " newest", " recent "};

// The first text of the props array `name`, when the array is not empty and
// begins with a text.
std::optional<std::string> first_text_of(const json::Value& props, const char* name) {
  if (!props.is_object()) return std::nullopt;
  const auto list = props.find(name);
  if (list == props.end() || !list->is_array() || list->empty() || !list->front().is_string()) return std::nullopt;
  return list->front().get<std::string>();
}

// The name, 3 bytes or more, stands in the text without its trailing "s".
bool named_in(std::string name, std::string_view lowered) {
  if (name.size() < 3) return false;
  while (name.ends_with('s')) name.pop_back();
  return lowered.find(name) != std::string_view::npos;
}

// The table whose rows the view shows: the first unfiltered table whose
// first column or title the text names, else the first unfiltered table.
const core::WidgetNode* source_table(std::span<const core::WidgetNode* const> candidates, std::string_view lowered) {
  for (const core::WidgetNode* table : candidates) {
    if (std::optional<std::string> column = first_text_of(table->props, "columns")) {
      if (named_in(kit::spaced(*column), lowered)) return table;
    }
    if (named_in(unicode::to_lower(table->title), lowered)) return table;
  }
  return candidates.front();
}

bool shows_column(const json::Value& props, std::string_view column) {
  return props.is_object() && kit::holds_text(props.value("columns", json::Value()), column);
}

bool text_is(const json::Value& object, const char* key, std::string_view text) {
  if (!object.is_object()) return false;
  const auto value = object.find(key);
  return value != object.end() && value->is_string() && value->get_ref<const std::string&>() == text;
}

struct Sort {
  std::string column;
  std::string order;  // the decision's text: "descending" or anything else
};

json::Value prop_or_null(const json::Value& props, const char* key) {
  if (!props.is_object()) return json::Value();
  const auto value = props.find(key);
  return value == props.end() ? json::Value() : *value;
}

}  // namespace

boost::asio::awaitable<bool> plan_new_view(ModelAccess& engine, std::string_view text, ToolBuildResult& result) {
  const std::string words(text);
  const std::string lowered = unicode::to_lower(words);
  const std::string padded = " " + lowered + " ";
  std::vector<core::WidgetNode>& parts = result.widgets;

  const PartRefs candidates = unfiltered_grid_refs(parts);
  if (candidates.empty()) co_return false;
  core::WidgetNode view = *source_table(candidates, lowered);

  std::size_t k = parts.size() + 2;
  while (std::any_of(parts.begin(), parts.end(),
                     [&](const core::WidgetNode& w) { return w.id == "w_grid_" + std::to_string(k); }))
    ++k;
  view.id = "w_grid_" + std::to_string(k);
  view.title = second_list_subject(words);
  view.title_locked = false;
  view.note.reset();
  if (view.props.is_object()) {
    for (const std::string_view key : kSourceOnlyProps) view.props.erase(std::string(key));
    if (contains_any_phrase(kAllRowsWords, padded)) view.props.erase("link");
  }

  const std::vector<core::WidgetNode> before = parts;
  auto rows = plan_row_filter(words, before, engine, view);
  const RowFilterOutcome outcome = co_await std::move(rows);
  std::optional<json::Value> filter;
  if (outcome.kind == RowFilterOutcome::Kind::Filter) filter = outcome.filter;

  auto classify = classify_table_change(engine, words, view);
  const TableChange change = co_await std::move(classify);
  std::optional<Sort> sort;
  if (change.kind == "order" && shows_column(view.props, change.column)) sort = Sort{change.column, change.order};

  const std::optional<std::string> first_date = first_text_of(view.props, "date_columns");
  if (first_date && contains_any_phrase(kLatestWords, padded)) {
    if (!sort) sort = Sort{*first_date, "descending"};
    if (!filter || (text_is(*filter, "column", *first_date) && text_is(*filter, "when", "past")))
      filter = json::Value::object({{"column", *first_date}, {"when", "filled"}, {"value", ""}});
  }
  if (!filter && !sort) co_return false;

  if (view.props.is_object()) {
    if (filter) view.props["only"] = std::move(*filter);
    if (sort)
      view.props["sort"] =
          json::Value::object({{"column", sort->column}, {"order", sort->order == "descending" ? "desc" : "asc"}});
  }
  trace_build_step("add_view", json::Value::object({{"list", view.binding_key},
                                                    {"only", prop_or_null(view.props, "only")},
                                                    {"sort", prop_or_null(view.props, "sort")},
                                                    {"title", view.title}}));
  parts.push_back(std::move(view));
  co_return true;
}

}  // namespace quorvel::builder
