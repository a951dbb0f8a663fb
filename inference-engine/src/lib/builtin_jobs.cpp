// The model jobs as this build has them. Those whose bodies are not part of
// it yet fail with kJobNotBuiltText, which the dispatch treats as any other
// failure of the model side.

#include <memory>

#include "quorvel/engine/app_synthesizer.hpp"
#include "quorvel/engine/choose_icon.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/engine/jobs.hpp"
#include "quorvel/engine/plan_jobs.hpp"

namespace quorvel::engine {

namespace {

using core::CoreError;
namespace json = core::json;

CoreError not_built() {
  return CoreError::inference(std::string(kJobNotBuiltText));
}

class BuiltinModelJobs final : public EngineService {
 public:
  explicit BuiltinModelJobs(LlamaCppHttpEngine& model) : model_(model) {}

  EngineTask<std::vector<core::PlanStep>> plan_job(std::string_view goal,
                                                   std::span<const core::ConnectorDescriptor> connectors) override {
    auto steps = co_await engine::plan_job(model_, goal, connectors);
    co_return steps;
  }
  EngineTask<core::SuperCheckReport> review_plan(const core::ProgramBlueprint& plan,
                                                 std::span<const core::ConnectorDescriptor> connectors) override {
    auto report = co_await engine::review_plan(model_, plan, connectors);
    co_return report;
  }
  EngineTask<json::Value> fill_step_settings(const core::PlanStep& step, const json::Value& input_schema,
                                             const json::Value& context) override {
    auto settings = co_await engine::fill_step_settings(model_, context, step, input_schema);
    co_return settings;
  }
  EngineTask<SynthesizedMiniApp> synthesize_mini_app(const MiniAppRequest& request) override {
    // One address for the whole synthesis, read as it starts.
    const std::string base_url = model_.llama_base_url();
    auto task = engine::synthesize_mini_app(model_, base_url, request);
    auto app = co_await std::move(task);
    co_return app;
  }
  // The state schema is not the model's business: it sees a sample of the
  // data instead.
  EngineTask<json::Value> update_app_state(std::string_view new_input, const json::Value& current,
                                           const json::Value&) override {
    auto task = engine::update_app_state(model_, new_input, current);
    auto state = co_await std::move(task);
    co_return state;
  }
  EngineTask<ToolChange> build_or_change_tool(const core::AppBlueprint&, const core::CompilePatchRequest&,
                                              const json::Value&, std::span<const core::ConnectorDescriptor>) override {
    co_return std::unexpected(not_built());
  }
  EngineTask<std::string> read_picture_text(std::string_view picture) override {
    auto text = co_await engine::read_picture_text(model_, picture);
    co_return text;
  }
  boost::asio::awaitable<std::optional<std::string>> choose_icon(std::string_view name,
                                                                 std::string_view what_for) override {
    auto glyph = co_await engine::choose_icon(IconEngine{model_, model_}, name, what_for);
    co_return glyph;
  }
  EngineTask<json::Value> run_small_job(const json::Value& task) override {
    auto reply = co_await run_in_tool_job(model_, task);
    co_return reply;
  }

 private:
  LlamaCppHttpEngine& model_;
};

}  // namespace

std::unique_ptr<EngineService> builtin_model_jobs(LlamaCppHttpEngine& model) {
  return std::make_unique<BuiltinModelJobs>(model);
}

}  // namespace quorvel::engine
