// The engine object: construction, readiness and the dispatch of the nine
// operations between their model jobs and their rule twins.

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "quorvel/builder/build_stop.hpp"
#include "quorvel/builder/changes/table_overrides.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/update_notes.hpp"
#include "quorvel/engine/engine_service.hpp"

#include "quorvel/core/written.hpp"
#include "quorvel/engine/model_failures.hpp"
#include "quorvel/fallback/merge.hpp"

namespace quorvel::engine {

using core::CoreError;
namespace json = core::json;

CompositeInferenceEngine::CompositeInferenceEngine(SidecarManager sidecar, std::shared_ptr<ModelStore> store,
                                                   EngineOptions options)
    : model_(std::move(sidecar), options.health_timeout, options.model_request_timeout),
      store_(std::move(store)),
      jobs_(options.model_jobs ? options.model_jobs(model_) : builtin_model_jobs(model_, options.outline_retry_pause)),
      rules_(options.rules ? std::move(options.rules) : builtin_rule_side()) {}

// g++ 12 miscompiles a co_await inside a condition or a co_return in some
// of these shapes, so every awaited value is first put into a local.

// At the program's end the model is asked nothing more and its answers
// under way are stopped: what was asked of it is answered with that stop,
// never by rule in its place (rows or a tool made by rule as the program
// ends, said to be for want of a model's answer).
bool CompositeInferenceEngine::ending() { return model_.stop_requested(); }

boost::asio::awaitable<bool> CompositeInferenceEngine::model_ready() {
  if (force_fallback_.load()) co_return false;
  const bool ready = co_await model_.start_and_probe();
  co_return ready;
}

boost::asio::awaitable<bool> CompositeInferenceEngine::model_ready(const std::atomic<bool>& stop) {
  if (force_fallback_.load()) co_return false;
  auto probing = model_.start_and_probe(stop);
  const bool ready = co_await std::move(probing);
  co_return ready;
}

EngineTask<std::vector<core::PlanStep>> CompositeInferenceEngine::plan_job(
    std::string_view goal, std::span<const core::ConnectorDescriptor> connectors) {
  const bool ready = co_await model_ready();
  if (ending()) co_return std::unexpected(core::answer_stopped_error());
  if (!ready) co_return std::unexpected(CoreError::cannot_plan(std::string(kPlanNeedsModelText)));

  std::set<std::string, std::less<>> known;
  for (const auto& connector : connectors) known.insert(connector.connector_id);

  std::string last_problem;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto plan = co_await jobs_->plan_job(goal, connectors);
    if (plan) {
      bool all_known = true;
      for (const auto& step : *plan) {
        if (!known.contains(step.connector_id)) {
          all_known = false;
          break;
        }
      }
      if (all_known) co_return plan;
      last_problem = std::string(kPlanUnknownConnectionProblem);
      continue;
    }
    if (ending()) co_return std::unexpected(core::answer_stopped_error());
    if (plan.error().kind() == CoreError::Kind::CannotPlan) co_return std::unexpected(std::move(plan.error()));
    if (const auto overflow = context_overflow_of(plan.error()))
      co_return std::unexpected(
          CoreError::inference(plan_too_long_text(overflow->prompt_tokens, overflow->context_tokens)));
    if (is_cut_off(plan.error())) co_return std::unexpected(CoreError::inference(std::string(kPlanCutOffText)));
    last_problem = core::format_core_error(plan.error());
    // The same question would be written the same way, and not read again.
    if (unreadable_answer_reason(plan.error())) break;
  }
  std::string text(kPlanFailedLead);
  text += last_problem;
  text += ')';
  co_return std::unexpected(CoreError::inference(std::move(text)));
}

std::string plan_too_long_text(std::uint64_t prompt_tokens, std::uint64_t context_tokens) {
  return "Quorvel couldn't work out the steps for this job: its description and the connections sent with it are "
         "too long for the model's context" +
         overflow_counts_text({prompt_tokens, context_tokens}) + ". Describe the job more briefly.";
}

std::optional<std::string> model_absence_reason(const SidecarFailure& failure) {
  const std::string log = failure.log.empty() ? std::string() : " (its log is at " + failure.log.string() + ")";
  switch (failure.kind) {
    case SidecarFailure::Kind::NotReady:
      return "the model server did not start: it was not ready after " + wait_words(failure.waited) + log;
    case SidecarFailure::Kind::Ended: return "the model server ended while it started" + log;
    case SidecarFailure::Kind::ModelIncomplete:
      return "the model file on this computer is incomplete: " + failure.model.string() + " holds " +
             std::to_string(failure.model_bytes) + " bytes of the " + std::to_string(failure.expected_bytes) +
             " it should have";
    case SidecarFailure::Kind::None:
    case SidecarFailure::Kind::Other: break;
  }
  return std::nullopt;
}

