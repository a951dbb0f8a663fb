// Planning a job: the request, the reading of the answer, the condition-word
// rule with its renumbering, and the "$_OUTPUT_n" references.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs_test_support.hpp"
#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/engine/plan_jobs.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace core = quorvel::core;
namespace json = core::json;
using jobs_test::parse;

// Follows a planning answer from JSON to finished steps. plan_steps_from_answer refuses an answer
// without a usable plan, drops condition steps that the goal does not call for, renumbers what is
// left and turns the dependency numbers into "$_OUTPUT_n" references. Most of that is checked on
// hand-written answers without a server; the last test sends one request through plan_job. The two
// connectors here feed the request text and the schema, and their order is part of what is
// expected of both.
std::vector<core::ConnectorDescriptor> connectors() {
  return {{"fs.scan_directory", "Folders and files", "Lists a folder.", {}, false},
          {"app.mutate_state", "Your tools", "Adds a row to a tool.", {}, false}};
}

// Holds just the parts of a step that removal and renumbering affect, so an expected plan can be
// written as a short braced list. The texts of a step are checked separately.
struct Planned {
  std::string connector;
  std::vector<std::string> depends_on;
};

// Also checks, for every plan that passes through, that the steps are numbered 1, 2, 3 without
// gaps. After a condition step is removed, this is what shows that the later steps moved up.
std::vector<Planned> planned(const std::vector<core::PlanStep>& steps) {
  std::vector<Planned> out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].step_index, i + 1);
    out.push_back({steps[i].connector_id, steps[i].depends_on});
  }
  return out;
}

// EXPECT_EQ on two vectors compares their elements with this operator. It has to stand in the same
// namespace as Planned, or the lookup from inside the standard library would not find it.
bool operator==(const Planned& a, const Planned& b) { return a.connector == b.connector && a.depends_on == b.depends_on; }

TEST(PlanJob, RequestTextsAndSchema) {
  const auto list = connectors();
  // The date is handed in as finished text, so the expected string does not change from day to
  // day. plan_job takes no date and works it out itself, which the last test checks.
  EXPECT_EQ(engine::plan_job_user_text("Add a fee", list, "Tuesday 4 March 2025"),
            "Today is Tuesday 4 March 2025.\n\nCONNECTORS (the only actions that exist):\n"
            "- fs.scan_directory: Lists a folder.\n- app.mutate_state: Adds a row to a tool.\n\nGoal: Add a fee");
  // An empty connector list keeps its heading, with an empty line where the entries would stand.
  EXPECT_EQ(engine::plan_job_user_text("Go", {}, "D"),
            "Today is D.\n\nCONNECTORS (the only actions that exist):\n\n\nGoal: Go");
  // Compared as text, so the sorted key order counts. With no connectors the enum is empty and no
  // connector_id can satisfy it. depends_on asks for plain integers; the "$_OUTPUT_n" form is made
  // only when the answer is read.
  EXPECT_EQ(json::to_text(engine::plan_job_schema({})).value(),
            R"({"additionalProperties":false,"properties":{"approach":{"type":"string"},"can_do":{"type":"boolean"},)"
            R"("reason":{"type":"string"},"steps":{"items":{"additionalProperties":false,"properties":{)"
            R"("connector_id":{"enum":[],"type":"string"},"depends_on":{"items":{"type":"integer"},"type":"array"},)"
            R"("raw_intent":{"type":"string"},"summary":{"type":"string"}},"required":["connector_id","depends_on",)"
            R"("raw_intent","summary"],"type":"object"},"type":"array"}},"required":["approach","can_do","reason",)"
            R"("steps"],"type":"object"})");
  // The ids keep the order of the list: sorted, app.mutate_state would come first.
  EXPECT_EQ(engine::plan_job_schema(list)["properties"]["steps"]["items"]["properties"]["connector_id"]["enum"],
            parse(R"(["fs.scan_directory","app.mutate_state"])"));
  const std::string_view prompt = engine::plan_job_system_prompt();
  // size() counts bytes, and 28 line breaks mean 29 lines with none after the last. The byte for
  // byte test below holds the text itself.
  EXPECT_EQ(prompt.size(), 4779u);
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 28);
}

