// The pages of a new tool of several pages: the names from the outline, one
// "page_needs" answer per page with its needs and its table, a naming column
// on later pages, and the pages whose table only repeats another's left out.

#include <algorithm>
#include <utility>

#include "build_kit.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/new_tools/build_prompts.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/builder/phrases/list_columns.hpp"
#include "quorvel/builder/phrases/new_lists.hpp"
#include "quorvel/builder/phrases/picked_things.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

constexpr std::uint32_t kPageNeedsTokens = 500;
constexpr std::size_t kMostPages = 5;
// The same number as "maxItems" for the needs in page_needs_schema. It is applied again when the
// answer is read, so the two should change together.
constexpr std::size_t kMostPageNeeds = 6;
// Keys that name what a row is on their own.
constexpr std::array<std::string_view, 5> kRowNameKeys{"who", "title", "name", "item", "what"};

// "columns" has no lower limit, so a page without a table can answer with an empty list, while
// "needs" must have at least one entry. Both members are required, and others are not allowed.
json::Value page_needs_schema() {
  return json::Value{
      {"additionalProperties", false},
      {"properties",
       {{"columns", {{"items", outline_column_schema()}, {"maxItems", 10}, {"type", "array"}}},
        {"needs", {{"items", {{"type", "string"}}}, {"maxItems", 6}, {"minItems", 1}, {"type", "array"}}}}},
      {"required", json::Value::array({"columns", "needs"})},
      {"type", "object"}};
}

// Takes off each closing s, not just one: "clients" gives "client", but "boss" gives "bo". That
// does for comparing as long as both sides are cut the same way. A word of nothing but s comes
// back empty.
std::string without_trailing_s(std::string_view word) {
  while (word.ends_with('s')) word.remove_suffix(1);
  return std::string(word);
}

// The outline's pages come first. The lists named in the needs are used only when that gives no
// name at all and build.ask_needs is set; the two sources are never mixed.
std::vector<std::string> page_names_of(const ToolBuildState& build) {
  std::vector<std::string> names;
  if (const json::Value* pages = build_kit::array_member(build.outline, "pages")) {
    for (const json::Value& entry : *pages) {
      // An entry that is not text becomes an empty name and is skipped like a blank one.
      const std::string name = entry.is_string() ? library::clean_first_line(entry.get<std::string>()) : "";
      if (name.empty()) continue;
      // Names that differ only in ASCII case are one page, and the first spelling stays: "Tasks"
      // and then "tasks" gives "Tasks".
      const bool repeated = std::any_of(names.begin(), names.end(), [&](const std::string& taken) {
        return kit::ascii_case_equal(taken, name);
      });
      if (!repeated) names.push_back(name);
    }
  }
  if (names.empty() && build.ask_needs) names = list_items_from_phrase(kit::owned_texts_of(build.outline, "needs"));
  // Cut after the repeats are gone, so that a repeated name does not use up one of the five
  // places.
  if (names.size() > kMostPages) names.resize(kMostPages);
  return names;
}

// A later page's table gets a column naming its rows in front, or has that
// column moved to the front.
void name_rows(std::string_view title, std::vector<json::Value>& columns) {
  const std::string word = page_singular_word(title);
  // The position of a key is used further down as the position of its column, so the keys have to
  // line up with the columns.
  const std::vector<std::string> keys = snake_keys_of_named_objects(json::Value(columns));
  const bool has_date = std::any_of(columns.begin(), columns.end(), [](const json::Value& column) {
    return kit::text_of(column, "holds") == "date";
  });
  bool has_naming = false;
  for (const std::string& key : keys) {
    if (std::find(kRowNameKeys.begin(), kRowNameKeys.end(), key) != kRowNameKeys.end()) has_naming = true;
    std::size_t start = 0;
    // Compares each piece between underscores with the page's word, so "client_name" names the
    // rows of the page "Clients" through its piece "client". For a key without a match such as
    // "due_day", the pieces end at 3 and 7; start then becomes 8, past the size of 7, and the loop
    // ends.
    while (start <= key.size() && !has_naming) {
      const std::size_t end = std::min(key.find('_', start), key.size());
      if (without_trailing_s(std::string_view(key).substr(start, end - start)) == word) has_naming = true;
      start = end + 1;
    }
  }
  // A word under three characters is too short to name a column: "TVs" gives "tv", and that table
  // is left as it is.
  const bool long_word = core::unicode::char_count(word) >= 3;
  // The new column goes only into a table that has two columns or more, no date and nothing that
  // names its rows yet. A table with a date column is not changed by this function at all.
  if (columns.size() >= 2 && !has_date && !has_naming && long_word) {
    columns.insert(columns.begin(), json::Value{{"holds", "text"}, {"name", word}});
    trace_build_step("naming_column_added", json::Value{{"column", word}, {"page", std::string(title)}});
    return;
  }
  if (!long_word || has_date) return;
  // Here the whole key must match, not a piece of it: on the page "Clients" a column "client" is
  // moved to the front, while "client_name" stays where it is. The first match settles it.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (without_trailing_s(keys[i]) != word) continue;
    if (i == 0) return;
    // Only a text column, or one that does not say what it holds, is moved. A number or money
    // column that shares the page's word keeps its place.
    const json::Value& holds = json_member(columns[i], "holds");
    if (!holds.is_string() || holds.get_ref<const std::string&>() == "text") {
      // The column is taken out before the erase, which shifts the ones behind it. The reference
      // to what it holds must not be used from here on.
      json::Value moved = std::move(columns[i]);
      columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(i));
      columns.insert(columns.begin(), std::move(moved));
    }
    return;
  }
}

