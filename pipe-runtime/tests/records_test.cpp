// The program records' JSON forms byte for byte, the record of a goal that
// cannot be planned, and the program table.

#include "quorvel/runtime/program_records.hpp"
#include "runtime_support.hpp"

namespace runtime_test {
namespace {

namespace st = core::program_status;

// One plan with something in every field, so that only the status differs between uses. The goal
// holds quotes, a dash outside ASCII and a line break to exercise escaping. The report says valid
// although its last flag is false, which shows that the writer copies the flags and does not work
// them out again.
core::ProgramBlueprint sample_plan(core::ProgramStatus status) {
  core::ProgramBlueprint p;
  p.program_id = "prog-0a1b2c3d";
  p.user_goal = "Add \"Sparky\" — $120\n";
  p.steps = {step(1, "app.mutate_state", "Add it", {"$_OUTPUT_0"}, "add")};
  p.required_manifest = {{"app.mutate_state", "Your tools", "Step 1: Add it", {"app:mutate_data_json"}}};
  p.superintendent = {true, true, false, {"a", "b"}};
  p.status = std::move(status);
  return p;
}

TEST(ProgramRecords, BlueprintInFieldOrderWithEachStatusForm) {
  const std::string head =
      R"({"program_id":"prog-0a1b2c3d","user_goal":"Add \"Sparky\" — $120\n","steps":[{"step_index":1,)"
      R"("connector_id":"app.mutate_state","summary":"Add it","depends_on":["$_OUTPUT_0"],"raw_intent":"add"}],)"
      R"("required_manifest":[{"connector_id":"app.mutate_state","display_name":"Your tools","reason":"Step 1: Add it",)"
      R"("permissions_required":["app:mutate_data_json"]}],"superintendent":{"is_valid":true,)"
      R"("deterministic_checks_passed":true,"llm_review_passed":false,"warnings_or_errors":["a","b"]},"status":)";
  // A status without data is written as a bare string. One with data becomes an object whose
  // single key is the status name, so a reader has to accept both shapes. The tab in the failure
  // reason comes out as the two characters \t.
  const std::pair<core::ProgramStatus, std::string> cases[] = {
      {st::Draft{}, R"("Draft")"},
      {st::AwaitingManifestApproval{}, R"("AwaitingManifestApproval")"},
      {st::Executing{3}, R"({"Executing":{"current_step":3}})"},
      {st::Completed{}, R"("Completed")"},
      {st::Failed{"The plan has no steps.\t"}, R"({"Failed":{"reason":"The plan has no steps.\t"}})"},
  };
  for (const auto& [status, written] : cases) {
    SCOPED_TRACE(written);
    EXPECT_EQ(runtime::program_blueprint_to_json(sample_plan(status)), head + written + "}");
  }
  // A lone 0xFF byte is not valid UTF-8. The writer must return an error for it and neither throw
  // nor put a replacement character in the record.
  core::ProgramBlueprint bad = sample_plan(st::Draft{});
  bad.user_goal = "\xff";
  EXPECT_FALSE(runtime::program_blueprint_to_json(bad).has_value());
}

TEST(ProgramRecords, RunAndTracesWithAndWithoutANote) {
  // The schema lists b before a on purpose: keys inside JSON values come out sorted, while the
  // trace's own fields keep their fixed order. Likewise 12.0 keeps its decimal point and 5 stays
  // an integer, so number kinds survive the writing.
  runtime::StepTrace plain{.step_index = 2,
                           .connector_id = "web.weather",
                           .summary = "Look it up",
                           .injected_schema = j(R"({"type":"object","properties":{"b":{},"a":{}}})"),
                           .gbnf_grammar = "root ::= object\n",
                           .raw_synthesized_args = j(R"({"city":"$_OUTPUT_1.city"})"),
                           .resolved_args = j(R"({"city":"Hobart"})"),
                           .step_output = j(R"({"temp":12.0,"n":5})"),
                           .duration_ms = 41,
                           .note = std::nullopt};
  // Empty JSON values and an absent note are treated differently. The three values set to null
  // below are still written, as null, and the cleared grammar as an empty string, whereas the note
  // key exists only when there is a note.
  runtime::StepTrace noted = plain;
  noted.injected_schema = nullptr;
  noted.raw_synthesized_args = nullptr;
  noted.resolved_args = nullptr;
  noted.gbnf_grammar.clear();
  noted.note = "Item 2 of 3: could not be done";

  const std::string plain_text =
      R"({"step_index":2,"connector_id":"web.weather","summary":"Look it up",)"
      R"("injected_schema":{"properties":{"a":{},"b":{}},"type":"object"},"gbnf_grammar":"root ::= object\n",)"
      R"("raw_synthesized_args":{"city":"$_OUTPUT_1.city"},"resolved_args":{"city":"Hobart"},)"
      R"("step_output":{"n":5,"temp":12.0},"duration_ms":41})";
  const std::string noted_text =
      R"({"step_index":2,"connector_id":"web.weather","summary":"Look it up","injected_schema":null,)"
      R"("gbnf_grammar":"","raw_synthesized_args":null,"resolved_args":null,"step_output":{"n":5,"temp":12.0},)"
      R"("duration_ms":41,"note":"Item 2 of 3: could not be done"})";
  EXPECT_EQ(runtime::step_trace_to_json(plain), plain_text);
  EXPECT_EQ(runtime::step_trace_to_json(noted), noted_text);

  // The total of 7 is deliberately not the sum of the two traces, which take 41 each. The writer
  // must copy the stored figure and not add up the steps.
  runtime::ProgramRun run{.program_id = "prog-0a1b2c3d",
                          .blueprint = sample_plan(st::Completed{}),
                          .traces = {plain, noted},
                          .final_output = j(R"({"status":"completed"})"),
                          .total_duration_ms = 7};
  auto written = runtime::program_run_to_json(run);
  ASSERT_TRUE(written.has_value());
  // The blueprint is embedded exactly as program_blueprint_to_json writes it alone, so a change to
  // that form changes the run record too.
  EXPECT_EQ(*written, R"({"program_id":"prog-0a1b2c3d","blueprint":)" +
                          *runtime::program_blueprint_to_json(run.blueprint) + R"(,"traces":[)" + plain_text + "," +
                          noted_text + R"(],"final_output":{"status":"completed"},"total_duration_ms":7})");
}

TEST(ProgramRecords, AGoalThatCannotBePlanned) {
  const core::ProgramBlueprint a = runtime::new_program("Send the mail", "Nothing here sends mail.");
  const core::ProgramBlueprint b = runtime::new_program("Send the mail", "Nothing here sends mail.");
  for (const auto& p : {a, b}) {
    // The id is "prog-" followed by eight lowercase hex digits, 13 characters in all. The search
    // starts at position 5 to skip the prefix, whose letters are not all hex digits.
    ASSERT_EQ(p.program_id.size(), 13u);
    EXPECT_TRUE(p.program_id.starts_with("prog-"));
    EXPECT_EQ(p.program_id.find_first_not_of("0123456789abcdef", 5), std::string::npos) << p.program_id;
  }
  // Goal and reason are the same for both, so the id cannot be derived from them alone.
  EXPECT_NE(a.program_id, b.program_id);
  // Both check flags stay true because neither check found fault; only is_valid is false. The
  // reason is stored twice, once in the report's list and once in the Failed status, so either
  // place can explain the failure.
  EXPECT_EQ(runtime::program_blueprint_to_json(a),
            R"({"program_id":")" + a.program_id +
                R"(","user_goal":"Send the mail","steps":[],"required_manifest":[],"superintendent":{"is_valid":false,)"
                R"("deterministic_checks_passed":true,"llm_review_passed":true,"warnings_or_errors":)"
                R"(["Nothing here sends mail."]},"status":{"Failed":{"reason":"Nothing here sends mail."}}})");
}

TEST_F(RuntimeFixture, TheTableReplacesByIdAndNeverShrinks) {
  // Three stores under two ids must leave two entries. The second store reuses the first id with a
  // new goal and status, and the lookup has to return that newer version. Ids are matched exactly,
  // so the same id in capitals finds nothing.
  core::ProgramBlueprint p = sample_plan(st::AwaitingManifestApproval{});
  runtime::store_program(executor, p);
  p.user_goal = "changed";
  p.status = st::Completed{};
  runtime::store_program(executor, p);
  core::ProgramBlueprint other = p;
  other.program_id = "prog-ffffffff";
  runtime::store_program(executor, other);
  EXPECT_EQ(runtime::stored_program_count(executor), 2u);
  auto found = runtime::find_program(executor, "prog-0a1b2c3d");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->user_goal, "changed");
  EXPECT_FALSE(runtime::find_program(executor, "PROG-0A1B2C3D").has_value());
}

}  // namespace
}  // namespace runtime_test
