/*
 * Sends the model its questions and decides how much of each reply may be used. The schema
 * builders make the JSON object that goes out with a question, and the answer readers take that
 * same object again to look up the schema of the member they want and test the reply against it.
 * The tests recurse through conforms_to_schema, so nested objects and arrays are judged by the
 * same rules as the top level. A failed request and a missing member both reach the caller as an
 * empty result, so callers need one fallback and not several.
 */
#include "quorvel/builder/decisions/decision_steps.hpp"

#include <algorithm>
#include <cmath>

#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

// The request is taken by value, so the coroutine frame keeps its own copy while suspended.
// Whatever that copy only points to, such as held_to, must be kept alive by the caller until the
// answer is in.
boost::asio::awaitable<core::Result<json::Value>> ask_model_json(ModelJsonRequest request) {
  if (request.held_to != nullptr) {
    auto held = request.engine.ask_model_json_held_to(request.system_prompt, request.user_text, request.schema_name,
                                                      request.schema, request.max_tokens, *request.held_to);
    auto answer = co_await std::move(held);
    co_return answer;
  }
  auto task = request.engine.ask_model_json(request.system_prompt, request.user_text, request.schema_name,
                                            request.schema, request.max_tokens);
  auto answer = co_await std::move(task);
  co_return answer;
}

boost::asio::awaitable<std::optional<AdapterDecision>> decide_with_adapter(ModelAccess& engine,
                                                                           std::string_view context,
                                                                           std::string_view question,
                                                                           std::span<const AdapterOption> options) {
  // Both limits are themselves allowed. A list outside them gets no pick, and the engine is not
  // asked at all.
  if (options.size() < kFewestAdapterOptions || options.size() > kMostAdapterOptions) co_return std::nullopt;
  auto task = engine.decide_with_adapter(context, question, options);
  auto decision = co_await std::move(task);
  // A pick outside the list offered is no pick.
  if (decision && decision->index >= options.size()) co_return std::nullopt;
  co_return decision;
}

boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id(ModelAccess& engine) {
  auto task = engine.decision_adapter_id();
  auto id = co_await std::move(task);
  co_return id;
}

// Options keep the order of the pairs, so the index in an AdapterDecision also finds the pair it
// came from.
std::vector<AdapterOption> adapter_options(std::span<const std::pair<std::string, std::string>> pairs) {
  std::vector<AdapterOption> options;
  options.reserve(pairs.size());
  for (const auto& [id, text] : pairs) options.push_back({id, text});
  return options;
}

// Keeps two decimals, with halves going away from zero: 0.876 becomes 87.6, then 88, then 0.88.
double round_confidence(double p) {
  return std::round(p * 100.0) / 100.0;
}

double traced_probability(double probability) {
  return round_confidence(probability);
}

// ---- schemas ------------------------------------------------------------------

json::Value object_schema(json::Value properties, std::initializer_list<std::string_view> required) {
  json::Value names = json::Value::array();
  for (std::string_view name : required) names.push_back(std::string(name));
  json::Value schema = json::Value::object();
  // Closes the object, so fits_object turns down a reply with a member that properties does not
  // declare. A name in required must therefore be in properties too, or no reply could fit.
  schema["additionalProperties"] = false;
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(names);
  schema["type"] = "object";
  return schema;
}

json::Value string_schema() {
  return json::Value::object({{"type", "string"}});
}

// An empty list makes a schema nothing fits, because conforms_to_schema looks for an equal entry
// and finds none.
json::Value enum_schema(std::span<const std::string> values) {
  json::Value list = json::Value::array();
  for (const std::string& value : values) list.push_back(value);
  return json::Value::object({{"enum", std::move(list)}, {"type", "string"}});
}

json::Value enum_schema(std::initializer_list<std::string_view> values) {
  json::Value list = json::Value::array();
  for (std::string_view value : values) list.push_back(std::string(value));
  return json::Value::object({{"enum", std::move(list)}, {"type", "string"}});
}

json::Value array_schema(json::Value items, std::optional<std::size_t> min_items,
                         std::optional<std::size_t> max_items) {
  json::Value schema = json::Value::object();
  schema["items"] = std::move(items);
  // A limit that was not given leaves its key out, which bound() later reads as no limit.
  if (max_items) schema["maxItems"] = *max_items;
  if (min_items) schema["minItems"] = *min_items;
  schema["type"] = "array";
  return schema;
}

// ---- answer checks ------------------------------------------------------------

