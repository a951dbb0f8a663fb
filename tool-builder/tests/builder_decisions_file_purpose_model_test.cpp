// The pass over a request's attached files with the model side present: which
// files are put to the model and how, what each answer makes of the file,
// the trace line, and failures falling back to the file's words.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder_decisions_file_purpose_support.hpp"
#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/engine/testing/served_builder.hpp"
#include "quorvel/builder/decisions/file_purpose.hpp"
#include "quorvel/builder/words/word_readers.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace builder = quorvel::builder;
namespace core = quorvel::core;
namespace json = core::json;
using engine::testing::FakeServerOptions;
using engine::testing::TestEngine;
using file_purpose_test::file;
using file_purpose_test::names_of;
using file_purpose_test::request;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;
using Notes = std::vector<std::string>;
using namespace std::chrono_literals;

// The prompt is compared word for word and the schema as serialized text, so a changed word in
// either shows up here before it reaches a model. The prompt names the same three purposes as the
// schema's enum, and a new purpose has to be added to both.
TEST(FilePurposeModel, PromptAndSchemaAsSent) {
  const std::vector<std::string> lines = {
      "A user of Quorvel, a desktop app that builds small tools, attached a file when asking for a tool. You get what "
      "they typed (it may be empty), the file's name and how the file begins. Reply with JSON only.",
      "",
      "\"purpose\": what the file is for, one of:",
      "- \"description\": the file says what the tool should be or do. A brief, a specification, a list of features, "
      "pages or fields, notes or a conversation with an assistant about the tool they want.",
      "- \"rows\": the file holds the things the tool will keep. A table or list of records, or a document such as an "
      "invoice, a statement, a roster or a price list whose contents should go into the tool.",
      "- \"example\": the file only shows what the tool's records will look like and its contents are not to be put "
      "in. Choose this only when the user's own words say it is an example, a sample or a template.",
      "",
      "Examples.",
      "",
      "The user typed: (nothing)",
      "File: app-idea.md",
      "Begins: Here's the plan we worked out. The app is for tracking my bee hives. It should have: 1. A list of hives "
      "with location and queen age. 2. An inspection log per hive. 3. A honey harvest total per season.",
      R"({"purpose":"description"})",
      "",
      "The user typed: build a tool for these",
      "File: invoice-0412.txt",
      "Begins: TAX INVOICE Northside Electrical ABN 11 222 333 444 Invoice 0412 Date 3 March. Replace switchboard "
      "$1,480.00 GST $148.00 Total $1,628.00",
      R"({"purpose":"rows"})",
      "",
      "The user typed: something to keep our members in. this is a sample of how we list them now",
      "File: members-page1.txt",
      "Begins: Surname, First name, Joined, Paid to. Dunmore, Tess, 2019, June 2026. Rahn, Ola, 2021, June 2026.",
      R"({"purpose":"example"})",
      "",
      "The user typed: (nothing)",
      "File: chat-export.txt",
      "Begins: You: I want a little app for my market stall. Assistant: Great, here is a design. Screens: Sales today, "
      "Stock, Suppliers. Sales today has a quick add row and a total.",
      R"({"purpose":"description"})",
  };
  // A newline goes before each entry except the first, so the expected prompt has no newline at
  // its end, and an empty entry becomes a blank line.
  std::string expected;
  for (std::size_t i = 0; i < lines.size(); ++i) expected += (i ? "\n" : "") + lines[i];
  EXPECT_EQ(builder::file_purpose_prompt(), expected);
  // This compares text rather than parsed JSON, so key order counts: the keys stand in
  // alphabetical order at each level, while the enum keeps the order description, rows, example.
  EXPECT_EQ(json::to_text(builder::file_purpose_schema()).value(),
            R"({"additionalProperties":false,"properties":{"purpose":{"enum":["description","rows","example"],)"
            R"("type":"string"}},"required":["purpose"],"type":"object"})");
}

const char* const kPurposeChatRoute = "POST /v1/chat/completions";

