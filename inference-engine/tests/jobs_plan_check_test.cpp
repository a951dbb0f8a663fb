// The model's plan check: the request it makes, and how an answer becomes
// warnings (the step-number reading, the cuts, the typographic quotes).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/plan_jobs.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace core = quorvel::core;
namespace json = core::json;

// Checks each stage of the plan review on its own, then the whole of it once. One small plan, one
// connector list and one answer shape are built here and handed straight to the functions that
// write the request text, read step numbers and turn an answer into warnings; only the last test
// sends a request, to a scripted server and then to an address where nobody answers. The fixtures
// carry deliberate oddities that the expected strings depend on, so a change to one of them shows
// up in several tests.
core::PlanStep step(std::uint64_t index, std::string connector, std::string summary, std::string intent) {
  core::PlanStep s;
  s.step_index = index;
  s.connector_id = std::move(connector);
  s.summary = std::move(summary);
  s.raw_intent = std::move(intent);
  return s;
}

// Each step has two texts with separate uses: raw_intent goes into the text sent to the model, and
// summary is what a warning quotes back to the user.
core::ProgramBlueprint quote_plan() {
  core::ProgramBlueprint plan;
  plan.user_goal = "Read the newest quote and book a call";
  // The summaries end in one full stop, three and none, because a warning quotes them without the
  // dots: "Read the quote..." comes out as “Read the quote”. Step 3 names a connector that the
  // list below lacks, which brings out the wording for a connector without a label.
  plan.steps = {step(1, "fs.scan_directory", "Find the quote.", "Find the newest quote in Documents"),
                step(2, "doc.extract_invoice", "Read the quote...", "Read the quote"),
                step(3, "web.unknown", "Post it", "Post the quote online")};
  return plan;
}

// The list is awkward on purpose: it starts with a connector the plan does not use, holds doc
// twice, and puts doc before fs although the plan uses fs first.
std::vector<core::ConnectorDescriptor> quote_connectors() {
  core::ConnectorDescriptor fs{"fs.scan_directory", "Folders and files", "Lists a folder.", {}, false};
  core::ConnectorDescriptor doc{"doc.extract_invoice", "Invoice and receipt reader", "Reads invoices.", {}, false};
  core::ConnectorDescriptor unused{"mail.search_messages", "Email", "Searches mail.", {}, true};
  return {unused, doc, fs, doc};
}

// All four values are strings, the step numbers too, since the schema offers "none" among the
// string values of the step fields. The arguments follow the order of the keys: missing, what is
// missing, out of order, wrong use.
json::Value answer(std::string missing, std::string what, std::string order, std::string wrong) {
  return json::Value::object({{"missing", missing},
                              {"missing_what", what},
                              {"out_of_order_step", order},
                              {"wrong_use_step", wrong}});
}

TEST(PlanCheck, UserTextListsUsedConnectorsOnceInGivenOrder) {
  const auto list = quote_connectors();
  // The descriptions follow the order of the connector list, not of the plan, so doc comes before
  // fs and its second entry adds nothing. web.unknown has no descriptor and gets no description
  // line, yet step 3 still stands in the plan.
  EXPECT_EQ(engine::review_plan_user_text(quote_plan(), list),
            "Goal: Read the newest quote and book a call\n\nWhat each connector used can do:\n"
            "- doc.extract_invoice: Reads invoices.\n- fs.scan_directory: Lists a folder.\n\nPlan:\n"
            "1. fs.scan_directory -> Find the newest quote in Documents\n"
            "2. doc.extract_invoice -> Read the quote\n3. web.unknown -> Post the quote online");
  // Without steps both headings stay and the lists under them are empty, so no connector is
  // described even though the list passed in has some.
  core::ProgramBlueprint empty;
  empty.user_goal = "Nothing";
  EXPECT_EQ(engine::review_plan_user_text(empty, list),
            "Goal: Nothing\n\nWhat each connector used can do:\n\n\nPlan:\n");
  // With no steps to point at, "none" is the only value the schema leaves for the two step fields.
  EXPECT_EQ(json::to_text(engine::review_plan_schema(empty)).value(),
            R"({"additionalProperties":false,"properties":{"missing":{"enum":["nothing","something"],"type":"string"},)"
            R"("missing_what":{"type":"string"},"out_of_order_step":{"enum":["none"],"type":"string"},)"
            R"("wrong_use_step":{"enum":["none"],"type":"string"}},"required":["missing","missing_what",)"
            R"("out_of_order_step","wrong_use_step"],"type":"object"})");
  const std::string_view prompt = engine::review_plan_system_prompt();
  // 23 line breaks mean 24 lines with none after the last, the same number of lines that the byte
  // for byte test below joins.
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 23);
  EXPECT_TRUE(prompt.starts_with("You check a plan before it runs."));
  EXPECT_TRUE(prompt.ends_with(R"("out_of_order_step":"none","wrong_use_step":"none"})"));
}

