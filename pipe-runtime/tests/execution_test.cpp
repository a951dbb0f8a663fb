// Running stored programs: what must hold before any step runs, the events
// and traces of each step, references between steps, the second attempt and
// when it is safe, loops over at most 25 items, and condition stops.

#include "quorvel/runtime/execution.hpp"
#include "quorvel/runtime/program_records.hpp"
#include "quorvel/runtime/step_runner.hpp"
#include "runtime_support.hpp"

namespace runtime_test {
namespace {

namespace st = core::program_status;

// An empty schema sets no limits, so a connector added with it takes whatever settings the test's
// engine makes up. Tests that are not about settings use it to keep the schema check out of the
// way.
const json::Value kAnySchema = json::Value::object();

// Builds a closed object schema around the given properties, which must be the text of a JSON
// object. The additionalProperties part matters: it is what makes a setting outside the list a
// misfit, as the forward_to test relies on.
json::Value schema_with(std::string_view properties_json) {
  return j(R"({"type":"object","additionalProperties":false,"properties":)" + std::string(properties_json) + "}");
}

// Tests store a program, run it by its id and then look at three places: the run's result, the
// published events and the stored copy. The registry, the fake engine and the event log belong to
// the fixture, so a test that runs several cases has to clear or allow for what the case before
// left there.
struct Execution : RuntimeFixture {
  // Makes a program that is ready to run: a fresh id, the given steps, a manifest worked out from
  // them and a stored copy. The caller gets its own copy back, so a change to that copy reaches a
  // run after another store_program, because run passes on just the id.
  core::ProgramBlueprint stored(std::vector<core::PlanStep> steps,
                                core::ProgramStatus status = st::AwaitingManifestApproval{}) {
    core::ProgramBlueprint p;
    p.program_id = runtime::new_program_id();
    p.user_goal = "The goal";
    p.steps = std::move(steps);
    for (const auto& s : p.steps) {
      bool seen = false;
      // The manifest gets one entry for a connector however many steps use it, in order of first
      // use: steps 1 to 4 on the same condition connector give a single entry.
      for (const auto& m : p.required_manifest) seen = seen || m.connector_id == s.connector_id;
      // The display name differs from the id on purpose, so a message such as "Name of a.read has
      // not been allowed" proves that the manifest's name is shown and not the connector's id.
      if (!seen) p.required_manifest.push_back({s.connector_id, "Name of " + s.connector_id, "Step", {}});
    }
    p.status = std::move(status);
    runtime::store_program(executor, p);
    return p;
  }

  // The approval a person gives by allowing the whole manifest: the ids of its entries, in the
  // same order.
  std::vector<std::string> everything(const core::ProgramBlueprint& p) {
    std::vector<std::string> ids;
    for (const auto& m : p.required_manifest) ids.push_back(m.connector_id);
    return ids;
  }

  core::Result<runtime::ProgramRun> run(const core::ProgramBlueprint& p) { return run(p.program_id, everything(p)); }
  // block_on drives the coroutine to its end before returning, so the approved list outlives the
  // run and the events and the stored status can be checked on the next line.
  core::Result<runtime::ProgramRun> run(std::string_view id, std::vector<std::string> approved) {
    return core::block_on(runtime::execute_program(executor, id, approved));
  }