std::string built_by_rule_note(std::string_view why) {
  return "Built by rule, because " + std::string(why) + ". Settings has it under Model.";
}

std::string nothing_changed_by_rule_note(std::string_view why) {
  return "Nothing was changed: " + std::string(why) +
         ", and Quorvel has no rule for these words. Settings has the model under Model.";
}

std::string app_made_without_model_note(std::string_view why) {
  return "Made by rule, because " + std::string(why) + ". Settings has it under Model.";
}

std::string CompositeInferenceEngine::no_model_reason() const {
  if (force_fallback_enabled() || uses_external_server(sidecar())) return std::string(kNoModelReason);
  return model_absence_reason(sidecar_start_failure(sidecar())).value_or(std::string(kNoModelReason));
}

std::string app_made_by_rule_note(const core::CoreError& error) {
  constexpr std::string_view kMayDiffer = " It may not be what you asked for: ";
  if (const auto overflow = context_overflow_of(error))
    return "Made by rule, because your words and their document are too long for the model's context" +
           overflow_counts_text(*overflow) + "." + std::string(kMayDiffer) +
           "shorten the words or attach less to have the model read them.";
  if (is_cut_off(error))
    return "Made by rule, because the model's answer was cut off before it was complete." + std::string(kMayDiffer) +
           "make it again, perhaps with shorter words, to have the model read them.";
  if (const auto said = unreadable_answer_reason(error))
    return "Made by rule, because the model server could not read the model's answer (it said: " + std::string(*said) +
           ")." + std::string(kMayDiffer) + "make it again to have the model read your words.";
  return "Made by rule, because the model on this computer could not finish making this app." +
         std::string(kMayDiffer) + "make it again to have the model read your words.";
}

EngineTask<core::SuperCheckReport> CompositeInferenceEngine::review_plan(
    const core::ProgramBlueprint& plan, std::span<const core::ConnectorDescriptor> connectors) {
  const bool ready = co_await model_ready();
  if (ending()) co_return std::unexpected(core::answer_stopped_error());
  if (ready) {
    auto report = co_await jobs_->review_plan(plan, connectors);
    if (report) co_return report;
    if (ending()) co_return std::unexpected(core::answer_stopped_error());
  }
  co_return rules_->review_plan(plan);
}

EngineTask<json::Value> CompositeInferenceEngine::fill_step_settings(const core::PlanStep& step,
                                                                     const json::Value& input_schema,
                                                                     const json::Value& context) {
  const bool ready = co_await model_ready();
  if (ending()) co_return std::unexpected(core::answer_stopped_error());
  if (!ready) co_return rules_->step_settings(step, input_schema, context);
  auto first = co_await jobs_->fill_step_settings(step, input_schema, context);
  if (!first && ending()) co_return std::unexpected(core::answer_stopped_error());
  if (first || fails_alike_when_asked_again(first.error())) co_return first;
  // Once the model was ready its answer counts: a second failure is the
  // answer, never a rule guess.
  auto second = co_await jobs_->fill_step_settings(step, input_schema, context);
  co_return second;
}

EngineTask<core::SynthesizedMiniApp> CompositeInferenceEngine::synthesize_mini_app(
    const core::MiniAppRequest& request) {
  const bool ready = co_await model_ready();
  if (ending()) co_return std::unexpected(core::answer_stopped_error());
  // The rules' app says why the model did not make it.
  std::string why = ready ? std::string() : app_made_without_model_note(no_model_reason());
  if (ready) {
    auto app = co_await jobs_->synthesize_mini_app(request);
    // Ended meanwhile, its pieces the model did not write were made by rule.
    if (ending()) co_return std::unexpected(core::answer_stopped_error());
    if (app) co_return app;
    why = app_made_by_rule_note(app.error());
  }
  auto by_rule = rules_->mini_app(request);
  if (by_rule) by_rule->notes.push_back(std::move(why));
  co_return by_rule;
}