// The model's reply is JSON carried as a string inside the JSON of the scripted answer, hence the
// quoting. The argument is raw JSON, so a text must bring its own quotes: "rows" with quotes gives
// {"content":"{\"purpose\":\"rows\"}"}. That also lets a case send a bare 5 or an array as the
// purpose.
std::string purpose_answer(std::string_view purpose_json) {
  std::string quoted;
  json::append_quoted(quoted, "{\"purpose\":" + std::string(purpose_json) + "}");
  return "{\"content\":" + quoted + "}";
}

// Puts the answers into one JSON array under the chat route. The order matters: the first entry is
// meant for the first file asked about, the second for the next.
std::string purpose_script(const std::vector<std::string>& answers) {
  std::string list = "[";
  for (std::size_t i = 0; i < answers.size(); ++i) list += (i ? "," : "") + answers[i];
  return engine::testing::script_for(kPurposeChatRoute, list + "]");
}

// Prose without tabs, bars or commas, so that no table is read in it.
const std::string kNotes = "Here is how we work\nthe  app keeps our jobs and who does them";
// Names and years without a tab, bar or comma, so no table is read here either. It also holds none
// of the description phrases, so its words alone would make it rows, whereas "the  app" in the
// notes makes them a description.
const std::string kList = "Tess Dunmore 2019\nOla Rahn 2021";

class FilePurposeWithModel : public ::testing::Test {
 protected:
  FilePurposeWithModel() : trace_("QUORVEL_BUILD_TRACE", (dir_ / "trace.jsonl").string()) {}

  // A null engine takes the path with no model side. Otherwise the one engine serves as both
  // arguments of the model access, which is kept in a local because the pass works through a
  // reference to it until block_on returns.
  builder::JudgedRequest judge(TestEngine* test_engine, const core::CompilePatchRequest& r) {
    if (test_engine == nullptr) return core::block_on(builder::judge_file_purpose(builder::no_model(), r));
    const auto access = engine::model_access_over(*test_engine, *test_engine);
    return core::block_on(builder::judge_file_purpose(*access, r));
  }
  std::string trace() const { return quorvel::testing::read_file(dir_ / "trace.jsonl"); }

  // This has to stay declared before trace_: members are initialized in declaration order, and the
  // constructor builds the trace path from dir_. Destruction runs the other way round, so the
  // guards go before the directory does.
  TempDir dir_;
  EnvGuard trace_;
  EnvGuard writer_{"QUORVEL_WRITER", std::nullopt};
};