TEST(PlanJob, AnswersThatCannotBePlanned) {
  struct Case {
    const char* answer;
    const char* text;
  };
  // A can_do of false wins even when steps are given, and its reason is trimmed and shown. Without
  // steps the answer is refused although can_do is true, and a blank reason gives way to the fixed
  // sentence. A reason that is a number, steps that are an object, and an array in place of the
  // whole answer all end there too.
  const Case cases[] = {
      {R"({"can_do":false,"reason":" No connector sends email. ","steps":[{"connector_id":"x"}]})",
       "No connector sends email."},
      {R"({"can_do":true,"reason":"   ","steps":[]})", "Quorvel can't do this with the connections it has."},
      {R"({"can_do":true,"reason":7,"steps":{}})", "Quorvel can't do this with the connections it has."},
      {R"([])", "Quorvel can't do this with the connections it has."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto steps = engine::plan_steps_from_answer(parse(c.answer), "goal");
    ASSERT_FALSE(steps.has_value());
    // The kind is checked next to the text, since it lets a caller tell "this cannot be planned"
    // from other errors without comparing sentences.
    EXPECT_EQ(steps.error().kind(), core::CoreError::Kind::CannotPlan);
    EXPECT_EQ(steps.error().message(), c.text);
  }
  // No "can_do" at all: planned normally, texts trimmed.
  auto steps = engine::plan_steps_from_answer(
      parse(R"({"steps":[{"connector_id":" fs.scan_directory ","summary":" Look. ","raw_intent":" List it ",)"
            R"("depends_on":[]}, 5]})"),
      "goal");
  ASSERT_TRUE(steps.has_value());
  ASSERT_EQ(steps->size(), 2u);
  EXPECT_EQ((*steps)[0].connector_id, "fs.scan_directory");
  EXPECT_EQ((*steps)[0].summary, "Look.");
  EXPECT_EQ((*steps)[0].raw_intent, "List it");
  // The bare 5 in the list is not dropped but becomes a step with an empty connector id. It keeps
  // its place, so the numbers that other steps use still point where the model meant.
  EXPECT_EQ((*steps)[1].connector_id, "");
}

TEST(PlanJob, DependsOnBecomesOutputReferences) {
  // Repeats are dropped only when they stand side by side: [1,1] gives one reference, while the 1,
  // 2, 1 at the start of c keeps both ones. The "1" and 1.0 in b add nothing to its single
  // reference, the -1 in c leaves none, and d, whose depends_on is a text and not a list, depends
  // on nothing.
  auto steps = engine::plan_steps_from_answer(
      parse(R"({"steps":[{"connector_id":"a","depends_on":[1,1]},{"connector_id":"b","depends_on":[1,1,"1",1.0]},)"
            R"({"connector_id":"c","depends_on":[1,2,1,0,3,4,-1]},{"connector_id":"d","depends_on":"1"}]})"),
      "goal");
  ASSERT_TRUE(steps.has_value());
  // Numbers that do not point back are kept, for the plan check to refuse.
  EXPECT_EQ(planned(*steps),
            (std::vector<Planned>{{"a", {"$_OUTPUT_1"}},
                                  {"b", {"$_OUTPUT_1"}},
                                  {"c", {"$_OUTPUT_1", "$_OUTPUT_2", "$_OUTPUT_1", "$_OUTPUT_0", "$_OUTPUT_3", "$_OUTPUT_4"}},
                                  {"d", {}}}));
}

TEST(PlanJob, ConditionWordRule) {
  // One plan serves every goal below. Step 3 depends on the condition and the condition on step 1,
  // so taking the condition out has to reconnect the two steps around it.
  const std::string three =
      R"({"steps":[{"connector_id":"fs.scan_directory","depends_on":[]},)"
      R"({"connector_id":"core.conditional_branch","depends_on":[1]},)"
      R"({"connector_id":"app.mutate_state","depends_on":[2]}]})";
  struct Case {
    const char* goal;
    bool kept;
  };
  // Words count whole and in any case: "ONLY" is a condition word, "onlyones" is not. An "if"
  // right after a bracket counts, but one with only a question mark behind it does not. The
  // typographic apostrophe works like the plain one in a possessive, while the one in "don't"
  // makes no condition.
  const Case cases[] = {{"Only add the unpaid ones", true},
                        {"Add the receipts (if any)", true},
                        {"Add it if?", false},
                        {"Add every receipt to my tracker", false},
                        {"Add them: over budget", true},
                        {"ONLY THE BIG ONES", true},
                        {"Add the onlyones", false},
                        // A condition written with a possessive, a sign or
                        // "or more" is a condition all the same.
                        {"Add this month's receipts to my tracker", true},
                        {"Add this month’s receipts", true},
                        {"Add yesterday's receipts", true},
                        {"Add the receipts of $200 or more", true},
                        {"Add the ones of 50 or less", true},
                        {"Add receipts > $200", true},
                        {"Add the ones ≥ 200", true},
                        {"Add the bills higher than 80", true},
                        {"Add every receipt, don't skip any", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goal);
    auto steps = engine::plan_steps_from_answer(parse(three), c.goal);
    ASSERT_TRUE(steps.has_value());
    if (c.kept) {
      EXPECT_EQ(planned(*steps), (std::vector<Planned>{{"fs.scan_directory", {}},
                                                       {"core.conditional_branch", {"$_OUTPUT_1"}},
                                                       {"app.mutate_state", {"$_OUTPUT_2"}}}));
    } else {
      // The last step moves from 3 to 2. Its dependency on the removed step 2 is replaced by what
      // that step depended on, so "$_OUTPUT_2" becomes "$_OUTPUT_1".
      EXPECT_EQ(planned(*steps),
                (std::vector<Planned>{{"fs.scan_directory", {}}, {"app.mutate_state", {"$_OUTPUT_1"}}}));
    }
  }
  // Every step a condition with no condition words: an empty plan, not a refusal.
  auto none = engine::plan_steps_from_answer(
      parse(R"({"steps":[{"connector_id":"core.conditional_branch"},{"connector_id":"core.conditional_branch"}]})"),
      "add it");
  // An answer that arrives with no steps is refused, as shown above, but here the steps were there
  // and the rule removed them. The check for an empty list therefore looks at the answer before
  // the rule is applied.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(PlanJob, RenumberingThroughRemovedSteps) {
  // 1 scan, 2 cond [1], 3 cond [2], 4 add [3, 1, 9, 0]: 4 reaches 1 through two
  // removed steps, once only; 9 and 0 name no step and stay so (9 beyond the
  // four kept elements), for the plan check to refuse.
  const json::Value steps = parse(
      R"([{"connector_id":"fs.scan_directory","depends_on":[]},)"
      R"({"connector_id":"core.conditional_branch","depends_on":[1]},)"
      R"({"connector_id":"core.conditional_branch","depends_on":["x",2]},)"
      R"({"connector_id":"app.mutate_state","depends_on":[3,1,9,0]}, null, 7])");
  // Of six elements two are removed, so 9 moves down by two and becomes 7, still past the end. The
  // 3 leads through 2 to 1, the "x" on the way is passed over, and the 1 that follows is a repeat.
  // The null turns into an object with an empty depends_on, whereas the bare 7 stays as it is;
  // both still count as elements.
  EXPECT_EQ(engine::apply_condition_word_rule("add it", steps),
            parse(R"([{"connector_id":"fs.scan_directory","depends_on":[]},)"
                  R"({"connector_id":"app.mutate_state","depends_on":[1,7,0]},{"depends_on":[]},7])"));
  // A chain of removed steps longer than eight hops is not followed to its end.
  json::Value chain = json::Value::array();
  chain.push_back(parse(R"({"connector_id":"fs.scan_directory","depends_on":[]})"));
  // Adds nine condition steps as numbers 2 to 10, each depending on the step just before it, so
  // that step 2 is the one that reaches the scan.
  for (int i = 1; i <= 9; ++i)
    chain.push_back(json::Value::object({{"connector_id", "core.conditional_branch"}, {"depends_on", {i}}}));
  chain.push_back(json::Value::object({{"connector_id", "app.mutate_state"}, {"depends_on", {10}}}));
  auto cut = engine::apply_condition_word_rule("add it", chain);
  ASSERT_EQ(cut.size(), 2u);
  // From 10 down to 2 there are nine removed steps to pass through, one more than is followed, so
  // the dependency is dropped and not left pointing at a removed step.
  EXPECT_EQ(cut[1]["depends_on"], json::Value::array());
  // Index 10 is the adding step, number 11. Starting from 9 leaves eight removed steps, 9 down to
  // 2, which is just within the limit, and the scan is reached as step 1.
  chain[10]["depends_on"] = json::Value::array({9});
  EXPECT_EQ(engine::apply_condition_word_rule("add it", chain)[1]["depends_on"], parse("[1]"));
  // A cycle among removed steps ends.
  const json::Value loop = parse(R"([{"connector_id":"core.conditional_branch","depends_on":[2]},)"
                                 R"({"connector_id":"core.conditional_branch","depends_on":[1]},)"
                                 R"({"connector_id":"app.mutate_state","depends_on":[1]}])");
  // Steps 1 and 2 depend on each other and both are removed, so following them never meets a kept
  // step. The remaining step ends up with no dependency.
  EXPECT_EQ(engine::apply_condition_word_rule("add it", loop), parse(R"([{"connector_id":"app.mutate_state","depends_on":[]}])"));
}

// The planner's rules and worked examples, line by line.
TEST(PlanJob, SystemPromptByteForByte) {
  // A comma ends a line of the prompt; literals without one between them belong together. The
  // sample answers list their keys in the same sorted order as the schema, approach first and
  // steps last. Rule 5 asks the model for what the condition-word rule enforces afterwards, and
  // the sample with a condition has "over $200" in its goal.
  const std::vector<std::string> lines = {
      "You plan small jobs for Quorvel, a desktop app. You get the user's goal and the CONNECTORS, which are the only "
      "actions that exist. Reply with JSON only.",
      "",
      "Rules:",
      "1. Use the fewest steps that do the job. Most jobs need 1 to 4 steps. Never add a step to check, validate, "
      "confirm, look around, or store something for later.",
      "2. Each step uses one connector, chosen because its description says it does exactly that. Never bend a "
      "connector to do something else.",
      "3. If the goal already gives the values (who, how much, what date), do not read files or email to find them.",
      "4. core.loop_items: use it only when the goal says each, every or all of several files. Put it straight after "
      "the step that lists them. Every step after it runs once per item.",
      "5. core.conditional_branch: use it only when the goal states a condition, such as \"only the ones over $500\". "
      "Every step after it runs only when the condition is true.",
      "6. depends_on lists the numbers of the earlier steps whose results this step needs. The first step has [].",
      "7. If the connectors cannot do the goal (for example posting to social media, sending an email, browsing the "
      "web, weather), set can_do to false, say in one plain sentence in \"reason\" what is missing, and give no steps. "
      "Do not approximate it with other connectors.",
      "8. An email search result already holds the sender, their address, the subject, the date and the text, so the "
      "next step uses it directly. doc.extract_invoice is only for a file found by fs.scan_directory.",
      "9. \"approach\" is one short sentence. \"summary\" is one short plain sentence for the user, with no ids. "
      "\"raw_intent\" is the exact instruction for the step and repeats the names, amounts, dates and folders from the "
      "goal.",
      "",
      "Examples.",
      "",
      "Goal: Add a $120 call-out fee from Sparky & Co to my renovation tracker",
      "{\"approach\":\"The values are in the goal, so one step adds the "
      "row.\",\"can_do\":true,\"reason\":\"\",\"steps\":[{\"connector_id\":\"app.mutate_state\",\"depends_on\":[],"
      "\"raw_intent\":\"Add a row to the renovation tool: vendor Sparky & Co, amount 120, category Electrical, notes "
      "call-out fee.\",\"summary\":\"Add the $120 call-out fee to the renovation tool.\"}]}",
      "",
      "Goal: Read the newest quote in my Documents folder and add it to the renovation tracker",
      "{\"approach\":\"List the folder, read the newest file, add the "
      "row.\",\"can_do\":true,\"reason\":\"\",\"steps\":[{\"connector_id\":\"fs.scan_directory\",\"depends_on\":[],"
      "\"raw_intent\":\"List the files in the Documents folder whose names contain quote.\",\"summary\":\"Look for "
      "quotes in Documents.\"},{\"connector_id\":\"doc.extract_invoice\",\"depends_on\":[1],\"raw_intent\":\"Read the "
      "newest file from step 1 (latest_file) and get the supplier, date and total.\",\"summary\":\"Read the newest "
      "quote.\"},{\"connector_id\":\"app.mutate_state\",\"depends_on\":[2],\"raw_intent\":\"Add a row to the "
      "renovation tool with the supplier, total, category and date from step 2.\",\"summary\":\"Add it to the "
      "renovation tool.\"}]}",
      "",
      "Goal: Go through every receipt in the Receipts folder and add the ones over $200 to the renovation tracker",
      "{\"approach\":\"List the folder, then for each file read it, keep it only if over 200, and add "
      "it.\",\"can_do\":true,\"reason\":\"\",\"steps\":[{\"connector_id\":\"fs.scan_directory\",\"depends_on\":[],"
      "\"raw_intent\":\"List the files in the Receipts folder.\",\"summary\":\"Look in "
      "Receipts.\"},{\"connector_id\":\"core.loop_items\",\"depends_on\":[1],\"raw_intent\":\"Repeat the next steps "
      "for each file from step 1.\",\"summary\":\"Go through each "
      "receipt.\"},{\"connector_id\":\"doc.extract_invoice\",\"depends_on\":[2],\"raw_intent\":\"Read the current file "
      "and get the supplier, date and total.\",\"summary\":\"Read the "
      "receipt.\"},{\"connector_id\":\"core.conditional_branch\",\"depends_on\":[3],\"raw_intent\":\"Continue only if "
      "the amount from step 3 is greater than 200.\",\"summary\":\"Keep it only if it is over "
      "$200.\"},{\"connector_id\":\"app.mutate_state\",\"depends_on\":[3],\"raw_intent\":\"Add a row to the renovation "
      "tool with the supplier, total, category and date from step 3.\",\"summary\":\"Add it to the renovation "
      "tool.\"}]}",
      "",
      "Goal: Find the electrician's email about the site visit and put the visit in my calendar for Thursday at 9am",
      "{\"approach\":\"Search email, then add the calendar event using what the email "
      "says.\",\"can_do\":true,\"reason\":\"\",\"steps\":[{\"connector_id\":\"mail.search_messages\",\"depends_on\":[],"
      "\"raw_intent\":\"Search email for the electrician's message about the site visit.\",\"summary\":\"Find the "
      "electrician's email.\"},{\"connector_id\":\"calendar.schedule_event\",\"depends_on\":[1],\"raw_intent\":\"Add a "
      "calendar event for the site visit on Thursday at 9am with the sender from step 1.\",\"summary\":\"Add the site "
      "visit to your calendar.\"}]}",
      "",
      "Goal: Email the builder to say we are running late",
      "{\"approach\":\"Nothing here can send an email.\",\"can_do\":false,\"reason\":\"Quorvel can search your email "
      "but it can't send messages yet.\",\"steps\":[]}",
  };
  std::string expected;
  // The line break goes before every line but the first, so the joined text has none at its end.
  for (std::size_t i = 0; i < lines.size(); ++i) expected += (i ? "\n" : "") + lines[i];
  EXPECT_EQ(engine::plan_job_system_prompt(), expected);
}

TEST(PlanJob, OneRequestWithTodaysDate) {
  quorvel::testing::EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  // The plan is JSON inside a JSON string, hence the escaped quotes. Its one step uses a connector
  // from the list and has no dependencies, so nothing in it is refused or renumbered.
  START_FAKE(server, engine::testing::FakeServerOptions{.script = engine::testing::script_for(
                                                            "POST /v1/chat/completions",
                                                            R"({"content":"{\"approach\":\"a\",\"can_do\":true,\"reason\":\"\",\"steps\":[{\"connector_id\":\"app.mutate_state\",\"depends_on\":[],\"raw_intent\":\"Add it\",\"summary\":\"Add.\"}]}"})")});
  engine::testing::TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto list = connectors();
  auto steps = core::block_on(engine::plan_job(test_engine, "Add a $120 fee", list));
  ASSERT_TRUE(steps.has_value()) << steps.error().text();
  ASSERT_EQ(steps->size(), 1u);
  EXPECT_EQ((*steps)[0].raw_intent, "Add it");
  auto requests = engine::testing::chat_requests(server);
  ASSERT_EQ(requests.size(), 1u);
  const json::Value body = engine::testing::body_of(requests[0]);
  EXPECT_EQ(body["max_tokens"], 900);
  EXPECT_EQ(body["response_format"]["json_schema"]["name"], "plan_blueprint");
  const std::string user = body["messages"][1]["content"].get<std::string>();
  // The expected opening is built from the local date in the long English form. It shows that
  // plan_job fills in today's date by itself, as the call above passes only the goal and the
  // connectors.
  EXPECT_TRUE(user.starts_with("Today is " + core::english_long_date(core::local_today()) + ".\n\n")) << user;
  EXPECT_TRUE(user.ends_with("\n\nGoal: Add a $120 fee"));
}

}  // namespace