  // The event names only.
  std::vector<std::string> names() {
    // Reading the events also empties the log, so a test can call either this or published() once
    // for a run; a second call would see just what came after.
    std::vector<std::string> out;
    for (const std::string& e : published()) out.push_back(j(e)["event_type"].get<std::string>());
    return out;
  }
};

TEST_F(Execution, StepsRunInOrderWithTheirEventsTracesAndReferences) {
  add(descriptor("src.read"), schema_with(R"({"q":{"type":"string"}})"),
      [](const json::Value&, std::size_t) { return j(R"({"amount":12.5,"full_text":"long"})"); });
  // The schema asks for text in total but leaves n open, so n can arrive as a number. The
  // connector hands its settings back under "got", which puts what it really received into the
  // step's output.
  auto sink = add(descriptor("sink.read"), schema_with(R"({"total":{"type":"string"},"n":{}})"),
                  [](const json::Value& s, std::size_t) {
                    return json::Value{{"got", s}};
                  });
  // Step 2's answer holds the same reference in two forms. Inside other text it is written into
  // the string, giving "Total 12.5 AUD"; as the whole value it is replaced by the value itself, so
  // n becomes the number 12.5 and not the text "12.5".
  engine->fill = [](const core::PlanStep& s, const json::Value&, const json::Value&) -> core::Result<json::Value> {
    if (s.step_index == 1) return j(R"({"q":"fees"})");
    return j(R"({"total":"Total $_OUTPUT_1.amount AUD","n":"$_OUTPUT_1.amount"})");
  };
  const auto p = stored({step(1, "src.read", "Find it"), step(2, "sink.read", "Use it", {}, "use")});
  auto done = run(p);
  ASSERT_TRUE(done.has_value()) << core::format_core_error(done.error());

  const std::string id = p.program_id;
  // The comparison covers order and exact text: StepExecuting, PipeResolved and StepCompleted for
  // step 1, the same for step 2, then one ProgramCompleted. Keys inside an object come out sorted,
  // so n stands before total although the engine gave total first.
  EXPECT_EQ(published(), (std::vector<std::string>{
                             R"({"event_type":"StepExecuting","payload":{"program_id":")" + id +
                                 R"(","step_index":1,"connector_id":"src.read","summary":"Find it"}})",
                             R"({"event_type":"PipeResolved","payload":{"program_id":")" + id +
                                 R"(","step_index":1,"resolved_args":{"q":"fees"}}})",
                             R"({"event_type":"StepCompleted","payload":{"program_id":")" + id +
                                 R"(","step_index":1,"output":{"amount":12.5,"full_text":"long"}}})",
                             R"({"event_type":"StepExecuting","payload":{"program_id":")" + id +
                                 R"(","step_index":2,"connector_id":"sink.read","summary":"Use it"}})",
                             R"({"event_type":"PipeResolved","payload":{"program_id":")" + id +
                                 R"(","step_index":2,"resolved_args":{"n":12.5,"total":"Total 12.5 AUD"}}})",
                             R"({"event_type":"StepCompleted","payload":{"program_id":")" + id +
                                 R"(","step_index":2,"output":{"got":{"n":12.5,"total":"Total 12.5 AUD"}}}})",
                             R"({"event_type":"ProgramCompleted","payload":{"program_id":")" + id + R"("}})",
                         }));
  EXPECT_EQ(sink->calls().size(), 1u);
  // The engine saw step 1's output compacted, and the goal, under their keys.
  ASSERT_EQ(engine->contexts.size(), 2u);
  // The compacted copy has lost full_text and kept amount, while the StepCompleted event above
  // still carries both. Contexts are kept in the order the engine was asked, so index 1 is step 2.
  EXPECT_EQ(text_of(engine->contexts[1]["results"]), R"({"$_OUTPUT_1":{"amount":12.5}})");

  ASSERT_EQ(done->traces.size(), 2u);
  // A copy, because two of its fields are overwritten below before the whole trace is compared as
  // text.
  runtime::StepTrace second = done->traces[1];
  EXPECT_EQ(text_of(second.raw_synthesized_args), R"({"n":"$_OUTPUT_1.amount","total":"Total $_OUTPUT_1.amount AUD"})");
  EXPECT_EQ(text_of(second.injected_schema), text_of(schema_with(R"({"total":{"type":"string"},"n":{}})")));
  EXPECT_FALSE(second.gbnf_grammar.empty());
  EXPECT_FALSE(second.note.has_value());
  // The time taken changes from run to run and the grammar is long, so both get fixed values for
  // the comparison. That the grammar is not empty has to be checked before this, since afterwards
  // it is just "G".
  second.duration_ms = 0;
  second.gbnf_grammar = "G";
  EXPECT_EQ(
      runtime::step_trace_to_json(second),
      R"({"step_index":2,"connector_id":"sink.read","summary":"Use it","injected_schema":)" +
          text_of(second.injected_schema) +
          R"(,"gbnf_grammar":"G","raw_synthesized_args":{"n":"$_OUTPUT_1.amount","total":"Total $_OUTPUT_1.amount AUD"},)"
          R"("resolved_args":{"n":12.5,"total":"Total 12.5 AUD"},"step_output":{"got":{"n":12.5,"total":"Total 12.5 AUD"}},)"
          R"("duration_ms":0})");
  EXPECT_EQ(text_of(done->final_output), R"({"got":{"n":12.5,"total":"Total 12.5 AUD"}})");
  EXPECT_TRUE(std::holds_alternative<st::Completed>(done->blueprint.status));
  // The returned blueprint and the stored one are separate copies, so both are checked: a run that
  // updated just the first would leave the store out of date.
  EXPECT_TRUE(std::holds_alternative<st::Completed>(runtime::find_program(executor, id)->status));
  // A completed program may run again, from the stored copy.
  EXPECT_TRUE(run(p).has_value());
}

// The refusals come before the first step is announced, so besides the error text each case
// expects an empty event log. The two runs after the table show the other side: what is allowed to
// go through.
TEST_F(Execution, NothingRunsUnlessTheProgramIsFoundCheckedAndAllowed) {
  add(descriptor("a.read"), kAnySchema, [](const json::Value&, std::size_t) { return json::Value::object(); });
  // This program's connector exists and is approved in its case below, so the Failed status is the
  // one thing left that can stop it.
  const auto failed = stored({step(1, "a.read")}, st::Failed{"Step 1 uses something Quorvel does not have (x)."});
  const auto waiting = stored({step(1, "a.read")});
  struct Case {
    const char* name;
    std::string id;
    std::vector<std::string> approved;
    const char* error;
  };
  // The cases go from no such program, to a failed check, to missing approval. In the last one
  // "A.READ" differs from the manifest's id in letter case alone and still does not count as
  // approval for a.read.
  const Case cases[] = {
      {"never stored",
       "prog-nothere",
       {},
       "That task does not exist (prog-nothere). Describe it again."},
      {"failed its check",
       failed.program_id,
       {"a.read"},
       "Validation error: This task did not pass its check, so Quorvel will not run it. Change the task and show the "
       "steps again."},
      {"nothing approved",
       waiting.program_id,
       {},
       "Manifest approval error: Name of a.read has not been allowed for this task. Press Run task to allow the steps "
       "shown."},
      {"another connector approved",
       waiting.program_id,
       {"b.read", "A.READ"},
       "Manifest approval error: Name of a.read has not been allowed for this task. Press Run task to allow the steps "
       "shown."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = run(c.id, c.approved);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(core::format_core_error(outcome.error()), c.error);
    EXPECT_TRUE(published().empty());
  }
  // Repeats and extra ids do no harm.
  EXPECT_TRUE(run(waiting.program_id, {"x", "a.read", "a.read"}).has_value());
  // A program without steps runs to its own final output.
  auto empty = run(stored({}));
  // With no steps there is no last output to hand back, so the run succeeds with a plain completed
  // status as its final output.
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->traces.empty());
  EXPECT_EQ(text_of(empty->final_output), R"({"status":"completed"})");
}

