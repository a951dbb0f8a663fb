// The engine's built-in rule side answers with the rule twins: a plan's
// review and a step's settings by rule, and the parts of a tool chosen from
// the request with its rows files only.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/engine/engine_service.hpp"

namespace {

namespace core = quorvel::core;
namespace engine = quorvel::engine;
namespace json = quorvel::core::json;

TEST(BuiltinRuleTwins, AnswersWithTheRuleTwins) {
  auto rules = engine::builtin_rule_side();
  // A default-built blueprint has no steps, and the review answers with exactly one message. The
  // whole list is compared, so a second message would fail too.
  EXPECT_EQ(rules->review_plan(core::ProgramBlueprint{}).warnings_or_errors,
            std::vector<std::string>{"Plan contains zero steps."});
  core::PlanStep scan;
  scan.step_index = 3;
  scan.connector_id = "fs.scan_directory";
  scan.summary = "the summary";
  scan.raw_intent = "audio";
  // The schema names directory alone, with the default "/d". The expected settings take that
  // default and also hold max_results and pattern, which the schema does not list.
  const json::Value schema = json::parse(R"({"type":"object","properties":{"directory":{"type":"string","default":"/d"}}})").value();
  auto settings = rules->step_settings(scan, schema, json::Value::object());
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(json::to_text(*settings).value(), R"({"directory":"/d","max_results":10,"pattern":"*.wav"})");
  // The copy keeps the step's index and summary and changes the connector and the intent. For this
  // step, given an empty schema and context, an error is expected in place of settings.
  core::PlanStep meet = scan;
  meet.connector_id = "calendar.schedule_event";
  meet.raw_intent = "meet";
  EXPECT_FALSE(rules->step_settings(meet, {}, {}).has_value());
}

TEST(BuiltinRuleTwins, ThePartsAreChosenFromTheRequestWithItsRowsFilesOnly) {
  auto rules = engine::builtin_rule_side();
  core::AppBlueprint tool;
  tool.app_id = "app-test";
  tool.title = "Renovation";
  for (const auto& [id, kind, row, span] : {std::tuple{"a", "viz.metric", 1, 2}, std::tuple{"b", "data.grid", 3, 2},
                                            std::tuple{"c", "text.callout", 5, 1}}) {
    core::WidgetNode w;
    w.id = id;
    w.widget_type = kind;
    w.title = "Metric";
    w.binding_key = "expenses";
    // The row and span come out of the tuple as int, and braces refuse a narrowing conversion,
    // hence the casts. The widgets stack without overlap: rows 1-2, 3-4 and 5.
    w.grid = core::WidgetGridRect{1, static_cast<std::uint16_t>(row), 12, static_cast<std::uint8_t>(span)};
    w.props = json::Value::object();
    tool.widgets.push_back(std::move(w));
  }
  quorvel::builder::JudgedRequest outcome;
  outcome.rule_request.app_id = "app-test";
  outcome.rule_request.scope = core::PatchScope{core::PatchScope::Global{}};
  outcome.rule_request.prompt = "a kanban for invoices";
  // The copy comes before the second prompt is set, so both requests share app id and scope and
  // differ in their prompt alone. The kanban asked for in rule_request must appear, and the timer
  // asked for in build_request must not.
  outcome.build_request = outcome.rule_request;
  outcome.build_request.prompt = "a timer";
  const auto change = rules->choose_widgets(tool, outcome, json::Value::object(), std::vector<core::ConnectorDescriptor>{});
  ASSERT_TRUE(change) << change.error().text();
  ASSERT_EQ(change->deterministic_formulas.size(), 2u);
  EXPECT_EQ(change->deterministic_formulas[0],
            (core::DeterministicFormula{"f_sum_amount", "total_spent", "SUM(expenses.amount)", "The sum of every amount"}));
  // Dividing by 11 takes the 10% tax out of a total that already includes it: a sum of 110 gives
  // 10.
  EXPECT_EQ(change->deterministic_formulas[1], (core::DeterministicFormula{"f_gst_calc", "gst_total",
                                                                           "ROUND(SUM(expenses.amount) / 11, 2)",
                                                                           "10% GST calculation"}));
  const auto has = [&](std::string_view kind) {
    for (const auto& w : change->widgets)
      if (w.widget_type == kind) return true;
    return false;
  };
  EXPECT_TRUE(has("data.kanban"));
  EXPECT_FALSE(has("action.timer"));
  EXPECT_EQ(change->connector_pipes.size(), 2u);
  EXPECT_TRUE(change->notes.empty());
}

}  // namespace
