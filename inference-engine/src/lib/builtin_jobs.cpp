// The model jobs over the local model server: each job's body is the
// engine's or the tool builder's own step for it.

#include <memory>

#include "quorvel/builder/decisions/icon_picture.hpp"
#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/engine/builder_access.hpp"
#include "quorvel/engine/synthesis_chat.hpp"
#include "quorvel/fallback/widget_choice.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/synthesizer/app_synthesizer.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/engine/jobs.hpp"
#include "quorvel/engine/plan_jobs.hpp"

namespace quorvel::engine {

namespace {

namespace json = core::json;

// Each job is handed to the function that does it, over one of three routes to the same engine:
// the engine itself, the builder's access or the synthesizer's chat. Nothing here checks that the
// model is ready. CompositeInferenceEngine does that before it calls a job, and it also decides
// whether a failure is asked again, answered by rule or returned.
class BuiltinModelJobs final : public EngineService {
 public:
  // The one engine is passed twice because it serves both as the model access and as the decision
  // engine. All three routes borrow it, so it must outlive this object.
  BuiltinModelJobs(LlamaCppHttpEngine& model, std::chrono::milliseconds outline_retry_pause)
      : model_(model),
        builder_model_(model_access_over(model, model)),
        synthesis_model_(model_chat_over(model)),
        outline_retry_pause_(outline_retry_pause) {}

  // Steps are returned unchecked. CompositeInferenceEngine::plan_job compares each connector_id
  // with the known connections and asks a second time when one is unknown.
  EngineTask<std::vector<core::PlanStep>> plan_job(std::string_view goal,
                                                   std::span<const core::ConnectorDescriptor> connectors) override {
    // The engine:: prefix is needed here and in the jobs below that share a name with their
    // function: without it, lookup stops at the method itself.
    auto steps = co_await engine::plan_job(model_, goal, connectors);
    co_return steps;
  }
  // An error from here is not final: the caller then answers with the rule review, unless the
  // program is ending.
  EngineTask<core::SuperCheckReport> review_plan(const core::ProgramBlueprint& plan,
                                                 std::span<const core::ConnectorDescriptor> connectors) override {
    auto report = co_await engine::review_plan(model_, plan, connectors);
    co_return report;
  }
  EngineTask<json::Value> fill_step_settings(const core::PlanStep& step, const json::Value& input_schema,
                                             const json::Value& context) override {
    // The argument order differs from this method's own: context goes before the step,
    // input_schema after it. Both are json values, so swapping them would still compile.
    auto settings = co_await engine::fill_step_settings(model_, context, step, input_schema);
    co_return settings;
  }
  EngineTask<core::SynthesizedMiniApp> synthesize_mini_app(const core::MiniAppRequest& request) override {
    // One address for the whole synthesis, read as it starts.
    const std::string base_url = model_.llama_base_url();
    // The task is given base_url from this coroutine's frame, which lasts until the synthesis is
    // done.
    auto task = synthesizer::synthesize_mini_app(*synthesis_model_, base_url, request);
    auto app = co_await std::move(task);
    co_return app;
  }
  // The state schema is not the model's business: it sees a sample of the
  // data instead.
  EngineTask<json::Value> update_app_state(std::string_view new_input, const json::Value& current, const json::Value&,
                                           const core::RowPlace& place) override {
    // The current state is only read; the new one comes back as a value. Its amounts are not final
    // yet, as the caller passes it through with_model_amounts_read before keeping it.
    auto task = synthesizer::update_app_state(*synthesis_model_, new_input, current, place);
    auto state = co_await std::move(task);
    co_return state;
  }
  // On failure the caller builds by rule instead, except when the build was stopped or the program
  // is ending.
  EngineTask<core::ToolChange> build_or_change_tool(const core::AppBlueprint& blueprint,
                                                    const core::CompilePatchRequest& request, const json::Value& data,
                                                    std::span<const core::ConnectorDescriptor> connectors) override {
    // Captured by the progress sink in place of this, so the sink depends on the engine's lifetime
    // and not on that of this object.
    LlamaCppHttpEngine& model = model_;
    builder::BuildProgressSink progress = [&model](std::string_view app_id, std::uint32_t done, std::uint32_t total,
                                                   std::string_view label) {
      model.report_build_progress(app_id, done, total, label);
    };
    // The rule-made widget choice is passed in as a function, so the builder can call it during a
    // model-led build. The sink is moved, and progress must not be used after this line.
    auto task = builder::build_tool_request(blueprint, request, data, connectors, fallback::fallback_choose_widgets,
                                            *builder_model_, std::move(progress), outline_retry_pause_);
    auto built = co_await std::move(task);
    co_return built;
  }
  // There is no rule twin for this job: the caller returns an error from here as it is.
  EngineTask<std::string> read_picture_text(std::string_view picture) override {
    auto text = co_await engine::read_picture_text(model_, picture);
    co_return text;
  }
  // An empty result is final too: once the model was ready, the caller does not turn to the rules
  // for an icon.
  boost::asio::awaitable<std::optional<std::string>> choose_icon(std::string_view name,
                                                                 std::string_view what_for) override {
    auto task = builder::choose_icon_picture(name, what_for, *builder_model_);
    auto glyph = co_await std::move(task);
    co_return glyph;
  }
  EngineTask<json::Value> run_small_job(const json::Value& task) override {
    auto reply = co_await run_in_tool_job(model_, task);
    co_return reply;
  }

 private:
  // Borrowed, and the same engine that the two accesses below were made over.
  LlamaCppHttpEngine& model_;
  // How the builder's steps reach this model side.
  std::unique_ptr<builder::ModelAccess> builder_model_;
  std::unique_ptr<synthesizer::ModelChat> synthesis_model_;
  // Used by tool builds alone, which receive it as their last argument.
  std::chrono::milliseconds outline_retry_pause_;
};

}  // namespace

// Used by CompositeInferenceEngine when its options bring no model jobs of their own.
std::unique_ptr<EngineService> builtin_model_jobs(LlamaCppHttpEngine& model,
                                                  std::chrono::milliseconds outline_retry_pause) {
  return std::make_unique<BuiltinModelJobs>(model, outline_retry_pause);
}

}  // namespace quorvel::engine
