#pragma once
// The one engine object through which the application reaches the language
// model.
//
// Every operation first asks whether the local model can answer now
// (model_ready: the managed server is started on demand, then probed), and
// then runs either its model job or its rule-based twin, or fails with a
// plain sentence where no twin exists. Which one runs, and what happens when
// the model job fails, is fixed per operation (see CompositeInferenceEngine).
// Building the engine starts no process and contacts no server.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/judged_request.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/connector_records.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/program_records.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/engine/adapter_cache.hpp"
#include "quorvel/engine/decide.hpp"
#include "quorvel/engine/model_access.hpp"
#include "quorvel/engine/models.hpp"
#include "quorvel/core/row_place.hpp"
#include "quorvel/core/service_records.hpp"
#include "quorvel/engine/sidecar.hpp"

namespace quorvel::engine {

template <class T>
using EngineTask = boost::asio::awaitable<core::Result<T>>;

// ---- the texts of the operations ------------------------------------------

inline constexpr std::string_view kPlanNeedsModelText =
    "Planning a task needs the on-device model. Install or start it in Settings, then try again.";
inline constexpr std::string_view kPictureNeedsModelText =
    "Pictures are read by the model on this computer, and it is not running.";
inline constexpr std::string_view kSmallJobNeedsModelText =
    "The model is not running on this computer, so this cannot be done yet.";
// A plan that could not be had in two attempts: the lead, the last problem,
// then ")".
inline constexpr std::string_view kPlanFailedLead =
    "Quorvel couldn't work out the steps for this job. Try describing it more simply. (";
inline constexpr std::string_view kPlanUnknownConnectionProblem = "the plan named a connection that does not exist";
// A plan the model could not be asked for because the job's description and
// the connections sent with it are too long for its context (the server's
// two counts); asking again would fail the same way.
std::string plan_too_long_text(std::uint64_t prompt_tokens, std::uint64_t context_tokens);
// A plan whose answer was cut off at its token limit; asking again would
// only have the same long answer cut again.
inline constexpr std::string_view kPlanCutOffText =
    "Quorvel couldn't work out the steps for this job: the model's answer was cut off before it was complete. "
    "Try a job with fewer steps, or split it into smaller jobs.";
// Why no model answered, as the notes of work done by rule say it after
// "because ": this when nothing more is known, else model_absence_reason.
inline constexpr std::string_view kNoModelReason =
    "the model that reads your words is not on this computer or not running";
// What the managed server's last start said of why there is no model, when
// it said more than that none runs: it was not ready in time or ended while
// it started (with where its log is), or its model file is incomplete (its
// size beside the catalogue's). None for any other start.
std::optional<std::string> model_absence_reason(const SidecarFailure& failure);
// The last note of a whole tool built by rule because no model answered.
std::string built_by_rule_note(std::string_view why = kNoModelReason);
// The first note of a change that the rules answered and that left the tool
// as it was, and the same after the model's own build failed.
std::string nothing_changed_by_rule_note(std::string_view why = kNoModelReason);
inline constexpr std::string_view kNothingChangedByRuleAfterModelNote =
    "Nothing was changed: the model on this computer could not finish, and Quorvel has no rule for these words. "
    "Try again, or say it in other words.";
// The note of any other change that left the tool as it was.
inline constexpr std::string_view kNothingChangedNote =
    "Nothing was changed: these words asked for nothing that Quorvel could change in the tool.";
// The note of a change the model answered that left the tool as it was
// because the model's answers could not be used, or were cut off.
inline constexpr std::string_view kNothingChangedAnswersUnusableNote =
    "Nothing was changed: the model's answers for these words could not be used. Try again, or say it in other "
    "words.";
inline constexpr std::string_view kNothingChangedAnswersCutOffNote =
    "Nothing was changed: the model's answers for these words were cut off before they were complete. Try again, "
    "perhaps with shorter words.";
// What start-up ends with when the engine cannot be built (then ": " and the
// error).
inline constexpr std::string_view kEngineInitFailedText = "Failed to initialize CompositeInferenceEngine";
// The last note of a whole tool built by rule after the model's own build
// of it failed.
inline constexpr std::string_view kBuiltByRuleAfterModelNote =
    "Built by rule, because the model on this computer could not finish building this tool. It may not be what "
    "you described: build again to have the model read your words.";
// The note of new input read into an app's data by rule after the model's
// answer for it could not be used.
inline constexpr std::string_view kReadByRuleAfterModelNote =
    "Read by rule, because the model on this computer gave no answer that Quorvel could use.";
// The note of a mini app made by rule because no model answered.
std::string app_made_without_model_note(std::string_view why = kNoModelReason);
// The note of a mini app made by rule after the model's own making of it
// failed with `error`: the words and their document too long for the
// model's context (with the server's two counts), the model's answer cut
// off, the model server unable to read it (in its own words), or any other
// failure.
std::string app_made_by_rule_note(const core::CoreError& error);

// ---- the interface callers see --------------------------------------------

// The nine operations, in their order. Arguments are borrowed until the
// returned task completes; every task may run at the same time as any other,
// on one engine.
class EngineService {
 public:
  virtual ~EngineService() = default;