TEST_F(FilePurposeWithModel, OnlyFilesTheRulesLeaveOpenAreAskedInTheirOrder) {
  START_FAKE(server, FakeServerOptions{
                         .script = purpose_script({purpose_answer(R"("description")"), purpose_answer(R"("rows")")})});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto r = request("  build a tool for these ",
                         {file("jobs.csv", "Job,Who\nRoof,Sam"), file("brief.txt", "anything at all", "description"),
                          file("notes.txt", kNotes), file("empty.txt", " \n "), file("people.txt", kList)});
  const auto outcome = judge(&test_engine, r);

  // Notes follow the order of attachment, whether a rule or the model decided the file. people.txt
  // is answered "rows" and yet its contents stay out, because jobs.csv already supplies the table.
  EXPECT_EQ(outcome.file_notes,
            (Notes{"jobs.csv: its 1 row was put in the tool.", "brief.txt: read as the description of the tool.",
                   "notes.txt: read as the description of the tool.", "empty.txt: nothing in it could be read.",
                   "people.txt: what it holds was not put in, because a tool takes the rows of the first table "
                   "attached, jobs.csv."}));
  // The typed words are trimmed, then each description follows after a blank line in attachment
  // order. The notes keep their line break and double space here; white space is collapsed just
  // for the question and the trace.
  EXPECT_EQ(outcome.build_request.prompt, "build a tool for these\n\nanything at all\n\n" + kNotes);
  // Descriptions and blank files leave the attachments. people.txt stays, because it was judged to
  // be rows even though its note says that its contents were not put in.
  EXPECT_EQ(names_of(outcome.rule_request.attached_files), (std::vector<std::string>{"jobs.csv", "people.txt"}));

  auto requests = engine::testing::chat_requests(server);
  // Two requests for five files show that a file settled by rule costs none. The assertion is
  // fatal because both entries are indexed below.
  ASSERT_EQ(requests.size(), 2u);
  const json::Value first = engine::testing::body_of(requests[0]);
  EXPECT_EQ(first["max_tokens"], 20);
  EXPECT_EQ(first["messages"][0]["content"], builder::file_purpose_prompt());
  // The typed words lose their outer spaces, and the line break and double space in the notes each
  // become a single space, so the file's beginning fits on one line after "Begins:".
  EXPECT_EQ(first["messages"][1]["content"],
            "The user typed: build a tool for these\nFile: notes.txt\nBegins: Here is how we work the app keeps our "
            "jobs and who does them");
  EXPECT_EQ(first["response_format"]["json_schema"]["name"], "file_purpose");
  EXPECT_TRUE(json::json_equal(first["response_format"]["json_schema"]["schema"], builder::file_purpose_schema()));
  // The second question repeats the typed words and carries nothing of the first file or its
  // answer, so each file is judged by itself.
  EXPECT_EQ(engine::testing::body_of(requests[1])["messages"][1]["content"],
            "The user typed: build a tool for these\nFile: people.txt\nBegins: Tess Dunmore 2019 Ola Rahn 2021");

  // The trace is one JSON object per line, each ended by a newline, and has lines for just the two
  // files that were asked about. "begins" holds the collapsed text the model was shown.
  EXPECT_EQ(trace(),
            R"({"begins":"Here is how we work the app keeps our jobs and who does them","file":"notes.txt",)"
            R"("purpose":"description","step":"file"})"
            "\n"
            R"({"begins":"Tess Dunmore 2019 Ola Rahn 2021","file":"people.txt","purpose":"rows","step":"file"})"
            "\n");
}

// One file the rules leave open, each answer the model may give.
TEST_F(FilePurposeWithModel, WhatEachAnswerMakesOfTheFile) {
  // This text holds no example phrase, while the next one says "a sample". Set against the same
  // answer "example", the pair shows that the typed words have the last say: rows for the first,
  // an example for the second.
  const std::string plain = "just building";
  const std::string sample = "this is a sample of how we list them";
  const std::string as_rows = "notes.txt: what it holds was put in the tool.";
  const std::string as_description = "notes.txt: read as the description of the tool.";
  const std::string as_example = "notes.txt: used as an example of the rows. Nothing from it was put in.";
  const struct {
    std::string typed;
    std::string answer;
    const char* traced;  // the trace's "purpose" as JSON
    std::string note;
  } cases[] = {
      {plain, purpose_answer(R"("description")"), R"("description")", as_description},
      {plain, purpose_answer(R"("rows")"), R"("rows")", as_rows},
      // "example" needs the person's own words for it.
      {plain, purpose_answer(R"("example")"), R"("example")", as_rows},
      {sample, purpose_answer(R"("example")"), R"("example")", as_example},
      // A text outside the three offered does not fit the schema, so it is no
      // answer at all, and the file's words decide ("the app" makes it a
      // description); so does an answer without a text.
      {plain, purpose_answer(R"("banana")"), "null", as_description},
      {plain, purpose_answer(R"("")"), "null", as_description},
      {plain, purpose_answer(R"("Description")"), "null", as_description},
      {plain, purpose_answer("5"), "null", as_description},
      {plain, purpose_answer(R"(["rows"])"), "null", as_description},
      {plain, R"({"content":"{}"})", "null", as_description},
      {plain, R"({"content":"rows"})", "null", as_description},
      {plain, R"({"status":400,"body":"no"})", "null", as_description},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + " / " + c.answer);
    // The directory lasts for the whole test and the trace is compared in full, so a line left by
    // the previous case would spoil the comparison.
    std::filesystem::remove(dir_ / "trace.jsonl");
    START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(kPurposeChatRoute, c.answer)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto outcome = judge(&test_engine, request(c.typed, {file("notes.txt", kNotes)}));
    EXPECT_EQ(outcome.file_notes, Notes{c.note});
    // The traced purpose is the model's answer before the typed words are weighed: with "just
    // building", an answered "example" is traced as "example" although the file ends up as rows. A
    // reply that cannot be used is traced as null, without the purpose the words then gave.
    EXPECT_EQ(trace(), R"({"begins":"Here is how we work the app keeps our jobs and who does them","file":"notes.txt",)"
                       R"("purpose":)" +
                           std::string(c.traced) + R"(,"step":"file"})" + "\n");
  }
}

