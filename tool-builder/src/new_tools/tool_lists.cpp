// The lists a new tool keeps: the "lists_kept" answer, the picked-thing rule
// that can overrule it, a naming column for one list and a page for each of
// several.

#include <algorithm>
#include <utility>

#include "build_kit.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/new_tools/build_prompts.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/builder/phrases/picked_things.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/word_readers.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

constexpr std::uint32_t kListsTokens = 60;
constexpr std::size_t kListsRequestChars = 700;
constexpr std::size_t kMostListWords = 4;

json::Value lists_schema() {
  return json::Value{
      {"additionalProperties", false},
      {"properties",
       {{"lists", {{"items", {{"type", "string"}}}, {"maxItems", 4}, {"minItems", 1}, {"type", "array"}}}}},
      {"required", json::Value::array({"lists"})},
      {"type", "object"}};
}

std::vector<std::string_view> key_pieces(std::string_view key) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= key.size()) {
    const std::size_t end = std::min(key.find('_', start), key.size());
    pieces.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string last_word(std::string_view text) {
  const auto words = kit::white_words(text);
  return words.empty() ? std::string() : std::string(words.back());
}

// The first kept name whose last word, singular and lower-cased, is the word's.
std::optional<std::size_t> list_named(std::span<const std::string> names, std::string_view word) {
  const std::string wanted = singular_lower(word);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (singular_lower(last_word(names[i])) == wanted) return i;
  return std::nullopt;
}

void lists_by_rule(std::string_view request, std::vector<std::string>& names) {
  const std::optional<PickedThing> picked = picked_thing_and_detail(request);
  if (!picked) return;
  const auto thing = list_named(names, picked->thing);
  const auto detail = list_named(names, picked->detail);
  if (thing && detail && *thing != *detail) return;
  json::Value answered = kit::texts_array(names);
  names = {capitalise_first(plural_word(picked->thing)), capitalise_first(plural_word(picked->detail))};
  trace_build_step("lists_by_rule",
                   json::Value{{"answered", std::move(answered)}, {"its", picked->detail}, {"picked", picked->thing}});
}

void add_naming_column(ToolBuildState& build, const std::string& name) {
  json::Value& columns = build.outline["columns"];
  if (!columns.is_array()) return;
  const std::string last = last_word(core::unicode::to_lower(name));
  const std::string word = singular_word(last).value_or(std::string());
  // Only a list of things names its rows by its last word ("Chores": each
  // row a chore); a word of measure or of a whole ("Screen time", "Pocket
  // money") names none, and a column of it would stay empty.
  if (word == last || last.ends_with("ss")) return;
  const std::vector<std::string> keys = snake_keys_of_named_objects(columns);
  // A list named for one of its own columns ("Anniversaries" beside an
  // anniversary date) already has that column: a text column of the same
  // name would take its place and lose what it holds.
  if (keys.size() < 2 || word.size() < 3 || find_naming_column(keys) || kit::listed(keys, word)) return;
  const std::string holds = columns.empty() ? std::string() : std::string(kit::text_of(columns.front(), "holds"));
  const bool plain_first = is_who_or_day_column(keys.front()) == 1 || holds == "number" || holds == "tick";
  if (!plain_first) return;
  trace_build_step("naming_column_added", json::Value{{"column", word}, {"list", name}});
  json::Value grown = json::Value::array({json::Value{{"holds", "text"}, {"name", word}}});
  for (json::Value& column : columns) grown.push_back(std::move(column));
  columns = std::move(grown);
}

}  // namespace

bool find_naming_column(std::span<const std::string> keys) {
  for (const std::string& key : keys)
    for (const std::string_view piece : key_pieces(key))
      if (std::find(kNamingColumnNames.begin(), kNamingColumnNames.end(), piece) != kNamingColumnNames.end())
        return true;
  return false;
}

std::vector<std::string> kept_list_names(const core::Result<json::Value>& answer) {
  std::vector<std::string> names;
  if (!answer) return names;
  const json::Value* lists = build_kit::array_member(*answer, "lists");
  if (lists == nullptr) return names;
  for (const json::Value& entry : *lists) {
    if (!entry.is_string()) continue;
    std::string name = library::clean_first_line(entry.get<std::string>());
    if (name.empty() || kit::white_words(name).size() > kMostListWords) continue;
    const bool repeated = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& kept) { return kit::ascii_case_equal(kept, name); });
    if (!repeated) names.push_back(std::move(name));
  }
  return names;
}

boost::asio::awaitable<void> settle_tool_lists(ToolBuildState& build) {
  build.report(0, 0, "Looking for a ready-made tool like this");
  const json::Value* pages = build_kit::array_member(build.outline, "pages");
  if (pages != nullptr && pages->size() >= 2) co_return;

  const std::string user_text = "A person wrote: " + clip_chars(build.request_text, kListsRequestChars);
  const json::Value schema = lists_schema();
  auto task = build.engine.model.ask_model_json(lists_kept_prompt(), user_text, "lists_kept", schema, kListsTokens);
  const core::Result<json::Value> answer = co_await std::move(task);
  std::vector<std::string> names = kept_list_names(answer);
  lists_by_rule(build.request_text, names);
  trace_build_step("lists", json::Value{{"lists", kit::texts_array(names)}});

  if (!build.outline.is_object() || names.empty()) co_return;
  if (names.size() == 1) {
    build.list_name = names.front();
    if (build.file_columns == nullptr) add_naming_column(build, names.front());
    co_return;
  }
  build.outline["pages"] = kit::texts_array(names);
  build.outline["needs"] = json::Value::array();
}

}  // namespace quorvel::builder