  virtual EngineTask<std::vector<core::PlanStep>> plan_job(std::string_view goal,
                                                           std::span<const core::ConnectorDescriptor> connectors) = 0;
  virtual EngineTask<core::SuperCheckReport> review_plan(const core::ProgramBlueprint& plan,
                                                         std::span<const core::ConnectorDescriptor> connectors) = 0;
  virtual EngineTask<core::json::Value> fill_step_settings(const core::PlanStep& step,
                                                           const core::json::Value& input_schema,
                                                           const core::json::Value& context) = 0;
  virtual EngineTask<core::SynthesizedMiniApp> synthesize_mini_app(const core::MiniAppRequest& request) = 0;
  // New input folded into an app's data; its rows go into `place` (the
  // list the tool's parts show first, under its columns).
  virtual EngineTask<core::json::Value> update_app_state(std::string_view new_input,
                                                         const core::json::Value& current_state,
                                                         const core::json::Value& state_schema,
                                                         const core::RowPlace& place) = 0;
  virtual EngineTask<core::ToolChange> build_or_change_tool(const core::AppBlueprint& blueprint,
                                                            const core::CompilePatchRequest& request,
                                                            const core::json::Value& data,
                                                            std::span<const core::ConnectorDescriptor> connectors) = 0;
  virtual EngineTask<std::string> read_picture_text(std::string_view picture) = 0;
  // A glyph name of the built-in list, or none.
  virtual boost::asio::awaitable<std::optional<std::string>> choose_icon(std::string_view name,
                                                                         std::string_view what_for) = 0;
  // `task` is a small-job task object; the answer is the job's reply.
  virtual EngineTask<core::json::Value> run_small_job(const core::json::Value& task) = 0;
};

// ---- the two sides ---------------------------------------------------------

// The model side of each operation is itself an EngineService (the model
// jobs), run only after model_ready said ready; its choose_icon is the
// choice made with the model's help.

// The rule side: the twins of the operations and the steps of a tool built
// by rule. It holds no state; every member may run on any thread.
class RuleSide {
 public:
  virtual ~RuleSide() = default;

  // The twins.
  virtual core::SuperCheckReport review_plan(const core::ProgramBlueprint& plan) = 0;
  // The step's settings from its own words and its connector's input schema
  // (the step context is passed on for rules that need it).
  virtual core::Result<core::json::Value> step_settings(const core::PlanStep& step,
                                                        const core::json::Value& input_schema,
                                                        const core::json::Value& context) = 0;
  virtual core::Result<core::SynthesizedMiniApp> mini_app(const core::MiniAppRequest& request) = 0;
  virtual core::Result<core::json::Value> update_app_state(std::string_view new_input,
                                                           const core::json::Value& current_state,
                                                           const core::RowPlace& place) = 0;
  // The icon choice with no model.
  virtual std::optional<std::string> choose_icon(std::string_view name, std::string_view what_for) = 0;

