#pragma once
// What every decision step of the tool builder shares: the constrained model
// request, the decision adapter as the steps use it, the schemas they build
// and the checks every answer passes before it is used.
//
// A decision step never fails its caller. A model error, an answer that is
// not what was asked for, or a pick outside what was offered ends in the
// step's own rule default, and the error text is neither shown nor traced.
//
// Every answer is checked here against the schema that was sent (kinds,
// enums, lengths, counts, closed objects), key by key: a key whose value
// does not fit its part of the schema counts as absent, and of a list only
// the elements that fit are used (and only when the list is not too long), so
// a model server that does not hold the model to the schema cannot slip an
// answer past the step.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// What a step hands to ask_model_json: exactly these six fields.
struct ModelJsonRequest {
  ModelAccess& engine;
  std::string_view system_prompt;
  std::string_view user_text;
  std::string_view schema_name;
  const core::json::Value& schema;
  std::uint32_t max_tokens = 0;
  // What the answer is held to, when not the schema sent.
  const core::json::Value* held_to = nullptr;
};

// The fewest and most options the decision adapter is asked about.
inline constexpr std::size_t kFewestAdapterOptions = 2;
inline constexpr std::size_t kMostAdapterOptions = 26;
// An adapter pick is kept from this probability on (exactly 0.6 counts).
inline constexpr double kSureEnough = 0.6;

// The request is taken by value, so a braced request made at the call stays
// whole until the answer (the texts and the schema it names stay the
// caller's, alive until the task completes).
boost::asio::awaitable<core::Result<core::json::Value>> ask_model_json(ModelJsonRequest request);

// None at once, without a request, for fewer than 2 or more than 26 options.
boost::asio::awaitable<std::optional<AdapterDecision>> decide_with_adapter(ModelAccess& engine,
                                                                           std::string_view context,
                                                                           std::string_view question,
                                                                           std::span<const AdapterOption> options);
boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id(ModelAccess& engine);

// Adapter options from (id, label) pairs, in order.
std::vector<AdapterOption> adapter_options(std::span<const std::pair<std::string, std::string>> pairs);

// A probability as traces show it: p x 100 to the nearest whole number,
// halves away from zero, divided by 100 (0.7351 gives 0.74).
double traced_probability(double probability);
// A confidence as shown to people and traces: p x 100 to the nearest whole
// number, halves away from zero, divided by 100 (0.285 gives 0.28, since
// its binary value lies just below).
double round_confidence(double p);

// ---- schemas ----------------------------------------------------------------

// {"additionalProperties":false,"properties":...,"required":[...],"type":"object"}
core::json::Value object_schema(core::json::Value properties, std::initializer_list<std::string_view> required);
// {"type":"string"}
core::json::Value string_schema();
// {"enum":[...],"type":"string"}
core::json::Value enum_schema(std::span<const std::string> values);
core::json::Value enum_schema(std::initializer_list<std::string_view> values);
// {"items":...,"maxItems":N,"minItems":M,"type":"array"}, each bound only
// when given.
core::json::Value array_schema(core::json::Value items, std::optional<std::size_t> min_items,
                               std::optional<std::size_t> max_items);

// ---- answer checks ----------------------------------------------------------

// Whether the value fits the schema as this builder writes schemas: "type"
// (object, array, string, boolean, number, integer), "enum" (strict JSON
// equality), "properties", "required" and "additionalProperties" false,
// "items", "minItems", "maxItems", "minLength" and "maxLength" (characters).
bool conforms_to_schema(const core::json::Value& value, const core::json::Value& schema);

// The answer's member `key` when the answer is an object holding it and the
// member fits the schema's property of that name; null otherwise (a failed
// request, another kind of answer, a missing or unfitting key).
const core::json::Value* answer_member(const core::Result<core::json::Value>& answer, const core::json::Value& schema,
                                       std::string_view key);
// The elements of the answer's array member `key` that fit the property's
// "items", in order, when the array is not longer than its "maxItems"; none
// when the answer has no such array or it is too long. (Fewer entries than
// "minItems" are taken as they are: the steps work with what there is.)
std::optional<std::vector<const core::json::Value*>> answer_items(const core::Result<core::json::Value>& answer,
                                                                  const core::json::Value& schema,
                                                                  std::string_view key);
// The same member as a text; none unless it is a fitting text.
std::optional<std::string> answer_text(const core::Result<core::json::Value>& answer, const core::json::Value& schema,
                                       std::string_view key);

}  // namespace quorvel::builder
