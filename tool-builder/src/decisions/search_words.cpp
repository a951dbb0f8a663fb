/*
 * Asks the model for everyday words that a ready-made part might be named or described with, to
 * widen a library search beyond the user's own wording. suggest_search_words clips the text, asks
 * for three to six words under a fixed schema, and hands the items to search_words_from_json with
 * a limit. Blank input and an unusable answer both give an empty list, so callers must be able to
 * go on without extra words.
 */
#include "quorvel/builder/decisions/search_words.hpp"

#include "quorvel/builder/collections/json_texts.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::size_t kWantsChars = 240;
// Equals the upper bound in the prompt and in search_words_schema; raising this one alone would
// not bring more words.
constexpr std::size_t kMostWords = 6;
constexpr std::uint32_t kWordsTokens = 60;

constexpr std::string_view kSearchWordsPrompt =
    "You help search a library of ready-made parts for a page (tables, charts, calculators, forms, lists). You get "
    "what a user wrote about one place on their page. Reply with JSON only.\n"
    "\n"
    "\"words\": 3 to 6 single everyday words that a ready-made part for this would be named or described with. "
    "Give other words for what the user means: the name of the thing, and what it does. Do not repeat the user's "
    "own words.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The user wants: a spot where I can scribble down how the meeting went\n"
    "{\"words\":[\"notes\",\"memo\",\"text\",\"minutes\",\"summary\"]}\n"
    "\n"
    "The user wants: see which jobs are waiting, which are under way and which are finished\n"
    "{\"words\":[\"status\",\"board\",\"kanban\",\"stages\",\"progress\"]}\n"
    "\n"
    "The user wants: what it all adds up to\n"
    "{\"words\":[\"total\",\"sum\",\"amount\",\"figure\"]}\n"
    "\n"
    "The user wants: turn feet into metres\n"
    "{\"words\":[\"converter\",\"units\",\"length\",\"measure\"]}\n"
    "\n"
    "The user wants: the staff and how to ring them\n"
    "{\"words\":[\"contacts\",\"directory\",\"phone\",\"people\"]}";

json::Value search_words_schema() {
  return object_schema(json::Value::object({{"words", array_schema(string_schema(), 3, 6)}}), {"words"});
}

}  // namespace

std::string_view search_words_prompt() {
  return kSearchWordsPrompt;
}

boost::asio::awaitable<std::vector<std::string>> suggest_search_words(ModelAccess& engine, std::string_view text) {
  // Text of nothing but white space would leave the model nothing to work from, so no call is
  // made.
  if (core::unicode::trim(text).empty()) co_return std::vector<std::string>{};
  const std::string user_text = "The user wants: " + clip_chars(text, kWantsChars);
  const json::Value schema = search_words_schema();
  const ModelJsonRequest task_request{engine, kSearchWordsPrompt, user_text, "search_words", schema, kWordsTokens};
  auto task = ask_model_json(task_request);
  const core::Result<json::Value> answer = co_await std::move(task);
  const auto items = answer_items(answer, schema, "words");
  // Covers a failed call as well as a reply without a usable "words" list.
  if (!items) co_return std::vector<std::string>{};
  // The items come back as pointers, while search_words_from_json takes one JSON array, so they
  // are gathered again here.
  json::Value words = json::Value::array();
  for (const json::Value* item : *items) words.push_back(*item);
  co_return search_words_from_json(words, kMostWords);
}

}  // namespace quorvel::builder
