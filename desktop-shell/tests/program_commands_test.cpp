// The task commands: planning, checking and re-planning, the events and the
// stored program, and a goal taken to a finished run against the stand-in
// model server.

#include <deque>

#include "quorvel/core/time.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/engine/testing/fake_server.hpp"
#include "quorvel/factory/intake_record.hpp"
#include "quorvel/runtime/executor.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace runtime = quorvel::runtime;

// Plans and reviews answered in turn from the test's lists.
class PlanningEngine final : public StubEngine {
 public:
  // Taken from the front, one entry for each planning, so a goal that is planned twice needs two
  // entries. An entry may also be an error, which then becomes the answer.
  std::deque<core::Result<std::vector<core::PlanStep>>> plans;
  std::deque<core::Result<core::SuperCheckReport>> reviews;
  // The goal text of each planning in call order. Its size counts the plannings, and entry 1 is
  // the text the second planning was given.
  std::vector<std::string> plan_texts;

  engine::EngineTask<std::vector<core::PlanStep>> plan_job(std::string_view goal,
                                                           std::span<const core::ConnectorDescriptor>) override {
    // Noted before the queue is looked at, so a planning that finds no plan left is counted too.
    plan_texts.emplace_back(goal);
    // Calling front() on an empty deque is undefined, so running out becomes an ordinary inference
    // error that the caller has to handle.
    if (plans.empty()) co_return std::unexpected(core::CoreError::inference("no plan left"));
    auto next = std::move(plans.front());
    plans.pop_front();
    co_return next;
  }
  engine::EngineTask<core::SuperCheckReport> review_plan(const core::ProgramBlueprint&,
                                                         std::span<const core::ConnectorDescriptor>) override {
    // One of the table's cases needs this branch: it lists two plans but a single review, so the
    // check of the second plan ends in this error.
    if (reviews.empty()) co_return std::unexpected(core::CoreError::inference("no review left"));
    auto next = std::move(reviews.front());
    reviews.pop_front();
    co_return next;
  }
  // Each step's settings by its connector.
  std::map<std::string, json::Value> settings;
  // Looks the settings up without using them up, so the same program can run many times on one
  // script. Two steps with the same connector would get the same settings.
  engine::EngineTask<json::Value> fill_step_settings(const core::PlanStep& step, const json::Value&,
                                                     const json::Value&) override {
    const auto found = settings.find(step.connector_id);
    if (found == settings.end()) co_return std::unexpected(core::CoreError::inference("no settings scripted"));
    co_return found->second;
  }
};

// Each step gets 9 as its first value, yet the tests expect texts such as "Step 1: ..." and refer
// to $_OUTPUT_1. The numbering they check therefore does not come from the value given here.
core::PlanStep plan_step(std::string connector, std::string summary) {
  return core::PlanStep{9, std::move(connector), std::move(summary), {}, ""};
}

// Empties the receiver without waiting, so it finds only what was published before the call. It
// stops at the first item that is not a SystemEvent, and that item has been taken as well. An
// event that cannot be written as JSON shows up as "?".
std::vector<std::string> event_texts(core::EventReceiver& events) {
  std::vector<std::string> out;
  while (auto next = events.next_event_for(std::chrono::milliseconds(0))) {
    if (!std::holds_alternative<core::SystemEvent>(*next)) break;
    out.push_back(core::system_event_to_json(std::get<core::SystemEvent>(*next)).value_or("?"));
  }
  return out;
}

// Runs the real commands over an executor whose engine is scripted. The test fills the engine's
// lists, calls a command, then compares the answer, the stored programs and the events.
struct ProgramCommands : ShellFixture {
  // Shared with the executor and owned by the fixture, so lists and settings filled in by a test
  // are still there after a restart.
  std::shared_ptr<PlanningEngine> planning = std::make_shared<PlanningEngine>();
  // Optional because the channel it subscribes to belongs to the state, which is not ready when
  // the fixture is constructed.
  std::optional<core::EventReceiver> events;

  // The base goes first: use_planning writes through the state's pointers.
  void SetUp() override {
    ShellFixture::SetUp();
    use_planning();
  }