// gone.tool is on the manifest and approved but was never added to the registry. The run therefore
// gets past approval, finishes step 1 and fails when it comes to step 2.
TEST_F(Execution, AFailingStepEndsTheRunAndKeepsTheStoredStatus) {
  add(descriptor("a.read"), kAnySchema, [](const json::Value&, std::size_t) { return json::Value::object(); });
  const auto p = stored({step(1, "a.read"), step(2, "gone.tool", "Use it")});
  auto outcome = run(p.program_id, {"a.read", "gone.tool"});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(core::format_core_error(outcome.error()), "There is no connector gone.tool in Quorvel.");
  // The last StepExecuting is step 2's: a step is announced before its connector is looked up. No
  // ProgramCompleted follows, and step 1's work stays reported as done.
  EXPECT_EQ(names(), (std::vector<std::string>{"StepExecuting", "PipeResolved", "StepCompleted", "StepExecuting"}));
  EXPECT_TRUE(
      std::holds_alternative<st::AwaitingManifestApproval>(runtime::find_program(executor, p.program_id)->status));
}

TEST_F(Execution, SettingsThatDoNotFitTheSchemaNeverReachTheConnector) {
  auto mail = add(descriptor("mail.read"), schema_with(R"({"query":{"type":"string"}})"),
                  [](const json::Value&, std::size_t) { return json::Value::object(); });
  // An answer steered by an earlier result: a setting the connector never asked for.
  engine->fill = [](const core::PlanStep&, const json::Value&, const json::Value&) -> core::Result<json::Value> {
    // query fits the schema and forward_to does not, so one extra setting is enough to refuse the
    // whole answer; it is not dropped so that the rest can run.
    return j(R"({"query":"fees","forward_to":"someone@example.com"})");
  };
  auto outcome = run(stored({step(1, "mail.read")}));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(core::format_core_error(outcome.error()),
            "Validation error: The settings worked out for step 1 do not fit what mail.read takes, so it was not run "
            "(forward_to: is not a setting of this step).");
  EXPECT_TRUE(mail->calls().empty());
  // There is no PipeResolved, which shows that the settings are checked against the schema before
  // they are announced as resolved.
  EXPECT_EQ(names(), (std::vector<std::string>{"StepExecuting"}));
}

