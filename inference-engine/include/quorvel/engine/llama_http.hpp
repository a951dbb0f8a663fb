#pragma once
// Constrained JSON requests: one chat request to the model server whose answer
// must be JSON of a given schema. The schema goes first as a structured-output
// format; a server that refuses that form (a status outside 200 to 299) gets
// the same request once more with a GBNF grammar compiled from the schema,
// unless it refused the key or found the prompt too long for the model's
// context (model_failures.hpp). An answer cut at its token limit is a
// failure; when the model thought first, the same request without thinking
// is sent once more.

#include <array>
#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "quorvel/core/error.hpp"

namespace quorvel::engine {

class ModelAccess;

// The model behind the server, as progress lines name it.
inline constexpr std::string_view kModelName = "Qwen3.5-4B";

// Requests under these schema names use the writer adapter when the server
// holds it (and then never think first).
inline constexpr std::array<std::string_view, 5> kWriterSchemaNames = {
    "sheet_or_rows", "sheet_formula", "working_out_sheet", "working_out_change", "sheet_formula_change"};

// Exactly one of the writer schema names, byte for byte.
bool is_writer_schema_name(std::string_view schema_name);

// How many more tokens an answer may take when the model may think first.
inline constexpr std::uint32_t kThinkingTokenAllowance = 1024;

// Asks the model for one JSON value matching `schema` and answers it parsed
// (its shape is not checked against the schema). `schema_name` names the
// format, the phase of the progress lines ("llm:<name>") and selects the
// writer adapter. Every failure is an Inference error. The arguments are
// borrowed until the call completes.
boost::asio::awaitable<core::Result<nlohmann::json>> ask_model_json(ModelAccess& engine, std::string_view system_prompt,
                                                                    std::string_view user_text,
                                                                    std::string_view schema_name,
                                                                    const nlohmann::json& schema,
                                                                    std::uint32_t max_tokens);

}  // namespace quorvel::engine