  // The steps of a tool built by rule, in the order build_tool_by_rule runs
  // them: each attached file's purpose settled by rule, the parts chosen by
  // rule (with no notes, but for a change of one part: what the rules could
  // not give it, and in notes_if_unchanged why they gave it nothing), the
  // first list's rows, the notes on asks a tool
  // cannot meet, the widget ids a scope covers, the drawn boxes put back,
  // and the tidying after a build.
  virtual builder::JudgedRequest judge_file_purpose(const core::CompilePatchRequest& request) = 0;
  virtual core::Result<core::ToolChange> choose_widgets(const core::AppBlueprint& stored,
                                                        const builder::JudgedRequest& judged,
                                                        const core::json::Value& data,
                                                        std::span<const core::ConnectorDescriptor> connectors) = 0;
  virtual void ensure_first_list_rows(const builder::JudgedRequest& judged, const core::json::Value& data,
                                      core::ToolChange& change) = 0;
  virtual std::vector<std::string> notes_for_unmet_asks(std::string_view request_text) = 0;
  virtual std::vector<std::string> widgets_in_patch_scope(const core::AppBlueprint& blueprint,
                                                          const core::PatchScope& scope) = 0;
  virtual void restore_sketch_boxes(const core::AppBlueprint& stored, std::vector<core::WidgetNode>& widgets) = 0;
  virtual void tidy_tool_widgets(std::vector<core::WidgetNode>& widgets, std::span<const std::string> widget_ids,
                                 bool sketch_boxes_restored) = 0;
  // Whether the request's words meet any rule for a change of the whole of
  // a tool that has parts; when none does, the tool is left as it was. A
  // rule side that cannot tell answers yes.
  virtual bool words_meet_a_rule(const core::AppBlueprint& /*stored*/, const builder::JudgedRequest& /*judged*/,
                                 std::span<const core::ConnectorDescriptor> /*connectors*/) {
    return true;
  }
};

// A tool built or changed by rule: the file purposes, the parts, and for a
// whole-tool change (a Global scope) also the first list's rows, the notes on
// unmet asks with the built-by-rule note last, and an icon when the stored
// tool has none; then drawn boxes put back and the parts tidied. A change of
// the whole of a tool with parts whose words meet no rule brings nothing but
// its notes. A failure of the part choice is answered as it is.
// Why the rules build a tool: no model is ready, or the model's build failed.
// With no model, `no_model_why` says why in the notes (after "because ").
enum class RuleBuildCause { NoModel, ModelFailed };
core::Result<core::ToolChange> build_tool_by_rule(RuleSide& rules, const core::AppBlueprint& stored,
                                                  const core::CompilePatchRequest& request,
                                                  const core::json::Value& data,
                                                  std::span<const core::ConnectorDescriptor> connectors,
                                                  RuleBuildCause cause = RuleBuildCause::NoModel,
                                                  std::string_view no_model_why = kNoModelReason);

// The rule side of this build.
std::shared_ptr<RuleSide> builtin_rule_side();

// A change never writes over the rows a tool holds: when a list the change
// would put rows into holds rows already, none of the change's rows go in
// (they are one set, put under several lists), and the tool's rows stay as
// they are. A note that says an attached file's rows were put in is then
// made to say they were not, and why; so is one of a change that puts no
// rows in at all. Rows read from the words alone that are left out are
// said in a note of their own. Run on every change, the model's and the
// rules', before it is handed on.
void keep_rows_the_tool_holds(core::ToolChange& change, const core::CompilePatchRequest& request,
                              const core::json::Value& data);

// ---- the model side --------------------------------------------------------

// The model side's state: the managed server, where the server is, the two
// adapter lookups, the event sender and the thinking flag. It is what model
// requests and decisions are given (ModelAccess, DecisionEngine).
//
// Server address: the managed server on 127.0.0.1 and its current port, or
// an outside server set by set_llama_server_url. The run's key is sent only
// to the managed server; requests to an outside server carry no key.
class LlamaCppHttpEngine final : public ModelAccess, public DecisionEngine {
 public:
  LlamaCppHttpEngine(SidecarManager sidecar, std::chrono::milliseconds health_timeout,
                     std::chrono::milliseconds request_timeout = kModelRequestTimeout);
  LlamaCppHttpEngine(const LlamaCppHttpEngine&) = delete;
  LlamaCppHttpEngine& operator=(const LlamaCppHttpEngine&) = delete;

  const SidecarManager& sidecar() const { return sidecar_; }

  // Starts the managed server when it may run (the outcome is not looked
  // at), then asks GET /health within the health time-out: ready on 200 to
  // 299, not ready on any other answer or failure. The program's end
  // (stop_all_requests) ends the wait for the start as a stop does, below.
  boost::asio::awaitable<bool> start_and_probe();
  // The same for work the person can stop: once `stop` is set, or the
  // program's end has come, the wait for the server's start ends (within
  // 20 ms) and the answer is not ready; the start itself goes on for whoever
  // else waits on it. A stop set before the call starts nothing. `stop` must
  // outlive the call only.
  boost::asio::awaitable<bool> start_and_probe(const std::atomic<bool>& stop);
  // The same, with the sentence for the person that says why a server that
  // is not ready is not (nothing answered there, or what it answered).
  struct ServerHealth {
    bool ready = false;
    std::string problem;
  };
  boost::asio::awaitable<ServerHealth> start_and_check();