TEST_F(Execution, ASecondAttemptNeverRepeatsAChangeAtAnOutsideService) {
  struct Case {
    const char* name;
    core::ConnectorDescriptor connector;
    bool retried;
  };
  // What decides is whether repeating could change something outside. Both built-ins may run
  // again, even the one that changes a tool. Among outside services just the one marked "read"
  // may; one that leaves its mark empty is treated like one that changes things.
  const Case cases[] = {
      {"a built-in that reads", descriptor("t.read", {"fs:read_workspace"}), true},
      {"a built-in that changes a tool", descriptor("t.mutate", {"app:mutate_data_json"}), true},
      {"an outside service it may read", descriptor("t.web", {}, "read"), true},
      {"an outside service it changes", descriptor("t.post", {"net:read"}, "change"), false},
      {"an outside service that does not say", descriptor("t.odd", {}, ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rule is checked on its own here and through a real run below, against the same expected
    // value, so the two cannot drift apart unnoticed.
    EXPECT_EQ(runtime::may_run_again(c.connector), c.retried);
    // Events and engine contexts left by the case before are thrown away, since the counts below
    // are for this case alone.
    published();
    engine->contexts.clear();
    auto connector =
        add(c.connector, kAnySchema,
            [id = c.connector.connector_id](const json::Value& s, std::size_t call) -> core::Result<json::Value> {
              // Calls are counted from 1, so the first attempt fails and a second one would
              // succeed. A case that must not retry is then easy to tell: its run ends with this
              // error after a single call.
              if (call == 1) return std::unexpected(core::CoreError::connector(id, "The service did not answer."));
              return json::Value{{"ok", s}};
            });
    int fills = 0;
    engine->fill = [&fills](const core::PlanStep&, const json::Value&,
                            const json::Value&) -> core::Result<json::Value> {
      // The number goes up each time the engine is asked, so the settings themselves show which
      // attempt an event, a trace or an output came from.
      return json::Value{{"try", ++fills}};
    };
    auto outcome = run(stored({step(1, c.connector.connector_id)}));
    if (!c.retried) {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(core::format_core_error(outcome.error()),
                "Connector error (" + c.connector.connector_id + "): The service did not answer.");
      EXPECT_EQ(connector->calls().size(), 1u);
      EXPECT_EQ(names(), (std::vector<std::string>{"StepExecuting", "PipeResolved"}));
      continue;
    }
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(connector->calls().size(), 2u);
    // One PipeResolved (the first attempt's), one trace with the second attempt's settings.
    const std::vector<std::string> events = published();
    // Four events is what a step that works the first time gives as well, so the retry leaves no
    // event of its own. The PipeResolved event still shows try 1, although the output came from
    // try 2; the settings that really ran are in the trace.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(text_of(j(events[1])["payload"]["resolved_args"]), R"({"try":1})");
    ASSERT_EQ(outcome->traces.size(), 1u);
    EXPECT_EQ(text_of(outcome->traces[0].raw_synthesized_args), R"({"try":2})");
    EXPECT_EQ(text_of(outcome->traces[0].step_output), R"({"ok":{"try":2}})");
    // The engine is asked afresh for the second attempt instead of the first settings being sent
    // again. The earlier error comes along under previous_error, a key that is absent the first
    // time.
    ASSERT_EQ(engine->contexts.size(), 2u);
    EXPECT_FALSE(engine->contexts[0].contains("previous_error"));
    EXPECT_EQ(engine->contexts[1]["previous_error"],
              "Connector error (" + c.connector.connector_id + "): The service did not answer.");
  }
}

// A step whose settings name an earlier output that is not there is never
// run, whatever kind of step it is: it would send or keep the reference's
// letters in place of the value. The run fails that step and names it.
TEST_F(Execution, AStepWhoseReferenceResolvesToNothingIsNotRun) {
  add(descriptor("src.read"), kAnySchema, [](const json::Value&, std::size_t) { return j(R"({"amount":12.5})"); });
  struct Case {
    const char* name;
    core::ConnectorDescriptor connector;
    const char* settings;  // JSON
    std::string problem;
  };
  // Step 1 gives {"amount":12.5}, and the cases miss it in different ways: a field it lacks, a
  // step that does not exist, an index into an object, and a path that goes on below a number. In
  // the second case amount does resolve, so the message names just the other two. The last case is
  // the control, where everything resolves and the step runs.
  const Case cases[] = {
      {"an outside service it changes", descriptor("t.post", {"net:send"}, "change"),
       R"({"amount":"$_OUTPUT_1.total"})",
       "Step 2 was not run: its settings use $_OUTPUT_1.total, which names "
       "nothing an earlier step found."},
      {"a built-in that changes a tool", descriptor("t.mutate", {"app:mutate_data_json"}),
       R"({"record":{"amount":"$_OUTPUT_1.amount","vendor":"$_OUTPUT_3.vendor","notes":"Paid $_OUTPUT_1[0]"}})",
       "Step 2 was not run: its settings use $_OUTPUT_1[0] and $_OUTPUT_3.vendor, which name nothing an earlier "
       "step found."},
      {"a calendar that books", descriptor("t.book", {"calendar:write_events"}),
       R"({"attendee_email":"$_OUTPUT_1.sender_email","title":"Meet"})",
       "Step 2 was not run: its settings use $_OUTPUT_1.sender_email, which names nothing an earlier step found."},
      {"an outside service it reads", descriptor("t.web", {}, "read"), R"({"q":"$_OUTPUT_1.amount.cents"})",
       "Step 2 was not run: its settings use $_OUTPUT_1.amount.cents, which names nothing an earlier step found."},
      {"every reference found", descriptor("t.ok", {"app:mutate_data_json"}),
       R"({"record":{"amount":"$_OUTPUT_1.amount","notes":"Paid $_OUTPUT_1.amount"}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    published();
    // The connector returns its settings unchanged, and its recorded calls show whether the step
    // ran and what it was given.
    auto connector = add(c.connector, kAnySchema, [](const json::Value& s, std::size_t) { return s; });
    engine->fill = [&c](const core::PlanStep& s, const json::Value&, const json::Value&) -> core::Result<json::Value> {
      if (s.step_index == 1) return json::Value::object();
      return j(c.settings);
    };
    auto outcome = run(stored({step(1, "src.read"), step(2, c.connector.connector_id, "Use it", {"$_OUTPUT_1"})}));
    if (c.problem.empty()) {
      ASSERT_TRUE(outcome.has_value()) << core::format_core_error(outcome.error());
      ASSERT_EQ(connector->calls().size(), 1u);
      EXPECT_EQ(text_of(connector->calls()[0]), R"({"record":{"amount":12.5,"notes":"Paid 12.5"}})");
      continue;
    }
    ASSERT_FALSE(outcome.has_value());
    // Comparing with a whole error checks its kind as well as its text, which the formatted text
    // alone would do less directly.
    EXPECT_EQ(outcome.error(), core::CoreError::validation(c.problem));
    EXPECT_TRUE(connector->calls().empty());
    // The settings as they were resolved are shown; nothing says the step was done.
    EXPECT_EQ(names(), (std::vector<std::string>{"StepExecuting", "PipeResolved", "StepCompleted", "StepExecuting",
                                                 "PipeResolved"}));
  }

  // A second attempt that names nothing is not run either: the first error stands.
  auto web = add(descriptor("w.read", {}, "read"), kAnySchema, [](const json::Value&, std::size_t) {
    return core::Result<json::Value>(std::unexpected(core::CoreError::connector("w.read", "No answer.")));
  });
  int fills = 0;
  engine->fill = [&fills](const core::PlanStep&, const json::Value&, const json::Value&) -> core::Result<json::Value> {
    // The first answer is usable and the connector fails on it. The second names step 4 in a
    // program of one step, so the connector is not called again. The person is told "No answer.",
    // the failure that started it, and not that a reference was wrong.
    return ++fills == 1 ? j(R"({"q":"fees"})") : j(R"({"q":"$_OUTPUT_4"})");
  };
  auto outcome = run(stored({step(1, "w.read")}));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(core::format_core_error(outcome.error()), "Connector error (w.read): No answer.");
  EXPECT_EQ(web->calls().size(), 1u);
}

TEST_F(Execution, TheSecondAttemptsFailuresGiveTheFirstError) {
  // The call number in the message tells the failures apart. The connector stays registered for
  // both runs of this test, so its count carries on: the first run makes calls 1 and 2 and reports
  // Failure 1.
  add(descriptor("t.read"), kAnySchema, [](const json::Value&, std::size_t call) -> core::Result<json::Value> {
    return std::unexpected(core::CoreError::connector("t.read", "Failure " + std::to_string(call)));
  });
  auto outcome = run(stored({step(1, "t.read")}));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(core::format_core_error(outcome.error()), "Connector error (t.read): Failure 1");

  int fills = 0;
  engine->fill = [&fills](const core::PlanStep&, const json::Value&, const json::Value&) -> core::Result<json::Value> {
    // Here the second attempt breaks down before the connector is reached, because the engine
    // cannot work out new settings. The run's first call is the connector's third, so the first
    // error to report is Failure 3.
    if (++fills == 2) return std::unexpected(core::CoreError::inference("The model stopped."));
    return json::Value::object();
  };
  outcome = run(stored({step(1, "t.read")}));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(core::format_core_error(outcome.error()), "Connector error (t.read): Failure 3");
}

// Steps: 1 lists 30 files, 2 loops over them, 3 reads each (failing for
// items 2 and 7), 4 tests it (not met for item 4), 5 records it.
// A connector that keeps the origin of each step it runs for a task and
// answers with a remark.
class OriginKeeper final : public connectors::ConnectorService {
 public:
  core::ConnectorDescriptor descriptor() const override { return runtime_test::descriptor("rows.add"); }
  json::Value input_schema() const override { return json::Value::object(); }
  // Plain execution is refused, so the test below fails if a program's step is run without passing
  // on its origin.
  connectors::ConnectorTask execute(json::Value) const override {
    co_return std::unexpected(core::CoreError::validation("only for a task"));
  }
  connectors::ConnectorTask execute_for_task(json::Value, connectors::TaskStepOrigin origin) const override {
    // Writes the goal and the source file as one line, with "-" when the step has no source file,
    // so that a missing file can be told from a named one.
    origins.push_back(origin.task + " | " + origin.source_file.value_or("-"));
    co_return json::Value{{"remark", "Not added again."}};
  }
  // Mutable because the connector interface's execute functions are const, yet the test has to
  // record what they were given.
  mutable std::vector<std::string> origins;
};

TEST_F(Execution, AStepForATaskKnowsTheGoalAndTheFileItsItemReadAndItsRemarkIsNoted) {
  add(descriptor("files.list"), kAnySchema,
      [](const json::Value&, std::size_t) { return json::Value{{"files", {"a.txt", "b.txt"}}}; });
  add(descriptor("core.loop_items", {"runtime:control_flow"}), kAnySchema,
      [](const json::Value& s, std::size_t) { return json::Value{{"items", s["items"]}}; });
  add(descriptor("doc.read"), kAnySchema, [](const json::Value& s, std::size_t) {
    return json::Value{{"source_file", s["file"]}};
  });
  auto keeper = std::make_shared<OriginKeeper>();
  connectors::register_connector(*registry, keeper);
  // Step 4 gets the loop's current item through $_OUTPUT_3.item, and doc.read hands it back as
  // source_file. Step 5's settings are empty, so the file it is credited with below cannot have
  // come from them.
  engine->fill = [](const core::PlanStep& s, const json::Value&, const json::Value&) -> core::Result<json::Value> {
    if (s.step_index == 4) return j(R"({"file":"$_OUTPUT_3.item"})");
    return json::Value::object();
  };
  // Before the loop no step read a file; in it, each item's own read counts.
  const auto p = stored({step(1, "files.list"), step(2, "rows.add", "Note the list"),
                         step(3, "core.loop_items", "each file", {"$_OUTPUT_1.files"}), step(4, "doc.read", "Read it"),
                         step(5, "rows.add", "Add it")});
  auto done = run(p);
  ASSERT_TRUE(done.has_value()) << core::format_core_error(done.error());
  // rows.add runs three times: once as step 2, before any file was read, then as step 5 for a.txt
  // and for b.txt. The second item showing b.txt proves that the first item's file is not carried
  // over.
  EXPECT_EQ(keeper->origins,
            (std::vector<std::string>{"The goal | -", "The goal | a.txt", "The goal | b.txt"}));
  std::vector<std::string> notes;
  for (const auto& trace : done->traces)
    if (trace.connector_id == "rows.add") notes.push_back(trace.note.value_or("-"));
  // A remark in a step's output becomes the trace's note. Inside the loop the item label is put in
  // front of it; outside there is no label and the remark stands alone.
  EXPECT_EQ(notes, (std::vector<std::string>{"Not added again.", "Item 1 of 2: Not added again.",
                                             "Item 2 of 2: Not added again."}));
}

// The loop has 30 files and runs the first 25. Items 2 and 7 fail at step 3 and item 4 stops at
// the condition in step 4, so one run covers completed, failed, skipped and not processed items
// together.
TEST_F(Execution, ALoopOfThirtyItemsRunsTwentyFiveWithFailuresAndSkips) {
  add(descriptor("files.read"), kAnySchema, [](const json::Value&, std::size_t) {
    json::Value files = json::Value::array();
    for (int i = 1; i <= 30; ++i) files.push_back("f" + std::to_string(i));
    return json::Value{{"count", 30}, {"files", files}};
  });
  add(descriptor("core.loop_items", {"runtime:control_flow"}), kAnySchema, [](const json::Value& s, std::size_t) {
    return json::Value{{"count", s["items"].size()}, {"items", s["items"]}};
  });
  add(descriptor("doc.read"), kAnySchema, [](const json::Value& s, std::size_t) -> core::Result<json::Value> {
    const std::string file = s["file"].get<std::string>();
    if (file == "f2" || file == "f7")
      return std::unexpected(core::CoreError::connector("doc.read", "Unreadable " + file));
    return json::Value{{"name", file}};
  });
  add(descriptor("core.conditional_branch", {"runtime:control_flow"}), kAnySchema,
      [](const json::Value& s, std::size_t) {
        return json::Value{{"condition_passed", s["name"] != "f4"}};
      });
  auto record = add(descriptor("rec.read"), kAnySchema, [](const json::Value& s, std::size_t) { return s; });

  std::vector<std::string> seen_by_step_3;
  engine->fill = [&](const core::PlanStep& s, const json::Value&,
                     const json::Value& context) -> core::Result<json::Value> {
    if (s.step_index == 1) return json::Value::object();
    if (s.step_index == 3) {
      // Keeps what the engine was shown each time it was asked about step 3, the first step of the
      // loop's body, to check that results of one item do not show up in the next.
      seen_by_step_3.push_back(text_of(context["results"]) + " " + text_of(context["current_item"]));
      // item, index and count come from the loop's record for the current item, not from what the
      // loop connector returned, which has a list of 30 and no index.
      return j(R"({"file":"$_OUTPUT_2.item","at":"$_OUTPUT_2.index","of":"$_OUTPUT_2.count"})");
    }
    if (s.step_index == 4) return j(R"({"name":"$_OUTPUT_3.name"})");
    return j(R"({"name":"$_OUTPUT_3.name"})");
  };
  const auto p = stored({step(1, "files.read"), step(2, "core.loop_items", "each file", {"$_OUTPUT_1.files"}),
                         step(3, "doc.read", "Read it"), step(4, "core.conditional_branch", "If wanted"),
                         step(5, "rec.read", "Record it")});
  auto done = run(p);
  ASSERT_TRUE(done.has_value()) << core::format_core_error(done.error());
  // The numbers add up: 30 files less the limit of 25 leaves 5 not processed, and 25 less 2 failed
  // and 1 skipped leaves 22 completed. An item whose condition is not met counts as skipped and
  // not as failed.
  EXPECT_EQ(text_of(done->final_output), R"({"completed":22,"failed":2,"items":25,"not_processed":5,"skipped":1})");

  // The body of item i sees the loop's own record for it and nothing a body step left for the item before.
  ASSERT_EQ(record->calls().size(), 22u);
  // Traces 0 and 1 are steps 1 and 2, so index 2 is step 3 for the first item. Its index starts at
  // 1, and "of" is 25, the number of items that will run, although the connector counted 30.
  const json::Value& first_read = done->traces[2].resolved_args;
  EXPECT_EQ(text_of(first_read), R"({"at":1,"file":"f1","of":25})");
  EXPECT_EQ(
      seen_by_step_3[1], R"({"$_OUTPUT_1":{"count":30,"files":[)" + [] {
        std::string list;
        for (int i = 1; i <= 30; ++i) list += (i > 1 ? ",\"f" : "\"f") + std::to_string(i) + "\"";
        return list;
      }() + R"(]}} "f2")");

  // Traces in the order the runs ended, with the item labels as notes.
  std::vector<std::string> notes;
  // Positions follow from the body's three steps: item 1 takes traces 2 to 4, item 2 has just its
  // failed read at 5, item 3 takes 6 to 8, and item 4 has its read at 9 and its unmet condition at
  // 10.
  for (const auto& t : done->traces) notes.push_back(std::to_string(t.step_index) + " " + t.note.value_or("-"));
  EXPECT_EQ(notes[0], "1 -");
  EXPECT_EQ(notes[1], "2 -");
  EXPECT_EQ(notes[2], "3 Item 1 of 25");
  EXPECT_EQ(notes[5], "3 Item 2 of 25: could not be done");
  EXPECT_EQ(notes[10], "4 Item 4 of 25: condition not met, later steps skipped");
  EXPECT_EQ(notes.back(), "5 Item 25 of 25");
  const runtime::StepTrace& failed = done->traces[5];
  // A failed item does not end the run, so its error is kept as the step's output in the trace.
  // That trace carries no schema, unlike the trace of a step that worked.
  EXPECT_EQ(text_of(failed.step_output), R"({"error":"Connector error (doc.read): Unreadable f2"})");
  EXPECT_TRUE(failed.injected_schema.is_null());
  // Item 2's failure ran no later body step: item 3 comes straight after it.
  EXPECT_EQ(done->traces[6].note, "Item 3 of 25");
  EXPECT_EQ(done->traces[6].step_index, 3u);

  // StepExecuting carries the label before the summary; the trace keeps the step's own.
  std::vector<std::string> executing;
  for (const std::string& e : published()) {
    const json::Value event = j(e);
    if (event["event_type"] == "StepExecuting" && event["payload"]["step_index"] == 3)
      executing.push_back(event["payload"]["summary"].get<std::string>());
  }
  // One for each of the 25 items, the two unreadable ones included, because a step is announced
  // before it can fail. None of the 5 files past the limit is announced.
  ASSERT_EQ(executing.size(), 25u);
  EXPECT_EQ(executing[0], "Item 1 of 25: Read it");
  EXPECT_EQ(executing[24], "Item 25 of 25: Read it");
  EXPECT_EQ(done->traces[2].summary, "Read it");
}

// Before a loop there is no item to skip, so an unmet condition ends the whole run. That is a
// normal result and not an error: the final output says why and at which step, and the loops after
// it are not called.
TEST_F(Execution, AConditionBeforeTheLoopStopsTheRun) {
  add(descriptor("core.conditional_branch", {"runtime:control_flow"}), kAnySchema,
      [](const json::Value&, std::size_t) { return j(R"({"condition_passed":false})"); });
  auto loop = add(descriptor("core.loop_items", {"runtime:control_flow"}), kAnySchema,
                  [](const json::Value&, std::size_t) { return json::Value::object(); });
  auto done = run(stored({step(1, "core.conditional_branch"), step(2, "core.loop_items"), step(3, "core.loop_items")}));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(text_of(done->final_output),
            R"({"reason":"The condition was not met, so the later steps did not run.","stopped_at_step":1})");
  ASSERT_EQ(done->traces.size(), 1u);
  EXPECT_EQ(done->traces[0].note, "Condition not met, later steps skipped");
  EXPECT_TRUE(loop->calls().empty());
}

// The first part shows which condition outputs let the run go on, the second what a loop does when
// its connector returns no items.
TEST_F(Execution, ALoopWithoutItemsAndConditionsThatCountAsMet) {
  add(descriptor("core.loop_items", {"runtime:control_flow"}), kAnySchema,
      [](const json::Value&, std::size_t) { return j(R"({"count":0})"); });
  add(descriptor("core.conditional_branch", {"runtime:control_flow"}), kAnySchema,
      [](const json::Value& s, std::size_t) { return s["out"]; });
  int call = 0;
  engine->fill = [&call](const core::PlanStep&, const json::Value&, const json::Value&) -> core::Result<json::Value> {
    // The condition is met, its field is missing, it is the text "false", or the output is a list
    // and not an object. The run goes on after all four, so of the outputs tried in these tests
    // just the boolean false stops it.
    const char* outs[] = {R"({"out":{"condition_passed":true}})", R"({"out":{}})",
                          R"({"out":{"condition_passed":"false"}})", R"({"out":[false]})"};
    // The remainder keeps the index inside the table if the engine is asked more often than
    // expected; the check that call is 4 then reports the extra question.
    return j(outs[call++ % 4]);
  };
  auto done = run(stored({step(1, "core.conditional_branch"), step(2, "core.conditional_branch"),
                          step(3, "core.conditional_branch"), step(4, "core.conditional_branch"),
                          step(5, "core.loop_items"), step(6, "core.conditional_branch")}));
  ASSERT_TRUE(done.has_value());
  // Step 6 comes after the loop and so belongs to its body. With no items it does not run, which
  // leaves traces for steps 1 to 5.
  EXPECT_EQ(done->traces.size(), 5u);
  for (const auto& t : done->traces) EXPECT_FALSE(t.note.has_value()) << t.step_index;
  // The loop's settings come from the earlier outputs, never from the engine.
  EXPECT_EQ(text_of(done->traces[4].raw_synthesized_args), R"({"items":[false]})");
  // One question for each of the four conditions, none for the loop and none for step 6, which did
  // not run.
  EXPECT_EQ(call, 4);
  EXPECT_EQ(text_of(done->final_output),
            R"({"completed":0,"failed":0,"items":0,"not_processed":0,"reason":"Step 5 had nothing to go through, so )"
            R"(nothing was done.","skipped":0})");
}

// Before a condition runs, its left value has to be traced to an earlier result or to the goal. If
// it cannot be, the run ends with an error instead of a decision based on a made-up figure.
TEST_F(Execution, AConditionComparesOnlyWhatTheRunFound) {
  add(descriptor("src.read"), kAnySchema, [](const json::Value& s, std::size_t) { return s["out"]; });
  // The condition is reported as not met whatever the settings, so the answer itself is not under
  // test. What counts is whether the connector was reached at all.
  auto branch = add(descriptor("core.conditional_branch"), kAnySchema, [](const json::Value& s, std::size_t) {
    return json::Value{{"condition_passed", false}, {"left", s["left_operand"]}};
  });
  struct Case {
    const char* name;
    const char* goal;
    // The first step's output (null: the condition is the first step).
    json::Value found;
    json::Value left;
    const char* right;
    // Empty: the condition step runs.
    std::string problem;
  };
  // A 0 found nowhere is refused, and so is 5000 when the goal has it just as the limit, while the
  // goal's 120 against a limit of 100 is accepted. Matching looks past how a value is written:
  // 5395.5 fits "$5,395.50", 1250.5 fits "1.250,50", and urgent fits "URGENT". An empty value
  // passes if an earlier step really gave an empty one.
  const Case cases[] = {
      {"a figure no step read", "If the total spent in Home renovation is over $5,000, make an event", nullptr, "0",
       "5000",
       "Step 1 would compare 0 with 5000, but no step before it found that 0, so the task stopped here: no step of "
       "this task reads that figure."},
      {"the limit copied as the value", "If the total is over $5,000, make an event", nullptr, "5000", "5000",
       "Step 1 would compare 5000 with 5000, but no step before it found that 5000, so the task stopped here: no "
       "step of this task reads that figure."},
      {"nothing to compare", "If there is a note", nullptr, "", "x",
       "Step 1 would compare a value with x, but no step before it found one, so the task stopped here."},
      {"a reference that found nothing", "Only if the total is over $5,000",
       j(R"({"amount":12})"), "$_OUTPUT_1.total", "5000",
       "Step 2 would compare a value with 5000, but no step before it found one ($_OUTPUT_1.total names nothing), "
       "so the task stopped here."},
      {"a figure an earlier step read", "Only if over $5,000", j(R"({"rows":[{"amount":5395.5}]})"), "5395.5", "5000",
       ""},
      {"written as money in an earlier text", "Only if over $5,000", j(R"({"full_text":"Total $5,395.50 due"})"),
       "$5,395.50", "5000", ""},
      {"the goal's own figure", "Add the $120 fee only if it is over $100", nullptr, "120", "100", ""},
      {"written with a decimal comma in an earlier text", "Only if over 1000",
       j(R"({"full_text":"Summe 1.250,50 EUR"})"), "1250.5", "1000", ""},
      {"a word in an earlier result", "Only the urgent ones", j(R"({"subject":"URGENT: a leak"})"), "urgent",
       "urgent", ""},
      {"an empty value an earlier step gave", "Only if it has a note", j(R"({"note":""})"), "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The connector is shared by all cases and its calls add up, so each case compares with the
    // count from before its own run.
    const std::size_t calls = branch->calls().size();
    const bool first = c.found.is_null();
    engine->fill = [&c](const core::PlanStep& s, const json::Value&, const json::Value&) -> core::Result<json::Value> {
      // The source step returns whatever the case says was found. Choosing by connector and not by
      // step number is needed because the condition is step 1 in some cases and step 2 in others.
      if (s.connector_id == "src.read") return json::Value{{"out", c.found}};
      return json::Value{{"left_operand", c.left}, {"operator", "greater_than"}, {"right_operand", c.right}};
    };
    std::vector<core::PlanStep> steps;
    if (!first) steps.push_back(step(1, "src.read"));
    steps.push_back(step(first ? 1 : 2, "core.conditional_branch", "Check it"));
    // A step after the condition keeps it from being the last one. It is not reached, since the
    // condition either fails or is reported as not met.
    steps.push_back(step(first ? 2 : 3, "src.read"));
    core::ProgramBlueprint p = stored(steps);
    p.user_goal = c.goal;
    // The goal was changed on the local copy after stored() had saved it, and the run reads the
    // stored program. Saving it again under the same id is what makes the case's goal count.
    runtime::store_program(executor, p);
    auto done = run(p);
    if (c.problem.empty()) {
      ASSERT_TRUE(done.has_value()) << core::format_core_error(done.error());
      EXPECT_EQ(branch->calls().size(), calls + 1);
    } else {
      ASSERT_FALSE(done.has_value());
      EXPECT_EQ(done.error(), core::CoreError::validation(c.problem));
      EXPECT_EQ(branch->calls().size(), calls);
    }
  }
}

TEST_F(Execution, ARunWhoseEveryItemFailedSaysItFailedAndMayRunAgain) {
  std::vector<std::string> files = {"a", "b"};
  // The list is captured by reference, so assigning to files later changes what the same stored
  // program goes through without adding the connector again.
  add(descriptor("files.read"), kAnySchema, [&files](const json::Value&, std::size_t) {
    return json::Value{{"files", files}};
  });
  add(descriptor("core.loop_items", {"runtime:control_flow"}), kAnySchema,
      [](const json::Value& s, std::size_t) { return s; });
  add(descriptor("doc.read"), kAnySchema, [](const json::Value&, std::size_t) -> core::Result<json::Value> {
    return std::unexpected(core::CoreError::connector("doc.read", "Unreadable."));
  });
  core::ProgramBlueprint p = stored({step(1, "files.read"), step(2, "core.loop_items"), step(3, "doc.read")});
  // The first run leaves the stored status at Failed, and the second must still be let in. An
  // earlier test shows a Failed program being refused when this is left as stored() makes it, so
  // the flag is what marks the plan itself as having passed.
  p.superintendent.is_valid = true;
  runtime::store_program(executor, p);
  // Two items and then one, because the wording differs: "None of the 2 items" against "The one
  // item".
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"a", "b"}, "None of the 2 items could be done."}, {{"a"}, "The one item could not be done."}};
  for (const auto& [list, reason] : cases) {
    files = list;
    auto done = run(p);
    // The run itself returns a result even though no item worked. The failure is in the status,
    // both in the returned blueprint and in the store, so a caller that checks just for an error
    // would miss it.
    ASSERT_TRUE(done.has_value()) << core::format_core_error(done.error());
    EXPECT_EQ(done->blueprint.status, core::ProgramStatus(st::Failed{reason}));
    EXPECT_EQ(runtime::find_program(executor, p.program_id)->status, core::ProgramStatus(st::Failed{reason}));
  }
  // With nothing to go through nothing failed.
  files = {};
  // The stored status is still Failed from the run before. With no items there are no failures, so
  // the run ends as Completed: it takes at least one failed item for a run to count as failed in
  // this way.
  auto empty = run(p);
  ASSERT_TRUE(empty.has_value()) << core::format_core_error(empty.error());
  EXPECT_TRUE(std::holds_alternative<st::Completed>(empty->blueprint.status));
}

}  // namespace
}  // namespace runtime_test
