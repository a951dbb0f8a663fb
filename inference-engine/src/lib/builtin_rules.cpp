// The rule side as this build has it: the twins of the model jobs and the
// steps of a build or change by rule.

#include <memory>

#include "quorvel/builder/decisions/file_purpose.hpp"
#include "quorvel/builder/phrases/list_views.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/engine/choose_icon.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/fallback/merge.hpp"
#include "quorvel/fallback/mini_app.hpp"
#include "quorvel/fallback/plan_review.hpp"
#include "quorvel/fallback/widget_choice.hpp"
#include "quorvel/library/tidy.hpp"

namespace quorvel::engine {

namespace {

namespace json = core::json;

// Answers by rule what the model jobs would answer, and supplies the steps of a rule-made build,
// by forwarding to the fallback, builder and library functions. It keeps no state, so calls do not
// affect one another through it. The build steps do depend on each other: judge_file_purpose comes
// first, since its result is what choose_widgets, ensure_first_list_rows and words_meet_a_rule
// take.
class BuiltinRuleSide final : public RuleSide {
 public:
  // Returns a plain report and so has no way to say it failed, which lets the engine use it as the
  // last answer when the model gives none.
  core::SuperCheckReport review_plan(const core::ProgramBlueprint& plan) override {
    return fallback::fallback_review_plan(plan);
  }
  // Asked when the model is not ready. Once the model was ready, the engine returns the model's
  // own second failure rather than this guess.
  core::Result<json::Value> step_settings(const core::PlanStep& step, const json::Value& input_schema,
                                          const json::Value& context) override {
    return fallback::fallback_step_settings(step, input_schema, context);
  }
  // The note that says why the rules made the app is not added here; the engine appends it to a
  // successful result.
  core::Result<core::SynthesizedMiniApp> mini_app(const core::MiniAppRequest& request) override {
    return fallback::fallback_mini_app(request);
  }
  // Reached both when the model is not ready and after it failed. In the second case the engine
  // adds a note to the state, and in both it drops the result if the program is ending.
  core::Result<json::Value> update_app_state(std::string_view new_input, const json::Value& current_state,
                                             const core::RowPlace& place) override {
    return fallback::fallback_update_app_state(new_input, current_state, place);
  }
  std::optional<std::string> choose_icon(std::string_view name, std::string_view what_for) override {
    return choose_icon_without_engine(name, what_for);
  }

  builder::JudgedRequest judge_file_purpose(const core::CompilePatchRequest& request) override {
    // Keep the builder:: prefix: the method has the same name and parameter, so without it the
    // call would recurse without end. The same holds for the other forwards below whose name and
    // arguments match.
    return builder::judge_file_purpose(request);
  }
  // The base tool is chosen from the request with its rows files only, as
  // the model-led build does; the choice never fails.
  core::Result<core::ToolChange> choose_widgets(const core::AppBlueprint& stored, const builder::JudgedRequest& judged,
                                                const json::Value& data,
                                                std::span<const core::ConnectorDescriptor> connectors) override {
    // Passes rule_request and not the request as first received, which judge_file_purpose was
    // given.
    return fallback::fallback_build_or_change_tool(stored, judged.rule_request, data, connectors);
  }
  // Edits change in place and reports nothing, so it has to run after choose_widgets has produced
  // that change.
  void ensure_first_list_rows(const builder::JudgedRequest& judged, const json::Value& data,
                              core::ToolChange& change) override {
    builder::ensure_first_list_rows(judged.file_table, data, change);
  }
  std::vector<std::string> notes_for_unmet_asks(std::string_view request_text) override {
    return builder::notes_for_unmet_asks(request_text);
  }
  std::vector<std::string> widgets_in_patch_scope(const core::AppBlueprint& tool,
                                                  const core::PatchScope& scope) override {
    return library::widgets_in_patch_scope(tool, scope);
  }
  // The earlier tool is only read; the boxes are put back into the widgets passed in, whose
  // previous contents are not kept.
  void restore_sketch_boxes(const core::AppBlueprint& before, std::vector<core::WidgetNode>& widgets) override {
    library::restore_sketch_boxes(before, widgets);
  }
  void tidy_tool_widgets(std::vector<core::WidgetNode>& widgets, std::span<const std::string> scope_ids,
                         bool add_table) override {
    library::tidy_tool_widgets(widgets, scope_ids, add_table);
  }
  // Reads the same rule_request as choose_widgets, so the question and the build that may follow
  // judge the same words.
  bool words_meet_a_rule(const core::AppBlueprint& stored, const builder::JudgedRequest& judged,
                         std::span<const core::ConnectorDescriptor> connectors) override {
    return fallback::fallback_words_meet_a_rule(stored, judged.rule_request, connectors);
  }
};

}  // namespace

// Each call makes a new object, but having no state they are interchangeable. The engine takes one
// when its options bring no rules.
std::shared_ptr<RuleSide> builtin_rule_side() {
  return std::make_shared<BuiltinRuleSide>();
}

}  // namespace quorvel::engine
