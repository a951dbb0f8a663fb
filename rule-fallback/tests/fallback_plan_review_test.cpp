// The rule twins of the plan review and of a step's settings. Without the
// model a step's settings come from its own words, references to earlier
// outputs and its schema's defaults; sample values never reach a connector.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"
#include "quorvel/fallback/plan_review.hpp"

namespace {

namespace core = quorvel::core;
namespace fallback = quorvel::fallback;
namespace json = quorvel::core::json;

// The tests read these fixed values back: step_index 3 is the number in the expected error texts,
// and the summary stands in for a blank intent in a mail search. Tests that leave depends_on empty
// expect references to output 1, not to the step just before this one.
core::PlanStep step(std::string connector, std::string intent, std::vector<std::string> depends_on = {}) {
  core::PlanStep s;
  s.step_index = 3;
  s.connector_id = std::move(connector);
  s.summary = "the summary";
  s.raw_intent = std::move(intent);
  s.depends_on = std::move(depends_on);
  return s;
}

// A schema whose properties carry the given defaults.
json::Value schema_with(const json::Value& defaults) {
  // Each property is declared a string whatever its default is. The tests still expect a number
  // such as max_results 3 to come back as a number, so the lookup goes by the default and not by
  // the declared type.
  json::Value properties = json::Value::object();
  for (const auto& [key, value] : defaults.items()) properties[key] = {{"type", "string"}, {"default", value}};
  return {{"type", "object"}, {"properties", properties}};
}

// EXPECT_TRUE does not stop the test, so after an error the caller gets an empty value and its own
// comparison fails too, instead of reading an answer that is not there.
json::Value settings(const core::PlanStep& s, const json::Value& schema = json::Value::object()) {
  auto answer = fallback::fallback_step_settings(s, schema, json::Value::object());
  EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error().text());
  return answer ? *answer : json::Value();
}

// Comparing text also pins the sorted order of the keys and the form of the numbers. The result is
// dereferenced unchecked, so pass only values that can be written.
std::string written(const json::Value& v) {
  return *json::to_text(v);
}

std::string missing_text(std::string_view connector, std::string_view what) {
  return std::string(fallback::kStepSettingsNeedModelLead) + "3 (" + std::string(connector) +
         "): " + std::string(what) + "." + std::string(fallback::kStepSettingsNeedModelTail);
}

// The ASSERT guards the error() calls after it, which need a failed answer. It leaves only this
// helper, so the calling test goes on to its next check.
void expect_missing(const core::PlanStep& s, const json::Value& schema, std::string_view what) {
  auto answer = fallback::fallback_step_settings(s, schema, json::Value::object());
  ASSERT_FALSE(answer.has_value()) << written(*answer);
  EXPECT_EQ(answer.error().kind(), core::CoreError::Kind::Inference);
  EXPECT_EQ(answer.error().text(), missing_text(s.connector_id, what));
}

// The second plan has a step with an empty intent and still passes: the rule review does not judge
// a step's words.
TEST(FallbackReviewPlan, OnlyAnEmptyPlanFails) {
  core::ProgramBlueprint empty;
  EXPECT_EQ(fallback::fallback_review_plan(empty),
            (core::SuperCheckReport{false, true, true, {"Plan contains zero steps."}}));
  core::ProgramBlueprint one;
  one.steps = {step("web.weather", "")};
  EXPECT_EQ(fallback::fallback_review_plan(one), (core::SuperCheckReport{true, true, true, {}}));
}

// Other tests build their expected errors from the constants themselves, so a reworded lead or
// tail would pass them; this literal catches it.
TEST(FallbackStepSettings, TheErrorTextIsPinned) {
  EXPECT_EQ(missing_text("fs.scan_directory", "x"),
            "The model that reads your words is not on this computer or not running, so Quorvel cannot work out the "
            "settings of step 3 (fs.scan_directory): x. Start the model in Settings, then run the job again.");
}