  // Puts a new executor in the place of the state's current one, on the same connectors and event
  // channel. The tests call it again after each restart() so that planning is scripted once more.
  // The new subscription replaces the old receiver, along with whatever was unread in it.
  void use_planning() {
    *state->programs = runtime::new_program_executor(planning, state->connectors, state->events);
    events.emplace(core::subscribe_events(state->events));
  }
};

// The order is that of the report's JSON: is_valid, deterministic_checks_passed,
// llm_review_passed, then the notes.
const core::SuperCheckReport kPasses{true, true, true, {}};

// Each case scripts the plans and reviews, creates one program and checks what came of it: which
// plan was kept, its status and report, how often planning ran, whether the program was stored and
// which events went out.
TEST_F(ProgramCommands, ReplanningAndTheStatusTheCheckGives) {
  // A cannot_plan error is an answer about the goal: the command succeeds and the program's status
  // is Failed with this text. An inference error in the first planning makes the command itself
  // fail, as ArgumentsAndApprovalFailures shows.
  const auto cannot = [](std::string text) {
    return core::Result<std::vector<core::PlanStep>>(std::unexpected(core::CoreError::cannot_plan(std::move(text))));
  };
  const auto one_step = [](std::string summary) {
    return core::Result<std::vector<core::PlanStep>>(
        std::vector{plan_step("mail.search_messages", std::move(summary))});
  };
  // The first flag is deliberately at odds with the expected reports: with notes it is false where
  // is_valid should come out true, and without notes the other way round. The cases thus fail if
  // the engine's own is_valid is passed on unchanged.
  const auto rejected = [](std::vector<std::string> notes) {
    return core::Result<core::SuperCheckReport>(core::SuperCheckReport{notes.empty(), true, false, std::move(notes)});
  };
  struct Case {
    const char* name;
    // Copied into the engine's queue in this order. The second entry answers the re-planning, if
    // there is one.
    std::vector<core::Result<std::vector<core::PlanStep>>> plans;
    std::vector<core::Result<core::SuperCheckReport>> reviews;
    // What the answer holds: its first step's summary (or "-"), its status and report.
    std::string summary;
    // JSON text, so a plain status keeps its quotes while Failed is an object with a reason.
    std::string status;
    std::string report;
    // How many times the engine must have been asked to plan: 1 without a re-planning, 2 with one.
    std::size_t plannings;
    // Whether the program can be found by its id afterwards. It is false where planning said it
    // cannot be done, even if an earlier plan existed.
    bool stored;
  };
  // Only a review with notes leads to a second planning; a failed rule or an objection without
  // notes ends after one. When the review objects twice, the answer holds "First" with the first
  // review's two notes, and "Still odd." appears nowhere. A second plan replaces the first only if
  // its own review passes, but a second planning that says it cannot be done fails the whole
  // program.
  const Case cases[] = {
      {"the connectors cannot do it",
       {cannot("Nothing here sends mail.")},
       {},
       "-",
       R"({"Failed":{"reason":"Nothing here sends mail."}})",
       R"({"is_valid":false,"deterministic_checks_passed":true,"llm_review_passed":true,"warnings_or_errors":["Nothing here sends mail."]})",
       1,
       false},
      {"a rule fails: no second plan",
       {core::Result<std::vector<core::PlanStep>>(std::vector{plan_step("no.such", "Odd")})},
       {kPasses},
       "Odd",
       R"({"Failed":{"reason":"Step 1 uses something Quorvel does not have (no.such)."}})",
       R"({"is_valid":false,"deterministic_checks_passed":false,"llm_review_passed":true,"warnings_or_errors":["Step 1 uses something Quorvel does not have (no.such)."]})",
       1,
       true},
      {"the review objects twice: the first plan goes to approval",
       {one_step("First"), one_step("Second")},
       {rejected({"Step 1 is odd.", "Say when."}), rejected({"Still odd."})},
       "First",
       R"("AwaitingManifestApproval")",
       R"({"is_valid":true,"deterministic_checks_passed":true,"llm_review_passed":false,"warnings_or_errors":["Step 1 is odd.","Say when."]})",
       2,
       true},
      {"the second plan passes and replaces the first",
       {one_step("First"), one_step("Second")},
       {rejected({"Step 1 is odd."}), kPasses},
       "Second",
       R"("AwaitingManifestApproval")",
       R"({"is_valid":true,"deterministic_checks_passed":true,"llm_review_passed":true,"warnings_or_errors":[]})",
       2,
       true},
      {"the second planning fails: the first plan goes on",
       {one_step("First"), core::Result<std::vector<core::PlanStep>>(std::unexpected(core::CoreError::inference("x")))},
       {rejected({"Step 1 is odd."})},
       "First",
       R"("AwaitingManifestApproval")",
       R"({"is_valid":true,"deterministic_checks_passed":true,"llm_review_passed":false,"warnings_or_errors":["Step 1 is odd."]})",
       2,
       true},
      {"the second plan's check fails: the first plan goes on",
       {one_step("First"), one_step("Second")},
       {rejected({"Step 1 is odd."})},
       "First",
       R"("AwaitingManifestApproval")",
       R"({"is_valid":true,"deterministic_checks_passed":true,"llm_review_passed":false,"warnings_or_errors":["Step 1 is odd."]})",
       2,
       true},
      {"the second planning cannot",
       {one_step("First"), cannot("Not with these.")},
       {rejected({"Step 1 is odd."})},
       "-",
       R"({"Failed":{"reason":"Not with these."}})",
       R"({"is_valid":false,"deterministic_checks_passed":true,"llm_review_passed":true,"warnings_or_errors":["Not with these."]})",
       2,
       false},
      {"the review objects without a word",
       {one_step("First")},
       {rejected({})},
       "First",
       R"({"Failed":{"reason":""}})",
       R"({"is_valid":false,"deterministic_checks_passed":true,"llm_review_passed":false,"warnings_or_errors":[]})",
       1,
       true},
  };
  // All cases share one fixture, so programs stored by earlier cases are still there and the
  // engine's lists have to be set anew each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // assign drops whatever the previous case left unused.
    planning->plans.assign(c.plans.begin(), c.plans.end());
    planning->reviews.assign(c.reviews.begin(), c.reviews.end());
    planning->plan_texts.clear();
    // The result is thrown away: this only clears older events, so that the later call returns
    // this case's alone.
    event_texts(*events);
    // Compared as a difference, since the count grows from case to case.
    const std::size_t before = runtime::stored_program_count(*state->programs);

    // ok is used for the failing cases too: a plan that cannot be made is reported in the status
    // and not as a command error.
    const std::string text = ok("create_program_blueprint", R"({"goal":"Find the quote"})");
    const json::Value answer = j(text);
    // Position 0 in the raw text pins program_id as the very first field.
    EXPECT_EQ(text.find(R"({"program_id":")"), 0u);
    EXPECT_EQ(answer["user_goal"], "Find the quote");
    // The empty check comes first because a program that cannot be planned has no step 0 to read.
    EXPECT_EQ(answer["steps"].empty() ? std::string("-") : answer["steps"][0]["summary"].get<std::string>(), c.summary);
    EXPECT_EQ(json::to_text(answer["status"]).value_or(""), c.status);
    // Searched in the raw text, so the order of the report's fields is checked along with their
    // values.
    EXPECT_NE(text.find(R"("superintendent":)" + c.report), std::string::npos) << text;
    EXPECT_EQ(planning->plan_texts.size(), c.plannings);
    // The second planning gets the goal again, then a blank line and the reason for the rejection.
    // Only the beginning is compared; the wording after it is left open.
    if (c.plannings == 2) {
      EXPECT_TRUE(planning->plan_texts[1].starts_with("Find the quote\n\nAn earlier plan for this goal was rejected: "))
          << planning->plan_texts[1];
    }
    const std::string id = answer["program_id"].get<std::string>();
    EXPECT_EQ(runtime::stored_program_count(*state->programs), before + (c.stored ? 1 : 0));
    const std::vector<std::string> published = event_texts(*events);
    // The answer carries an id even when nothing was stored. No event may mention such a program,
    // and approving it must fail as an unknown task.
    if (!c.stored) {
      EXPECT_TRUE(published.empty());
      EXPECT_EQ(fails("approve_and_execute_program", R"({"programId":")" + id + R"(","approvedConnectorIds":[]})"),
                "That task does not exist (" + id + "). Describe it again.");
      continue;
    }
    // Read from the answer because the case with the broken rule uses no.such and not the mail
    // connector.
    const std::string connector = answer["steps"][0]["connector_id"].get<std::string>();
    // Both events are expected for each stored program, in this order, including those whose
    // status is Failed. step_count is 1 because the stored cases all have a single step.
    EXPECT_EQ(published, (std::vector<std::string>{
                             R"({"event_type":"BlueprintCreated","payload":{"program_id":")" + id +
                                 R"(","goal":"Find the quote","step_count":1}})",
                             R"({"event_type":"ManifestApprovalRequired","payload":{"program_id":")" + id +
                                 R"(","connectors":[")" + connector + R"("]}})",
                         }));
  }
}