EngineTask<json::Value> CompositeInferenceEngine::update_app_state(std::string_view new_input,
                                                                   const json::Value& current_state,
                                                                   const json::Value& state_schema,
                                                                   const core::RowPlace& place) {
  const bool ready = co_await model_ready();
  if (ending()) co_return std::unexpected(core::answer_stopped_error());
  if (ready) {
    auto task = jobs_->update_app_state(new_input, current_state, state_schema, place);
    auto state = co_await std::move(task);
    // Ended meanwhile, the pieces of the input that came after the stop were
    // not read: nothing is kept, so that the whole input can be given again.
    if (ending()) co_return std::unexpected(core::answer_stopped_error());
    // The model's amounts are read as the rules read them before they are
    // kept: a text in a money column is no amount a total counts.
    if (state) co_return fallback::with_model_amounts_read(current_state, std::move(*state), place);
    // The person is told that the rules read it in the model's place.
    auto by_rule = rules_->update_app_state(new_input, current_state, place);
    if (ending() || core::written::readings_stopped()) co_return std::unexpected(core::answer_stopped_error());
    if (by_rule) core::add_update_note(*by_rule, std::string(kReadByRuleAfterModelNote));
    co_return by_rule;
  }
  auto by_rule = rules_->update_app_state(new_input, current_state, place);
  // A reading the program's end cut short is kept by no one: the whole
  // input can be given again.
  if (ending() || core::written::readings_stopped()) co_return std::unexpected(core::answer_stopped_error());
  co_return by_rule;
}

EngineTask<core::ToolChange> CompositeInferenceEngine::build_or_change_tool(
    const core::AppBlueprint& blueprint, const core::CompilePatchRequest& request, const json::Value& data,
    std::span<const core::ConnectorDescriptor> connectors) {
  // This build's own stop flag: a stop of another tool's build never
  // reaches it, and a stop asked before it started is not carried over.
  const builder::ToolBuild build(request.app_id);
  // A stop while the server still loads its model ends the build at once,
  // rather than once the model is in.
  auto readiness = model_ready(build.build_stop_flag());
  const bool ready = co_await std::move(readiness);
  // The program's end stops every build too: its caller hears the end.
  if (ending()) co_return std::unexpected(core::answer_stopped_error());
  if (build.stop_requested()) co_return std::unexpected(builder::build_stopped_error());
  if (ready) {
    auto change = co_await jobs_->build_or_change_tool(blueprint, request, data, connectors);
    // Ended meanwhile, the builder made by rule what the model did not
    // answer: no change is kept.
    if (ending()) co_return std::unexpected(core::answer_stopped_error());
    if (change) {
      keep_rows_the_tool_holds(*change, request, data);
      builder::settle_table_overrides(blueprint, data, *change);
      co_return change;
    }
    // A stopped build ends with the model's error: the person asked for no
    // more work on it.
    if (build.stop_requested()) co_return change;
    // The model was there but its build failed: the rules answer, and their
    // note says so rather than that no model is installed.
    co_return build_tool_by_rule(*rules_, blueprint, request, data, connectors, RuleBuildCause::ModelFailed);
  }
  co_return build_tool_by_rule(*rules_, blueprint, request, data, connectors, RuleBuildCause::NoModel,
                               no_model_reason());
}

EngineTask<std::string> CompositeInferenceEngine::read_picture_text(std::string_view picture) {
  const bool ready = co_await model_ready();
  if (ending()) co_return std::unexpected(core::answer_stopped_error());
  if (!ready) co_return std::unexpected(CoreError::inference(std::string(kPictureNeedsModelText)));
  auto text = co_await jobs_->read_picture_text(picture);
  co_return text;
}

boost::asio::awaitable<std::optional<std::string>> CompositeInferenceEngine::choose_icon(std::string_view name,
                                                                                         std::string_view what_for) {
  const bool ready = co_await model_ready();
  if (ready) {
    auto glyph = co_await jobs_->choose_icon(name, what_for);
    co_return glyph;
  }
  co_return rules_->choose_icon(name, what_for);
}

EngineTask<json::Value> CompositeInferenceEngine::run_small_job(const json::Value& task) {
  const bool ready = co_await model_ready();
  if (ending()) co_return std::unexpected(core::answer_stopped_error());
  if (!ready) co_return std::unexpected(CoreError::inference(std::string(kSmallJobNeedsModelText)));
  auto reply = co_await jobs_->run_small_job(task);
  co_return reply;
}

core::Result<std::shared_ptr<CompositeInferenceEngine>> build_engine(core::EventBus events, EngineOptions options) {
  core::EventBus own_events = events;
  auto store = ModelStore::build(events, std::move(options.store));
  if (!store) return std::unexpected(std::move(store.error()));
  auto sidecar = new_sidecar_manager(std::shared_ptr<const ModelStore>(*store), events, std::move(options.sidecar));
  if (!sidecar) return std::unexpected(std::move(sidecar.error()));

  auto engine = std::make_shared<CompositeInferenceEngine>(std::move(*sidecar), std::move(*store), std::move(options));
  engine->set_event_sender(std::move(own_events));
  // An outside server may be given at start; blanks count as none.
  if (const char* url = std::getenv("QUORVEL_LLAMA_URL"); url != nullptr && !core::unicode::trim(url).empty()) {
    engine->set_llama_server_url(url);
  }
  return engine;
}

}  // namespace quorvel::engine