TEST(FallbackStepSettings, FolderScanTakesItsFolderFromTheSchemaAndItsPatternFromTheWords) {
  const json::Value schema = schema_with({{"directory", "/home/me/Recordings"}});
  struct Case {
    std::string_view intent, pattern;
  };
  // Hints count inside longer words, so wavelength gives the same pattern as WAV. Downloads is no
  // hint: that case gets the catch-all pattern, and its folder is still the schema's default.
  for (const Case& c : std::vector<Case>{{"Find the newest WAV recording", "*.wav"},
                                         {"scan receipts and invoices", "*.pdf"},
                                         {"look at my Downloads folder", "*.*"},
                                         {"swap the audio files", "*.wav"},
                                         {"wavelength report", "*.wav"}}) {
    SCOPED_TRACE(c.intent);
    EXPECT_EQ(written(settings(step("fs.scan_directory", std::string(c.intent)), schema)),
              R"({"directory":"/home/me/Recordings","max_results":10,"pattern":")" + std::string(c.pattern) + "\"}");
  }
  // Defaults of the schema bound the scan; the words still pick the pattern.
  EXPECT_EQ(written(settings(step("fs.scan_directory", "any audio"),
                             schema_with({{"directory", "/d"}, {"pattern", "*.txt"}, {"max_results", 3}}))),
            R"({"directory":"/d","max_results":3,"pattern":"*.wav"})");
  // The words hold no hint here, so the schema's pattern stands before the catch-all would, while
  // max_results has no default and becomes 10.
  EXPECT_EQ(written(settings(step("fs.scan_directory", "all of it"),
                             schema_with({{"directory", "/d"}, {"pattern", "*.txt"}}))),
            R"({"directory":"/d","max_results":10,"pattern":"*.txt"})");
}

TEST(FallbackStepSettings, AFolderScanWithNoFolderStops) {
  expect_missing(step("fs.scan_directory", "look at my Downloads folder"), json::Value::object(),
                 "the step does not say which folder to scan");
  // A default that is present but null counts as none; copied as it is, it would put a null
  // directory into the settings.
  expect_missing(step("fs.scan_directory", "x"), schema_with({{"directory", nullptr}}),
                 "the step does not say which folder to scan");
}

// The raw_hint is the intent unchanged, and an empty intent is no error here. A currency in the
// schema wins over the built-in AUD.
TEST(FallbackStepSettings, ReadersAndCleanersHandOnEarlierOutputs) {
  EXPECT_EQ(written(settings(step("doc.extract_invoice", "Read the INVOICE from Bunnings"))),
            R"({"currency":"AUD","raw_hint":"Read the INVOICE from Bunnings","source_file":"$_OUTPUT_1.latest_file"})");
  EXPECT_EQ(written(settings(step("doc.extract_invoice", ""), schema_with({{"currency", "EUR"}}))),
            R"({"currency":"EUR","raw_hint":"","source_file":"$_OUTPUT_1.latest_file"})");
  EXPECT_EQ(written(settings(step("audio.denoise_local", "clean it"))),
            R"({"attenuation_db":18.5,"input_file":"$_OUTPUT_1.latest_file","output_format":"wav"})");
  EXPECT_EQ(written(settings(step("core.conditional_branch", "only if it has an address"))),
            R"({"left_operand":"$_OUTPUT_1.sender_email","on_false":"abort","on_true":"continue",)"
            R"("operator":"contains","right_operand":"@"})");
  EXPECT_EQ(written(settings(step("core.loop_items", "each file"))),
            R"({"items":"$_OUTPUT_1.files","operation":"inspect_metadata"})");
}

// The query is the trimmed intent, or the summary when the intent is only white space. With both
// empty the schema's query is used, and without that the step fails.
TEST(FallbackStepSettings, AMailSearchLooksForTheStepsOwnWords) {
  EXPECT_EQ(written(settings(step("mail.search_messages", "  invoices from the builder "))),
            R"({"folder":"INBOX","limit":5,"query":"invoices from the builder"})");
  EXPECT_EQ(written(settings(step("mail.search_messages", " "))),
            R"({"folder":"INBOX","limit":5,"query":"the summary"})");
  core::PlanStep wordless = step("mail.search_messages", "");
  wordless.summary = "";
  expect_missing(wordless, json::Value::object(), "the step does not say what to search for");
  EXPECT_EQ(written(settings(wordless, schema_with({{"query", "is:unread"}, {"folder", "Work"}}))),
            R"({"folder":"Work","limit":5,"query":"is:unread"})");
}