// Covers three kinds of refusal: arguments of the wrong type, a connector that was not allowed,
// and a first planning that fails.
TEST_F(ProgramCommands, ArgumentsAndApprovalFailures) {
  // No program "p" exists, yet the expected text is about the argument. Arguments must therefore
  // be checked before the program is looked up.
  EXPECT_EQ(fails("approve_and_execute_program", R"({"programId":"p","approvedConnectorIds":null})"),
            "invalid args `approvedConnectorIds` for command `approve_and_execute_program`: invalid type: null, "
            "expected a sequence");
  EXPECT_EQ(fails("approve_and_execute_program", R"({"programId":"p","approvedConnectorIds":[1]})"),
            "invalid args `approvedConnectorIds` for command `approve_and_execute_program`: invalid type: integer `1`, "
            "expected a string");
  // One plan and one passing review are enough to get a stored program that waits for approval.
  planning->plans.push_back(std::vector{plan_step("mail.search_messages", "Find it")});
  planning->reviews.push_back(kPasses);
  const json::Value plan = ok_value("create_program_blueprint", R"({"goal":"Find the quote"})");
  // An empty list is a valid argument, so this gets past the argument check and fails on the
  // step's connector, which the message calls Email.
  EXPECT_EQ(fails("approve_and_execute_program",
                  R"({"programId":")" + plan["program_id"].get<std::string>() + R"(","approvedConnectorIds":[]})"),
            "Manifest approval error: Email has not been allowed for this task. Press Run task to allow the steps "
            "shown.");
  // With no earlier plan to go on with, the error reaches the caller. In the table above the same
  // kind of error in the second planning is absorbed.
  planning->plans.push_back(
      core::Result<std::vector<core::PlanStep>>(std::unexpected(core::CoreError::inference("The model stopped."))));
  EXPECT_EQ(fails("create_program_blueprint", R"({"goal":"x"})"), "Inference error: The model stopped.");
}