// Asks one question about one page and adds exactly one entry to page_tables and one to
// needs_by_page. This also holds when the answer fails, so both lists keep the order of
// planned_pages.
boost::asio::awaitable<void> plan_page(ToolBuildState& build, const core::ToolPage& page,
                                       const std::vector<std::string>& names, const json::Value& schema) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " | ") + name;
  const std::string user_text = "The tool: " + build.about + "\nDescription: " + clip_chars(build.request_text, 600) +
                                "\nPages: " + joined + "\nThis page: " + page.title;
  auto ask_task =
      build.engine.model.ask_model_json(page_needs_prompt(), user_text, "page_needs", schema, kPageNeedsTokens);
  const core::Result<json::Value> answer = co_await std::move(ask_task);
  const json::Value none;
  // A failed answer is read as a null value, which has neither array, so the page goes on with no
  // columns and no needs from the model.
  const json::Value& given = answer ? *answer : none;

  std::vector<json::Value> columns;
  if (const json::Value* items = build_kit::array_member(given, "columns"))
    columns = drop_pick_state_columns(std::vector<json::Value>(items->begin(), items->end()));
  const std::string words = build.about + " The person wrote: " + clip_chars(build.request_text, 400);
  auto plan_task = plan_worked_out_column(build.engine.model, words, columns);
  WorkedOutPlan plan = co_await std::move(plan_task);
  columns = std::move(plan.columns);
  for (std::string& note : plan.notes) build.result.notes.push_back(std::move(note));
  // The first page keeps its columns as planned; only the pages after it get a column that names
  // their rows.
  if (page.id != build.planned_pages.front().id) name_rows(page.title, columns);
  build.page_tables.push_back({page.id, std::move(columns)});

  const json::Value* needs = build_kit::array_member(given, "needs");
  build.needs_by_page.push_back(
      {page.id, needs ? collect_clipped_texts(*needs, kMostPageNeeds) : std::vector<std::string>{}});
}

// Finds the pages that repeat another and fills kept_pages with the rest. The steps work on the
// same page_tables in turn, so the search for near duplicates sees whatever the two steps before
// it changed.
void leave_out_repeats(ToolBuildState& build) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const core::ToolPage& page : build.planned_pages) entries.emplace_back(page.id, page.title);
  apply_picked_and_its(build.request_text, entries, build.page_tables);
  const std::vector<std::string> folded = merge_lists_sharing_first_column(build.page_tables);
  std::vector<std::string> left_out = near_duplicate_lists(build.page_tables);
  // Both lists hold table names, and a table's name is its page's id. An id found in both does no
  // harm, since the joined list is only searched.
  left_out.insert(left_out.end(), folded.begin(), folded.end());
  const auto is_left_out = [&](std::string_view id) {
    return std::find(left_out.begin(), left_out.end(), id) != left_out.end();
  };
  if (!left_out.empty()) {
    json::Value titles = json::Value::array();
    for (const core::ToolPage& page : build.planned_pages)
      if (is_left_out(page.id)) titles.push_back(page.title);
    trace_build_step("pages_repeated", json::Value{{"left_out", std::move(titles)}});
  }
  // The pages, the needs and the tables are filtered by the same ids and keep their order.
  // place_page_parts needs this, because it pairs the pages and the needs by position.
  for (const core::ToolPage& page : build.planned_pages)
    if (!is_left_out(page.id)) build.kept_pages.push_back(page);
  std::erase_if(build.needs_by_page, [&](const PageNeeds& needs) { return is_left_out(needs.page); });
  std::erase_if(build.page_tables, [&](const PageTable& table) { return is_left_out(table.name); });
}

}  // namespace

// The last word of the title, lowered and made singular: "Team Activities" gives "activity" and
// "Our Clients" gives "client". The "ies" ending is tested first, since taking off just the s
// would leave "activitie". A blank title gives an empty word.
std::string page_singular_word(std::string_view title) {
  const std::string lower = core::unicode::to_lower(title);
  const auto words = kit::white_words(lower);
  if (words.empty()) return {};
  std::string_view word = words.back();
  if (word.ends_with("ies")) return std::string(word.substr(0, word.size() - 3)) + "y";
  return without_trailing_s(word);
}

boost::asio::awaitable<StageEnd> build_pages(ToolBuildState& build, bool after_template) {
  if (after_template && build.engine.stopped()) co_return StageEnd::Stopped;
  const std::vector<std::string> names = build.ask_pages ? page_names_of(build) : std::vector<std::string>{};
  // Fewer than two names is not a tool of several pages, so the one-page route takes over. This is
  // also the way when build.ask_pages is off, because the list of names is then empty.
  if (names.size() < 2) {
    auto one_task = build_one_page(build);
    co_return co_await std::move(one_task);
  }
  // Ids count from one, so the first page is "page_1". They tie together the page, its table and
  // its needs, and titles are not used for that.
  for (std::size_t i = 0; i < names.size(); ++i)
    build.planned_pages.push_back({"page_" + std::to_string(i + 1), names[i], "tab"});
  // Built once for all pages. plan_page takes it by reference, so it has to live here until the
  // last page is planned.
  const json::Value schema = page_needs_schema();
  for (const core::ToolPage& page : build.planned_pages) {
    if (build.engine.stopped()) co_return StageEnd::Stopped;
    build.report(0, 0, "Planning the page \u201C" + page.title + "\u201D");
    auto page_task = plan_page(build, page, names, schema);
    co_await std::move(page_task);
  }
  // Needs all pages planned, because it compares their tables with each other. It must also come
  // before the parts are placed, since kept_pages is filled here.
  leave_out_repeats(build);
  auto parts_task = place_page_parts(build);
  co_return co_await std::move(parts_task);
}

}  // namespace quorvel::builder