TEST(PlanCheck, StepNumbersAsTheModelMayWriteThem) {
  const auto plan = quote_plan();
  struct Case {
    const char* text;
    std::optional<std::uint64_t> step;
  };
  // Outer spaces, a single plus sign and leading zeros are accepted; a minus sign, a decimal point
  // or a second plus is not. "7" is a good number but the plan has only steps 1 to 3. The last
  // text is 2 to the power 64, one more than 64 bits can hold, and must be refused instead of
  // wrapping round to 0.
  const Case cases[] = {{"2", 2},    {"+2", 2},     {"02", 2},   {" 2 ", 2},  {"-2", {}},
                        {"2.0", {}}, {"two", {}},   {"none", {}}, {"7", {}},  {"", {}},
                        {"+", {}},   {"++2", {}},   {"18446744073709551616", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto found = engine::find_step_by_number(answer("nothing", "", c.text, "none"), plan, "out_of_order_step");
    // Comparing the two has_value results first, and stopping if they differ, is what makes
    // reading *c.step below valid: once a step was found, the case has a number too.
    ASSERT_EQ(found.has_value(), c.step.has_value());
    if (found) {
      EXPECT_EQ(found->step_index, *c.step);
    }
  }
  // A field of the wrong kind counts as empty.
  json::Value odd = answer("nothing", "", "none", "none");
  // Step 2 exists, so the text "2" would find it; the JSON number 2 does not.
  odd["out_of_order_step"] = 2;
  EXPECT_FALSE(engine::find_step_by_number(odd, plan, "out_of_order_step"));
}

TEST(PlanCheck, WarningsFromAnswers) {
  const auto plan = quote_plan();
  const auto list = quote_connectors();
  struct Case {
    json::Value answer;
    std::vector<std::string> warnings;
  };
  // Longer than the 90 characters a warning keeps of the missing part, so the cut shows in the
  // expected text.
  const std::string long_what(120, 'x');
  // The warnings come in a fixed order: missing part, step out of order, wrong use. " something "
  // counts after trimming but "Something" does not, and with "nothing" the missing_what text is
  // ignored. That text is cut at the end of its first sentence or line, so " book a call. And
  // more" becomes "book a call" and the warning adds its own full stop. Step 3 has no descriptor,
  // hence "its connection" where step 2 gets its connector's label. An array in place of the
  // object gives no warnings.
  const Case cases[] = {
      {answer("nothing", "whatever", "none", "none"), {}},
      {answer(" something ", "", "none", "none"), {"A part of what you asked has no step."}},
      {answer("Something", "book a call", "none", "none"), {}},
      {answer("something", " book a call. And more", "none", "none"),
       {"No step does this part of what you asked: book a call."}},
      {answer("something", "book a call\nlater", "none", "none"),
       {"No step does this part of what you asked: book a call."}},
      {answer("something", long_what, "none", "none"),
       {"No step does this part of what you asked: " + std::string(90, 'x') + "."}},
      {answer("nothing", "", "2", "2"),
       {"Step 2 needs something that a later step finds.",
        "Step 2 (\u201CRead the quote\u201D) may be asking Invoice and receipt reader for something it does not do."}},
      {answer("something", "call", "1", "3"),
       {"No step does this part of what you asked: call.", "Step 1 needs something that a later step finds.",
        "Step 3 (\u201CPost it\u201D) may be asking its connection for something it does not do."}},
      {json::Value::array(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::to_text(c.answer).value());
    const core::SuperCheckReport report = engine::review_from_answer(c.answer, plan, list);
    EXPECT_EQ(report.warnings_or_errors, c.warnings);
    // A single warning turns both flags false, while deterministic_checks_passed stays true in
    // every case here: the model's opinion is kept apart from the fixed checks.
    EXPECT_EQ(report.is_valid, c.warnings.empty());
    EXPECT_EQ(report.llm_review_passed, c.warnings.empty());
    EXPECT_TRUE(report.deterministic_checks_passed);
  }
}

// The three questions and the two examples, line by line.
TEST(PlanCheck, SystemPromptByteForByte) {
  // Neighbouring literals without a comma between them form one line of the prompt, so a comma
  // lost or added here merges or splits lines. Each empty string is a blank line.
  const std::vector<std::string> lines = {
      "You check a plan before it runs. You get the goal, what each connector used can do, and the plan's numbered "
      "steps. Reply with JSON only. Most plans are fine.",
      "",
      "Answer three questions.",
      "",
      "1. \"missing\": \"something\" only when a whole action the goal asks for (adding it, booking it, reading it, "
      "looking it up) has no step that does it. Otherwise \"nothing\". A detail is never missing: each connector "
      "returns everything its description lists, values are filled in when the step runs, how a value is picked (the "
      "newest file, the right email) need not be said, and a calendar entry needs only what it is and when, never an "
      "email address or a phone number.",
      "   \"missing_what\": when \"missing\" is \"something\", that part of the goal in at most eight of the user's "
      "own words. Otherwise \"\".",
      "2. \"out_of_order_step\": the number of a step that needs a result which only a LATER step produces. \"none\" "
      "when every step comes after what it needs.",
      "3. \"wrong_use_step\": the number of a step whose connector's description does not cover what the step asks of "
      "it (for example a connector that adds a row to a tool being used to post online). \"none\" when every step fits "
      "its connector. A connector that reads invoices, quotes and receipts fits any of the three. An extra harmless "
      "step is not a wrong use.",
      "",
      "Examples.",
      "",
      "Goal: Add every invoice in my Downloads folder to my renovation tracker",
      "Plan:",
      "1. fs.scan_directory -> List the files in Downloads",
      "2. core.loop_items -> Go through each file",
      "3. doc.extract_invoice -> Read the invoice",
      "4. app.mutate_state -> Add the invoice to the renovation tracker",
      "{\"missing\":\"nothing\",\"missing_what\":\"\",\"out_of_order_step\":\"none\",\"wrong_use_step\":\"none\"}",
      "",
      "Goal: Read the newest quote in Documents and book a call with the supplier on Friday",
      "Plan:",
      "1. fs.scan_directory -> Find the newest quote in Documents",
      "2. doc.extract_invoice -> Read the quote",
      "{\"missing\":\"something\",\"missing_what\":\"book a call with the supplier on "
      "Friday\",\"out_of_order_step\":\"none\",\"wrong_use_step\":\"none\"}",
  };
  std::string expected;
  for (std::size_t i = 0; i < lines.size(); ++i) expected += (i ? "\n" : "") + lines[i];
  EXPECT_EQ(engine::review_plan_system_prompt(), expected);
}

TEST(PlanCheck, OneConstrainedRequestAndItsFailurePassedOn) {
  quorvel::testing::EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  const auto plan = quote_plan();
  const auto list = quote_connectors();
  {
    // The content is a string that itself holds JSON, hence the escaped quotes: the reply has to
    // be parsed once as a reply and its content once more as the verdict. Its "3" must come out as
    // the warning about step 3.
    START_FAKE(server, engine::testing::FakeServerOptions{.script = engine::testing::script_for(
                                                              "POST /v1/chat/completions",
                                                              R"({"content":"{\"missing\":\"nothing\",\"missing_what\":\"\",\"out_of_order_step\":\"3\",\"wrong_use_step\":\"none\"}"})")});
    engine::testing::TestEngine test_engine(engine::testing::endpoint_of(server));
    auto report = core::block_on(engine::review_plan(test_engine, plan, list));
    ASSERT_TRUE(report.has_value()) << report.error().text();
    EXPECT_EQ(report->warnings_or_errors, std::vector<std::string>{"Step 3 needs something that a later step finds."});
    auto requests = engine::testing::chat_requests(server);
    ASSERT_EQ(requests.size(), 1u);
    // The body is parsed here and only chosen fields are compared. Message 0 has to be the system
    // prompt and message 1 the user text built from the same plan and list.
    const json::Value body = engine::testing::body_of(requests[0]);
    EXPECT_EQ(body["max_tokens"], 120);
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], "superintendent_verdict");
    EXPECT_EQ(body["messages"][0]["content"], engine::review_plan_system_prompt());
    EXPECT_EQ(body["messages"][1]["content"], engine::review_plan_user_text(plan, list));
  }
  {
    engine::testing::TestEngine test_engine(engine::ModelEndpoint{"http://127.0.0.1:9", "k"});
    auto report = core::block_on(engine::review_plan(test_engine, plan, list));
    ASSERT_FALSE(report.has_value());
    // Only the beginning is compared, because what follows describes the connection failure and
    // can differ between systems. Unlike the picture job, which answers with a sentence of its
    // own, the review hands the request's error on.
    EXPECT_TRUE(report.error().message().starts_with("llama-server HTTP request failed: ")) << report.error().message();
  }
}

}  // namespace