// Follows three steps through the plan, the approval and the run. Index i means the same step in
// the manifest, the traces and both lists of expected texts, so the order of the steps below
// matters.
TEST_F(ProgramCommands, StepsWithExampleAnswersSaySoInThePlanTheApprovalAndTheRun) {
  planning->plans.push_back(std::vector{plan_step("mail.search_messages", "Find the plumber's email"),
                                        plan_step("calendar.schedule_event", "Book the call"),
                                        plan_step("audio.denoise_local", "Clean the voice note")});
  planning->reviews.push_back(kPasses);
  planning->settings = {
      {"mail.search_messages", j(R"({"query":"plumber","folder":"Inbox"})")},
      {"calendar.schedule_event", j(R"({"attendee_email":"","title":"Call with the plumber","slot":"2025-03-04 10:00"})")},
      {"audio.denoise_local", j(R"({"input_file":"memo.wav","attenuation_db":18,"output_format":"wav"})")},
  };
  const std::string plan_text = ok("create_program_blueprint", R"({"goal":"Book a call with the plumber"})");
  const json::Value plan = j(plan_text);
  // An ASSERT, so that the loop below does not read entries that are not there.
  ASSERT_EQ(plan["required_manifest"].size(), 3u) << plan_text;
  // Worded for what will not happen, as the user reads it before approving. The list used after
  // the run says the same in the past tense.
  const std::string before[] = {"Example answer: no mailbox will be searched, and nothing will be sent.",
                                "Example answer: nothing will be booked.", "Example answer: nothing will be cleaned."};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(plan["required_manifest"][i]["example_answer"], before[i]);
  // The mark comes after the entry's fields, which keep their order.
  EXPECT_NE(plan_text.find(R"("permissions_required":["calendar:write_events"],"example_answer":"Example answer: )"
                           R"(nothing will be booked."})"),
            std::string::npos)
      << plan_text;

  // The approval has to name the connector of each step; ArgumentsAndApprovalFailures shows a run
  // refused for one that was left out.
  const json::Value run =
      ok_value("approve_and_execute_program",
               json::Value{{"programId", plan["program_id"]},
                           {"approvedConnectorIds", {"mail.search_messages", "calendar.schedule_event",
                                                     "audio.denoise_local"}}}
                   .dump());
  ASSERT_EQ(run["traces"].size(), 3u) << run.dump();
  const std::string after[] = {"Example answer: no mailbox was searched, and nothing was sent.",
                               "Example answer: nothing was booked.", "Example answer: nothing was cleaned."};
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Value& trace = run["traces"][i];
    // The same sentence is expected twice: as the trace's note and inside the step's output, where
    // later steps and the final output can carry it.
    EXPECT_EQ(trace["note"], after[i]);
    EXPECT_EQ(trace["step_output"]["example_data"], true);
    EXPECT_EQ(trace["step_output"]["remark"], after[i]);
  }
  // Nothing says an event was confirmed or a recording cleaned.
  EXPECT_EQ(run["traces"][1]["step_output"]["status"], "example");
  EXPECT_EQ(run["traces"][2]["step_output"]["status"], "example");
  // The final output is that of the last step, hence the third text.
  EXPECT_EQ(run["final_output"]["remark"], after[2]);
}

