// The pass over a request's attached files with the model side present: the
// files the rules cannot place are put to the model one at a time.

#include <utility>

#include "answer_json.hpp"
#include "quorvel/builder/phrases/build_trace.hpp"
#include "quorvel/engine/file_purpose.hpp"
#include "quorvel/engine/llama_http.hpp"
#include "quorvel/engine/model_access.hpp"

namespace quorvel::engine {

namespace json = core::json;

namespace {

constexpr std::uint32_t kPurposeTokens = 20;
constexpr std::size_t kTraceBeginsChars = 160;

// The answer's "purpose" when it is a text; none for a failed request or any
// other answer.
std::optional<std::string> answered_purpose(const core::Result<json::Value>& answer) {
  const json::Value* purpose = answer ? answer_json::member(*answer, "purpose") : nullptr;
  if (purpose == nullptr || !purpose->is_string()) return std::nullopt;
  return purpose->get<std::string>();
}

}  // namespace

json::Value file_purpose_schema() {
  json::Value purpose = json::Value::object();
  purpose["type"] = "string";
  purpose["enum"] = json::Value::array({"description", "rows", "example"});
  return answer_json::object_schema(json::Value::object({{"purpose", std::move(purpose)}}),
                                    json::Value::array({"purpose"}));
}

// g++ 12 miscompiles some co_await shapes inside conditions, so every awaited
// value is first put into a local.
boost::asio::awaitable<AttachedFilesOutcome> judge_file_purpose(const core::CompilePatchRequest& request,
                                                                ModelAccess* model) {
  if (model == nullptr) co_return judge_file_purpose(request);

  const json::Value schema = file_purpose_schema();
  FilePurposePass pass(request);
  for (const core::BlueprintAttachedFile& file : request.attached_files) {
    if (pass.pass_over_blank(file)) continue;
    std::optional<std::string> purpose = pass.purpose_by_rule(file);
    if (!purpose) {
      const std::string user_text = pass.question_for(file).user_text();
      const core::Result<json::Value> answer =
          co_await ask_model_json(*model, kFilePurposePrompt, user_text, "file_purpose", schema, kPurposeTokens);
      const std::optional<std::string> said = answered_purpose(answer);
      // The trace keeps the model's own word, before any rule corrects it.
      builder::trace_build_step("file",
                                json::Value::object({{"file", file.filename},
                                                     {"begins", builder::clip_chars(file.content, kTraceBeginsChars)},
                                                     {"purpose", said ? json::Value(*said) : json::Value()}}));
      purpose = pass.purpose_from_answer(file, said);
    }
    pass.route(file, *purpose);
  }
  co_return std::move(pass).take_outcome();
}

}  // namespace quorvel::engine