// Attendee, length and title can be filled in from a reference, a fixed 30 minutes and the intent.
// The slot cannot, so with words that give no time it comes from the schema or the step fails.
TEST(FallbackStepSettings, NoMeetingIsMadeUp) {
  expect_missing(step("calendar.schedule_event", "Book a sync with the sender"), json::Value::object(),
                 "the step does not say when the event should be");
  EXPECT_EQ(written(settings(step("calendar.schedule_event", "Book a sync with the sender"),
                             schema_with({{"slot", "2026-12-17T10:00"}}))),
            R"({"attendee_email":"$_OUTPUT_1.sender_email","duration_minutes":30,"slot":"2026-12-17T10:00",)"
            R"("title":"Book a sync with the sender"})");
}

// A row is added only when three things meet: an app_id in the schema, a dependency on output 2,
// and words that name part of the reading. Each failing case takes one of them away.
TEST(FallbackStepSettings, OnlyAnEarlierReadingIsAddedAndOnlyToTheNamedApp) {
  const json::Value app = schema_with({{"app_id", "app-kitchen"}});
  EXPECT_EQ(written(settings(step("app.mutate_state", "Add the Vendor and amount", {"$_OUTPUT_2"}), app)),
            R"({"app_id":"app-kitchen","operation":"append_expense","record":{"amount":"$_OUTPUT_2.amount",)"
            R"("category":"$_OUTPUT_2.category","date":"$_OUTPUT_2.date","notes":"$_OUTPUT_2.summary",)"
            R"("vendor":"$_OUTPUT_2.vendor"}})");
  // A reference to step 21 is none to step 2, whose fields the row would
  // take; one to a field of step 2 is one.
  expect_missing(step("app.mutate_state", "vendor", {"$_OUTPUT_21"}), app, "the step does not say what to add");
  // Read with the case before it: a plain prefix search for output 2 would accept 21 as well, so
  // the digits must end where the number does.
  EXPECT_TRUE(fallback::fallback_step_settings(step("app.mutate_state", "vendor", {"$_OUTPUT_2.vendor"}), app, {}));

  expect_missing(step("app.mutate_state", "Add the vendor", {"$_OUTPUT_2"}), json::Value::object(),
                 "the step does not say which app to change");
  // The sample log rows are never written.
  expect_missing(step("app.mutate_state", "Add the Vendor and amount", {"$_OUTPUT_1"}), app,
                 "the step does not say what to add");
  expect_missing(step("app.mutate_state", "log the clean_file_path", {"$_OUTPUT_2"}), app,
                 "the step does not say what to add");
}

TEST(FallbackStepSettings, OtherConnectorsGetTheStepsWords) {
  // The second id differs from a known connector in case alone, so ids are matched exactly. The
  // schema's city is left out too: defaults are not merged in for these connectors.
  for (std::string_view id : {"web.weather", "FS.scan_directory", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(written(settings(step(std::string(id), "What's the weather, Sydney?"), schema_with({{"city", "Paris"}}))),
              R"({"intent":"What's the weather, Sydney?"})");
  }
}

TEST(FallbackStepSettings, OddSchemasCountAsNoDefaults) {
  // Each schema breaks off at another depth: null, a bare string, properties that is a number, and
  // a property that is a string. The lookup has to check the type at each level before it goes
  // deeper.
  for (const json::Value& schema : {json::Value(nullptr), json::Value("x"), json::Value{{"properties", 3}},
                                    json::Value{{"properties", {{"directory", "plain"}}}}}) {
    SCOPED_TRACE(schema.dump());
    expect_missing(step("fs.scan_directory", "x"), schema, "the step does not say which folder to scan");
  }
}

}  // namespace