// One invoice is put through the same two steps again and again: repeated run, new plan, restart,
// next day, other goal, row removed, older form of the record. Each part builds on the files left
// by the one before, so their order cannot be changed freely.
TEST_F(ProgramCommands, RunningTheSameTaskAgainDoesNotAddTheSameInvoiceAgain) {
  // Held until the test ends, so that each run and restart below works with the same home folder
  // inside the test's directory.
  EnvGuard home{"QUORVEL_HOME_DIR", (dir / "home").string()};
  const fs::path invoice = dir / "home" / "sparky-invoice.txt";
  fs::create_directories(invoice.parent_path());
  // The text has no date on purpose; the part about yesterday depends on the row being dated by
  // the day of reading.
  write_file(invoice, "Sparky & Co\nCall-out fee\nTotal $120.00\n");
  const std::string tool = make_tool("jobs", j(R"({"expenses":[]})"));
  // Values beginning with $_OUTPUT_1 stand for fields of the first step's answer and are filled in
  // during the run, so most of the row comes from reading the invoice. Only the amount is fixed
  // here.
  planning->settings = {
      {"doc.extract_invoice", json::Value{{"source_file", invoice.string()}, {"currency", "AUD"}}},
      {"app.mutate_state",
       json::Value{{"app_id", tool},
                   {"record", {{"vendor", "$_OUTPUT_1.vendor"}, {"amount", 120.0},
                               {"category", "$_OUTPUT_1.category"}, {"date", "$_OUTPUT_1.date"},
                               {"notes", "$_OUTPUT_1.summary"}}}}},
  };
  // Queues exactly one plan and one passing review before the command that uses them, then gives
  // back the new program's id. The plain auto return type makes this a copy, so it does not refer
  // into the temporary answer.
  const auto plan = [this](std::string goal) {
    planning->plans.push_back(std::vector{plan_step("doc.extract_invoice", "Read the invoice"),
                                          plan_step("app.mutate_state", "Add it to Tool jobs")});
    planning->reviews.push_back(kPasses);
    return ok_value("create_program_blueprint", json::Value{{"goal", std::move(goal)}}.dump())["program_id"];
  };
  const auto run = [this](const json::Value& id) {
    return ok_value("approve_and_execute_program",
                    json::Value{{"programId", id}, {"approvedConnectorIds", {"doc.extract_invoice", "app.mutate_state"}}}
                        .dump());
  };
  // Asks through the load command, so it counts the rows the tool really holds and not what a
  // trace claims.
  const auto rows = [this] { return ok_value("load_mini_app_data", R"({"appId":"jobs"})")["expenses"].size(); };

  const json::Value first_id = plan("Add the invoice in my home folder to Tool jobs");
  // The reference for all that follows: trace 1 is the adding step, and the id of its
  // appended_record is what later runs must report again.
  const json::Value first = run(first_id);
  EXPECT_EQ(first["traces"][1]["step_output"]["mutated"], true);
  EXPECT_FALSE(first["traces"][1].contains("note"));
  ASSERT_EQ(rows(), 1u);

  // The same program again, and the same words planned again: the row is there.
  for (const json::Value& id : {first_id, plan("Add the invoice in my home folder to Tool jobs")}) {
    // Both ids in the list are made before the first pass, so the newly planned program already
    // exists when the first one is run again.
    const json::Value again = run(id);
    const json::Value& trace = again["traces"][1];
    EXPECT_EQ(trace["step_output"]["mutated"], false) << again.dump();
    EXPECT_EQ(trace["step_output"]["already_added"], true);
    EXPECT_EQ(trace["note"], "Already added from sparky-invoice.txt, so it was not added again.");
    // A run that adds nothing still reports a record: the row that is already there, with its old
    // id.
    EXPECT_EQ(trace["step_output"]["appended_record"]["id"],
              first["traces"][1]["step_output"]["appended_record"]["id"]);
    EXPECT_EQ(rows(), 1u);
  }

  // After a restart (a start at sign-in, say) the task is planned and run
  // again: what it added is known still.
  restart();
  // Needed after the restart, before any planning; the settings are still in the engine that the
  // fixture keeps.
  use_planning();
  const json::Value after_restart = run(plan("Add the invoice in my home folder to Tool jobs"));
  EXPECT_EQ(after_restart["traces"][1]["step_output"]["already_added"], true) << after_restart.dump();
  EXPECT_EQ(after_restart["traces"][1]["step_output"]["appended_record"]["id"],
            first["traces"][1]["step_output"]["appended_record"]["id"]);
  EXPECT_EQ(rows(), 1u);

  // As if it had all been done yesterday: the invoice has no date, so its
  // row is dated the day it was read. The start at sign-in today runs the
  // task again, and the row is known still.
  const std::string today = quorvel::core::written::iso_text(quorvel::core::local_today());
  const std::string yesterday = quorvel::core::written::iso_text(
      quorvel::core::local_date_at(std::chrono::system_clock::now() - std::chrono::hours(24)));
  // value() relies on the tool made at the start still being listed after the restart.
  const fs::path folder = state->factory->find_app("jobs").value().storage_dir;
  // The rows and the record of what was added are changed together, so that both tell of the same
  // day. The ASSERT makes sure each file really held today's date, as otherwise the replacement
  // would do nothing and prove nothing.
  for (const char* name : {"data.json", "intake.json"}) {
    std::string text = read_file(folder / name);
    ASSERT_NE(text.find(today), std::string::npos) << name << ": " << text;
    // Both dates are ISO texts of equal length, for example 2025-03-04 and 2025-03-03, so nothing
    // else moves. The search goes on from the same position, which now holds yesterday and cannot
    // match again.
    for (std::size_t at = text.find(today); at != std::string::npos; at = text.find(today, at))
      text.replace(at, today.size(), yesterday);
    write_file(folder / name, text);
  }
  // The files were edited behind the running state's back, so it is started again on top of them.
  restart();
  use_planning();
  const json::Value next_day = run(plan("Add the invoice in my home folder to Tool jobs"));
  EXPECT_EQ(next_day["traces"][1]["step_output"]["already_added"], true) << next_day.dump();
  // Reading the undated invoice now would give today, so yesterday's date shows that the old row
  // was reported and not a fresh one.
  EXPECT_EQ(next_day["traces"][1]["step_output"]["appended_record"]["date"], yesterday);
  EXPECT_EQ(rows(), 1u);

  // Another goal that reads the same file does not add it again either; a
  // row taken out is added again.
  EXPECT_EQ(run(plan("Add the plumber's invoice to Tool jobs"))["traces"][1]["step_output"]["already_added"], true);
  EXPECT_EQ(rows(), 1u);
  // Empties the list through the save command and leaves intake.json alone. The next run must add
  // the row even though the record may still mention it.
  ok("save_mini_app_data", R"({"appId":"jobs","data":{"expenses":[]}})");
  EXPECT_EQ(run(plan("Add the invoice in my home folder to Tool jobs"))["traces"][1]["step_output"]["mutated"], true);
  EXPECT_EQ(rows(), 1u);

  // A row noted as the record used to note it, under the goal's words too
  // (and not yet by what the invoice holds), is known still when that goal
  // runs again.
  const fs::path intake = folder / "intake.json";
  json::Value record = j(read_file(intake));
  // A single added row is noted under two keys. One of them begins with "task-file:" and is the
  // one picked out below.
  ASSERT_EQ(record["added"].size(), 2u) << record.dump();
  // Stays null if no key matches, which the is_object check below turns into a clear failure.
  json::Value noted;
  for (const json::Value& entry : record["added"])
    if (entry["key"].get<std::string>().starts_with("task-file:")) noted = entry;
  ASSERT_TRUE(noted.is_object()) << record.dump();
  // Built from the goal's words, the file's path and the list's name. The goal must match the one
  // planned below letter for letter, or the key would not be found.
  noted["key"] = quorvel::factory::source_key(
      "task", {"Add the invoice in my home folder to Tool jobs", invoice.string(), "expenses"});
  // Both entries give way to this single one, so only the older key can make the next run
  // recognise the row.
  record["added"] = json::Value::array({noted});
  write_file(intake, record.dump());
  EXPECT_EQ(run(plan("Add the invoice in my home folder to Tool jobs"))["traces"][1]["step_output"]["already_added"],
            true);
  EXPECT_EQ(rows(), 1u);
}