  // The base URL without a final "/": the outside server's address, else
  // "http://127.0.0.1:" and the managed port.
  std::string llama_base_url() const;
  // Trims the text and every final "/". Empty, or the managed server's own
  // address on 127.0.0.1 (any port this run's manager has held), clears the
  // setting and the outside flag; an http or https address is kept as the
  // outside server and sets the flag. Any other text is refused: false, and
  // nothing changes.
  bool set_llama_server_url(std::string url);
  void set_thinking_mode(bool on);
  void set_event_sender(core::EventBus events);
  // Publishes BuildProgress when a sender is held; nothing otherwise.
  void report_build_progress(std::string_view app_id, std::uint32_t done, std::uint32_t total,
                             std::string_view label) const;

  // ModelAccess and DecisionEngine.
  boost::asio::awaitable<void> ensure_server(const InFlightRequest* own) override;
  void start_sidecar(const InFlightRequest* own) override;
  ModelEndpoint model_endpoint() override;
  void store_last_use(std::uint64_t unix_seconds) override;
  bool thinking_mode_enabled() override;
  std::optional<core::EventBus> events() override;
  AdapterCache& writer_adapter_cache() override { return writer_cache_; }
  DecisionAdapterCache& decision_adapter_cache() override { return decision_cache_; }
  std::unique_ptr<InFlightRequest> begin_request() override;
  // True once stop_all_requests was called.
  bool stop_requested() override { return closing_.load(); }

  // For the program's end: every model request in flight closes its
  // exchange (the server stops an answer whose client has gone) and fails
  // with the stop, as does every later one before it is sent; no server is
  // started any more. Then waits, at most `within`, until no request is in
  // flight, so that their callers are answered before the runtime stops;
  // false when some still were. Blocks: not for a runtime thread.
  bool stop_all_requests(std::chrono::milliseconds within);

 private:
  // GET /health within the health time-out, without a start.
  boost::asio::awaitable<ServerHealth> probe_health();

  SidecarManager sidecar_;
  std::chrono::milliseconds health_timeout_;
  std::chrono::milliseconds request_timeout_;
  DecisionAdapterCache decision_cache_;
  AdapterCache writer_cache_;
  mutable std::shared_mutex url_lock_;
  std::optional<std::string> url_;
  mutable std::shared_mutex events_lock_;
  std::optional<core::EventBus> events_;
  std::atomic<bool> thinking_{false};
  std::atomic<bool> closing_{false};
};

// The model jobs of this build over `model` (which must outlive them); a
// tool build waits `outline_retry_pause` before it asks for an outline again.
std::unique_ptr<EngineService> builtin_model_jobs(LlamaCppHttpEngine& model,
                                                  std::chrono::milliseconds outline_retry_pause);

// ---- the engine ------------------------------------------------------------

struct EngineOptions {
  ModelStoreOptions store{};
  SidecarTimings sidecar{};
  // The readiness probe's whole-exchange limit.
  std::chrono::milliseconds health_timeout{500};
  // The whole-exchange limit of each chat and completion request.
  std::chrono::milliseconds model_request_timeout = kModelRequestTimeout;
  // The wait before a tool build asks the model for the tool's outline a
  // second time.
  std::chrono::milliseconds outline_retry_pause{3000};
  // The sides; empty: this build's own.
  std::function<std::unique_ptr<EngineService>(LlamaCppHttpEngine&)> model_jobs;
  std::shared_ptr<RuleSide> rules;
};

// The engine. Dispatch, once model_ready has answered:
//   plan_job            ready: the model job, checked, up to two attempts
//                       (one when the request is too long for the model's
//                       context: plan_too_long_text, its answer was cut off:
//                       kPlanCutOffText, or the server could not read it);
//                       not ready: CannotPlan
//                       kPlanNeedsModelText
//   review_plan         the model job; on its failure, or not ready: the twin
//   fill_step_settings  ready: the model job, a second attempt on failure
//                       (then its error; none after a request too long for
//                       the context, an answer cut off or one the server
//                       could not read); not ready: the twin
//   synthesize_mini_app, update_app_state
//                       the model job; on its failure, or not ready: the twin
//   build_or_change_tool
//                       the model job; on its failure the rule path, unless
//                       this build was stopped (then the model's error); not
//                       ready: the rule path; stopped while the server was
//                       still starting: the stop's error at once
//   read_picture_text, run_small_job
//                       ready: the model job and its error; not ready:
//                       Inference with their sentence
//   choose_icon         ready: the choice with the model; not ready: without
// Once the program's end stopped the model's requests (stop_all_requests),
// every operation but choose_icon answers the stop (answer_stopped_error)
// instead of its twin or its rule path; a build, a mini app or a data update
// under way when the end came answers it too, whatever the builder or the
// synthesizer made by rule for the answers that were stopped.
class CompositeInferenceEngine final : public EngineService {
 public:
  CompositeInferenceEngine(SidecarManager sidecar, std::shared_ptr<ModelStore> store, EngineOptions options);
  CompositeInferenceEngine(const CompositeInferenceEngine&) = delete;
  CompositeInferenceEngine& operator=(const CompositeInferenceEngine&) = delete;

