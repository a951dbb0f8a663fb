/*
 * Has the model name the columns of a new table and say what each one holds. name_table_columns
 * sends the tool's purpose and the user's words about the table, reads back a list of two to ten
 * columns, and turns each name into a key before returning it. No value means there were no words
 * to work from or no usable answer, and the caller has to supply columns in some other way.
 */
#include "quorvel/builder/decisions/table_columns.hpp"

#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::size_t kTableWordsChars = 240;
constexpr std::uint32_t kColumnsTokens = 300;

constexpr std::string_view kTableColumnsPrompt =
    "You name the columns of one table in a tool in Quorvel, a desktop app. You get what the tool is for and what "
    "the user wrote about this table. Reply with JSON only.\n"
    "\n"
    "Rules:\n"
    "1. \"columns\": 2 to 10 columns, named in lower case for what the user will type into each row. Start with "
    "the column that names what each row is about, then the details the user mentioned.\n"
    "2. \"holds\" is text, number, money or date, \"tick\" for a yes or no the user ticks (paid, done), or "
    "\"photo\" for a picture kept with each row.\n"
    "\n"
    "Example.\n"
    "\n"
    "The tool: Jobs, quotes and money for a small building firm.\n"
    "The table: suppliers with their phone number and what they supply\n"
    "{\"columns\":[{\"holds\":\"text\",\"name\":\"supplier\"},{\"holds\":\"text\",\"name\":\"phone\"},{\"holds\":\""
    "text\",\"name\":\"supplies\"}]}";

// The bounds of 2 and 10 repeat the prompt's first rule, and both keys are required, so the code
// below can read "name" without looking for it first.
json::Value table_columns_schema() {
  json::Value column = object_schema(
      json::Value::object({{"holds", enum_schema({"text", "number", "money", "date", "worked out", "tick", "photo"})},
                           {"name", string_schema()}}),
      {"holds", "name"});
  return object_schema(json::Value::object({{"columns", array_schema(std::move(column), 2, 10)}}), {"columns"});
}

}  // namespace

std::string_view table_columns_prompt() {
  return kTableColumnsPrompt;
}

boost::asio::awaitable<std::optional<std::vector<json::Value>>> name_table_columns(ModelAccess& engine,
                                                                                   std::string_view about,
                                                                                   std::string_view table_words) {
  // Tested on the table's words alone: a purpose for the whole tool does not say what this one
  // table should list.
  if (core::unicode::trim(table_words).empty()) co_return std::nullopt;
  // Only the table's words are clipped. The purpose goes in whole, so its length is up to the
  // caller.
  const std::string user_text =
      "The tool: " + std::string(about) + "\nThe table: " + clip_chars(table_words, kTableWordsChars);
  const json::Value schema = table_columns_schema();
  const ModelJsonRequest task_request{engine, kTableColumnsPrompt, user_text, "table_columns", schema, kColumnsTokens};
  auto task = ask_model_json(task_request);
  const core::Result<json::Value> answer = co_await std::move(task);
  const auto items = answer_items(answer, schema, "columns");
  // No value, not an empty list, so that a caller can tell "no answer" from a set of columns.
  if (!items) co_return std::nullopt;
  // Names reach props and formula texts, so they are keys from here on.
  std::vector<json::Value> columns;
  // Each item is copied because the answer is const and the name has to be replaced. The other
  // key, "holds", is passed on as the model gave it. Two names that turn into the same key are
  // both kept, as nothing here compares them.
  for (const json::Value* item : *items) {
    json::Value column = *item;
    column["name"] = library::snake_key(column["name"].get_ref<const std::string&>());
    columns.push_back(std::move(column));
  }
  co_return columns;
}

}  // namespace quorvel::builder