namespace {

using kit::find_member;

// A limit counts only when it is stored as an unsigned number. A missing, negative or textual one
// gives none, and the callers then skip that check instead of failing the value.
std::optional<std::uint64_t> bound(const json::Value& schema, std::string_view key) {
  const json::Value* value = find_member(schema, key);
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

bool fits_type(const json::Value& value, std::string_view type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "number") return value.is_number();
  if (type == "integer") return value.is_number_integer();
  if (type == "null") return value.is_null();
  return false;
}

bool fits_object(const json::Value& value, const json::Value& schema) {
  const json::Value* properties = find_member(schema, "properties");
  if (const json::Value* required = find_member(schema, "required"); required != nullptr && required->is_array()) {
    // Being present is enough at this point, even with a null value; the member's own schema
    // judges the value in the loop below.
    for (const json::Value& name : *required)
      if (!name.is_string() || !value.contains(name.get_ref<const std::string&>())) return false;
  }
  const json::Value* extra = find_member(schema, "additionalProperties");
  // Only a literal false closes the object. With the key missing or holding anything else,
  // undeclared members are passed over unchecked.
  const bool closed = extra != nullptr && extra->is_boolean() && !extra->get<bool>();
  for (const auto& [key, item] : value.items()) {
    const json::Value* own = properties != nullptr ? find_member(*properties, key) : nullptr;
    if (own == nullptr) {
      if (closed) return false;
      continue;
    }
    if (!conforms_to_schema(item, *own)) return false;
  }
  return true;
}

// Both limits are inclusive: with maxItems 3, three entries pass and four fail. Without "items"
// the entries themselves are not looked at.
bool fits_array(const json::Value& value, const json::Value& schema) {
  if (auto most = bound(schema, "maxItems"); most && value.size() > *most) return false;
  if (auto fewest = bound(schema, "minItems"); fewest && value.size() < *fewest) return false;
  if (const json::Value* items = find_member(schema, "items"))
    return std::all_of(value.begin(), value.end(),
                       [&](const json::Value& item) { return conforms_to_schema(item, *items); });
  return true;
}

bool fits_string(const json::Value& value, const json::Value& schema) {
  const std::string& text = value.get_ref<const std::string&>();
  const auto longest = bound(schema, "maxLength");
  const auto shortest = bound(schema, "minLength");
  if (!longest && !shortest) return true;
  // The limits are compared with the character count, not the byte size of the text, so letters
  // that take several bytes do not use up the limit faster.
  const std::size_t chars = core::unicode::char_count(text);
  return (!longest || chars <= *longest) && (!shortest || chars >= *shortest);
}

}  // namespace

bool conforms_to_schema(const json::Value& value, const json::Value& schema) {
  // A schema that is not an object sets no conditions.
  if (!schema.is_object()) return true;
  if (const json::Value* type = find_member(schema, "type"); type != nullptr && type->is_string()) {
    if (!fits_type(value, type->get_ref<const std::string&>())) return false;
  }
  if (const json::Value* choices = find_member(schema, "enum"); choices != nullptr && choices->is_array()) {
    const bool offered = std::any_of(choices->begin(), choices->end(),
                                     [&](const json::Value& choice) { return json::json_equal(choice, value); });
    if (!offered) return false;
  }
  // The branch follows the value's kind, not the schema's "type", so size limits hold even where
  // the schema names no type. Keywords these functions do not read, such as "minimum", restrict
  // nothing.
  if (value.is_object()) return fits_object(value, schema);
  if (value.is_array()) return fits_array(value, schema);
  if (value.is_string()) return fits_string(value, schema);
  return true;
}

// Checks only the member asked for, so a fault elsewhere in the reply does not spoil it. A key the
// schema does not declare gives null even if the reply has it. The pointer leads into answer and
// is valid only as long as answer is.
const json::Value* answer_member(const core::Result<json::Value>& answer, const json::Value& schema,
                                 std::string_view key) {
  if (!answer) return nullptr;
  const json::Value* value = find_member(*answer, key);
  if (value == nullptr) return nullptr;
  const json::Value* properties = find_member(schema, "properties");
  const json::Value* own = properties != nullptr ? find_member(*properties, key) : nullptr;
  if (own == nullptr || !conforms_to_schema(*value, *own)) return nullptr;
  return value;
}

// Judges entries one by one instead of the list as a whole. With maxItems 3, a list of good, bad,
// good gives two pointers, but four entries give nothing, since the limit counts them before the
// unfit ones are dropped. An empty list gives an empty vector, which is not the same as no result.
// The pointers lead into answer.
std::optional<std::vector<const json::Value*>> answer_items(const core::Result<json::Value>& answer,
                                                            const json::Value& schema, std::string_view key) {
  if (!answer) return std::nullopt;
  const json::Value* value = find_member(*answer, key);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  const json::Value* properties = find_member(schema, "properties");
  const json::Value* own = properties != nullptr ? find_member(*properties, key) : nullptr;
  if (own == nullptr) return std::nullopt;
  // Too many entries is an answer the schema did not allow; too few is not a
  // risk, and the steps take what there is.
  if (auto most = bound(*own, "maxItems"); most && value->size() > *most) return std::nullopt;
  const json::Value* items = find_member(*own, "items");
  std::vector<const json::Value*> fitting;
  for (const json::Value& item : *value)
    if (items == nullptr || conforms_to_schema(item, *items)) fitting.push_back(&item);
  return fitting;
}

// Returns a copy, so the text may outlive answer. A member that fits its schema but is not a
// string still gives none.
std::optional<std::string> answer_text(const core::Result<json::Value>& answer, const json::Value& schema,
                                       std::string_view key) {
  const json::Value* value = answer_member(answer, schema, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace quorvel::builder