// A stalled or broken answer costs the request limit and falls back to the
// words; the next file is still asked.
TEST_F(FilePurposeWithModel, StallsAndDroppedAnswersFallBackToTheWords) {
  // Where a case scripts content, it is a well-formed "rows", the opposite of what the words give
  // for notes.txt. If a late or cut-off answer were taken after all, the first note would change
  // from description to rows.
  const struct {
    const char* what;
    std::string first;
  } cases[] = {
      {"stalls before answering", R"({"delay_ms":30000,"content":"{\"purpose\":\"rows\"}"})"},
      {"stalls mid-answer", R"({"chunk_bytes":8,"chunk_delay_ms":30000,"content":"{\"purpose\":\"rows\"}"})"},
      {"dropped mid-answer", R"({"drop_after_bytes":12,"content":"{\"purpose\":\"rows\"}"})"},
      {"dropped before answering", R"({"drop":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "trace.jsonl");
    START_FAKE(server, FakeServerOptions{.script = purpose_script({c.first, purpose_answer(R"("rows")")})});
    engine::ModelEndpoint endpoint = engine::testing::endpoint_of(server);
    // The stalled scripts wait 30,000 ms, so it is this limit that ends them. It must be set
    // before the engine is built, since the endpoint is handed over there.
    endpoint.request_timeout = engine::testing::kStallTestLimit;
    TestEngine test_engine(endpoint);
    const auto outcome = judge(&test_engine, request("", {file("notes.txt", kNotes), file("people.txt", kList)}));
    // The first note comes from the words, the second from the model. With no table attached
    // beside it, people.txt is put in the tool here.
    EXPECT_EQ(outcome.file_notes, (Notes{"notes.txt: read as the description of the tool.",
                                         "people.txt: what it holds was put in the tool."}));
    // Two files and two requests: a question that failed is not put again.
    EXPECT_EQ(engine::testing::chat_requests_when(server, 2).size(), 2u);
    const std::string lines = trace();
    // The keys are in alphabetical order, so "file" and "purpose" stand next to each other and one
    // search can tie a purpose to its file.
    EXPECT_NE(lines.find(R"("file":"notes.txt","purpose":null)"), std::string::npos) << lines;
    EXPECT_NE(lines.find(R"("file":"people.txt","purpose":"rows")"), std::string::npos) << lines;
  }
}

// Both files are ones a model would have been asked about, so this covers the fallback for each:
// the pass given no model must match the overload that takes just the request, and the trace stays
// empty because lines come from questions, not from decisions made by words.
TEST_F(FilePurposeWithModel, WithoutAModelSideNothingIsAskedOrTraced) {
  const auto r = request("", {file("notes.txt", kNotes), file("people.txt", kList)});
  const auto outcome = judge(nullptr, r);
  const auto by_rule = builder::judge_file_purpose(r);
  EXPECT_EQ(outcome.file_notes, by_rule.file_notes);
  EXPECT_EQ(outcome.build_request.prompt, by_rule.build_request.prompt);
  EXPECT_EQ(trace(), "");
}

}  // namespace