  EngineTask<std::vector<core::PlanStep>> plan_job(std::string_view goal,
                                                   std::span<const core::ConnectorDescriptor> connectors) override;
  EngineTask<core::SuperCheckReport> review_plan(const core::ProgramBlueprint& plan,
                                                 std::span<const core::ConnectorDescriptor> connectors) override;
  EngineTask<core::json::Value> fill_step_settings(const core::PlanStep& step, const core::json::Value& input_schema,
                                                   const core::json::Value& context) override;
  EngineTask<core::SynthesizedMiniApp> synthesize_mini_app(const core::MiniAppRequest& request) override;
  EngineTask<core::json::Value> update_app_state(std::string_view new_input, const core::json::Value& current_state,
                                                 const core::json::Value& state_schema,
                                                 const core::RowPlace& place) override;
  EngineTask<core::ToolChange> build_or_change_tool(const core::AppBlueprint& blueprint,
                                                    const core::CompilePatchRequest& request,
                                                    const core::json::Value& data,
                                                    std::span<const core::ConnectorDescriptor> connectors) override;
  EngineTask<std::string> read_picture_text(std::string_view picture) override;
  boost::asio::awaitable<std::optional<std::string>> choose_icon(std::string_view name,
                                                                 std::string_view what_for) override;
  EngineTask<core::json::Value> run_small_job(const core::json::Value& task) override;

  // May the local model be used now? Not ready at once while the fallback
  // is forced (nothing is started or asked); otherwise the managed server is
  // started when it may run and then probed. Never fails.
  boost::asio::awaitable<bool> model_ready();
  // The same for work the person can stop: a stop ends the wait for the
  // server's start, and the answer is not ready (start_and_probe).
  boost::asio::awaitable<bool> model_ready(const std::atomic<bool>& stop);

  // The settings (in memory only).
  std::string llama_base_url() const { return model_.llama_base_url(); }
  bool set_llama_server_url(std::string url) { return model_.set_llama_server_url(std::move(url)); }
  void set_thinking_mode(bool on) { model_.set_thinking_mode(on); }
  bool thinking_mode_enabled() { return model_.thinking_mode_enabled(); }
  void set_force_fallback(bool on) { force_fallback_.store(on); }
  bool force_fallback_enabled() const { return force_fallback_.load(); }
  void set_event_sender(core::EventBus events) { model_.set_event_sender(std::move(events)); }
  void report_build_progress(std::string_view app_id, std::uint32_t done, std::uint32_t total,
                             std::string_view label) const {
    model_.report_build_progress(app_id, done, total, label);
  }

  // Why the model is not ready, for the notes of work done by rule:
  // model_absence_reason of the managed server's last start while no outside
  // server is set and the fallback is not forced; else kNoModelReason.
  std::string no_model_reason() const;

  LlamaCppHttpEngine& model_side() { return model_; }
  const SidecarManager& sidecar() const { return model_.sidecar(); }
  const ModelStore& model_store() const { return *store_; }
  const std::shared_ptr<ModelStore>& shared_model_store() const { return store_; }

 private:
  // True once the program's end stopped the model's requests.
  bool ending();

  LlamaCppHttpEngine model_;
  std::shared_ptr<ModelStore> store_;
  std::unique_ptr<EngineService> jobs_;
  std::shared_ptr<RuleSide> rules_;
  std::atomic<bool> force_fallback_{false};
};

// Builds the engine: the model store (with `events`), the sidecar manager
// over it, the model side, the event sender, and QUORVEL_LLAMA_URL when it
// holds more than blanks. Starts no process and contacts no server; fails
// only with the store's or the manager's error.
core::Result<std::shared_ptr<CompositeInferenceEngine>> build_engine(core::EventBus events, EngineOptions options = {});

}  // namespace quorvel::engine