// The application's own engine, the stand-in model server answering each
// model job by its schema, the built-in connectors and a real tool.
struct GoalToRun : ShellFixture {};

// Goes from goal to finished run without the scripted PlanningEngine: the state's own engine sends
// its requests to a local server, and the row has to arrive in the tool.
TEST_F(GoalToRun, AGoalPlannedCheckedApprovedAndRunAgainstTheModelServer) {
  const std::string tool = make_tool("jobs", j(R"({"expenses":[]})"));
  // The model's answers are JSON held as text, because the server returns them as the content of a
  // message.
  const std::string plan_answer =
      R"({"approach":"Add the fee as a row.","can_do":true,"reason":"","steps":[{"connector_id":"app.mutate_state",)"
      R"("depends_on":[],"raw_intent":"Add the call-out fee to Tool jobs","summary":"Add the fee"}]})";
  // An answer without objections: the plan goes straight to approval, and the list of requests at
  // the end shows that no second planning was asked for.
  const std::string review_answer =
      R"({"missing":"nothing","missing_what":"","out_of_order_step":"none","wrong_use_step":"none"})";
  const std::string settings_answer =
      R"({"app_id":"jobs","record":{"vendor":"Sparky & Co","amount":120,"category":"Call-out","date":"2025-03-04",)"
      R"("notes":"Call-out fee"}})";
  // One rule for each model job, chosen by the schema named in the request and not by the order of
  // the calls. The rule has the schema's name, which is what the last check reads back.
  json::Value rules = json::Value::array();
  for (const auto& [name, answer] :
       {std::pair{"plan_blueprint", plan_answer}, std::pair{"superintendent_verdict", review_answer},
        std::pair{"tool_call", settings_answer}}) {
    rules.push_back(json::Value{{"name", name}, {"when", {{"schema", name}}}, {"answer", {{"content", answer}}}});
  }
  // The server object must stay alive to the end of the test: the run talks to it, and its list of
  // requests is read last.
  auto started = engine::testing::FakeLlamaServer::start(
      QUORVEL_FAKE_LLAMA_SERVER, {.script = json::to_text(json::Value{{"rules", rules}}).value(), .api_key = ""});
  ASSERT_TRUE(started.has_value()) << started.error().text();
  // The port is known only once the server has started, so the address is set here, before the
  // first command that needs the model.
  ASSERT_TRUE(state->engine->set_llama_server_url("http://localhost:" + std::to_string(started->port())));
  // Subscribed before planning, so that BlueprintCreated is not missed. This fixture has no
  // receiver of its own.
  core::EventReceiver events = core::subscribe_events(state->events);

  const json::Value plan =
      ok_value("create_program_blueprint", R"({"goal":"Add a $120 call-out fee from Sparky & Co to Tool jobs"})");
  ASSERT_EQ(plan["steps"].size(), 1u) << plan.dump();
  EXPECT_EQ(plan["status"], "AwaitingManifestApproval");
  EXPECT_EQ(plan["required_manifest"][0]["display_name"], "Your tools");
  // Put together from the step's number and the summary in the model's plan.
  EXPECT_EQ(plan["required_manifest"][0]["reason"], "Step 1: Add the fee");
  const std::string id = plan["program_id"].get<std::string>();

  const std::string text =
      ok("approve_and_execute_program", R"({"programId":")" + id + R"(","approvedConnectorIds":["app.mutate_state"]})");
  // Checks the raw text for the order of the fields: program_id, then the blueprint, which starts
  // with its own program_id.
  EXPECT_EQ(text.find(R"({"program_id":")" + id + R"(","blueprint":{"program_id":")"), 0u) << text;
  const json::Value run = j(text);
  EXPECT_EQ(run["blueprint"]["status"], "Completed");
  ASSERT_EQ(run["traces"].size(), 1u);
  const json::Value& trace = run["traces"][0];
  EXPECT_EQ(trace["step_output"]["mutated"], true);
  EXPECT_EQ(trace["step_output"]["appended_record"]["vendor"], "Sparky & Co");
  EXPECT_FALSE(trace.contains("note"));
  // With a single step, the program's final output has to equal that step's output.
  EXPECT_TRUE(json::json_equal(run["final_output"], trace["step_output"]));
  EXPECT_NE(text.find(R"(,"final_output":)"), std::string::npos);
  // Only the field's presence is checked, as the time taken differs from run to run.
  EXPECT_NE(text.find(R"(,"total_duration_ms":)"), std::string::npos);

  // Reads the tool's data back, so the test does not rest on the trace alone for the row having
  // been saved.
  const json::Value data = ok_value("load_mini_app_data", R"({"appId":"jobs"})");
  ASSERT_EQ(data["expenses"].size(), 1u);
  EXPECT_EQ(data["expenses"][0]["amount"], 120);

  // The task's own events, in order, among the engine's progress reports.
  const std::vector<std::string> task_events = {"BlueprintCreated", "ManifestApprovalRequired",
                                                "StepExecuting",    "PipeResolved",
                                                "StepCompleted",    "ProgramCompleted"};
  std::vector<std::string> names;
  // Keeps the order and any repeats of the named events, so one that is missing, doubled or out of
  // place breaks the comparison below.
  for (const std::string& e : event_texts(events)) {
    const std::string name = j(e)["event_type"].get<std::string>();
    if (std::find(task_events.begin(), task_events.end(), name) != task_events.end()) names.push_back(name);
  }
  EXPECT_EQ(names, task_events);
  // The model was asked to plan, to check and to fill the one step.
  std::vector<std::string> asked;
  // Requests that matched no rule are passed over. The comparison still shows that each job was
  // asked once and in order, since a second planning would add another plan_blueprint.
  for (const auto& request : started->requests())
    if (request.rule) asked.push_back(*request.rule);
  EXPECT_EQ(asked, (std::vector<std::string>{"plan_blueprint", "superintendent_verdict", "tool_call"}));
}

}  // namespace
}  // namespace shell_test
