// Small jobs inside a tool: how a task is read, the failures before any
// request, the schemas and user texts, the reply shapes and the size caps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs_test_support.hpp"
#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/builder/collections/entry_lines.hpp"
#include "quorvel/engine/jobs.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace core = quorvel::core;
namespace json = core::json;
using jobs_test::parse;

// The result is tested as an optional: it is empty when no prompt can be made, and the other
// checks search the text inside it. Each search phrase spans the join where "with" or its default
// goes in, so a lost space or full stop at the join also fails.
TEST(SmallJobs, PromptsAndTheirDefaults) {
  // Job names match by exact case: "summarise" has a prompt further down, while "Summarise" has
  // none.
  EXPECT_FALSE(engine::small_job_prompt("Summarise", ""));
  // A rework has no default way to rewrite, so an empty "with" gives no prompt, unlike draft and
  // translate, which fall back to wording of their own.
  EXPECT_FALSE(engine::small_job_prompt("rework", ""));
  EXPECT_FALSE(engine::small_job_prompt("poem", "x"));
  // The two spaces are expected. The sentence before the join ends with a space and the one after
  // it starts with one, so with nothing in between both remain. With "groceries" the purpose
  // sentence fills the join and single spaces are left, as the next check shows.
  EXPECT_NE(engine::small_job_prompt("rows", "")->find("items of a list.  Give one entry"), std::string::npos);
  EXPECT_NE(engine::small_job_prompt("rows", "groceries")->find("list. What the list is for: groceries. Give"),
            std::string::npos);
  EXPECT_NE(engine::small_job_prompt("draft", "")->find("What it is for: a short note about this. Use"),
            std::string::npos);
  EXPECT_NE(engine::small_job_prompt("translate", "")->find("text into English. Give"), std::string::npos);
  EXPECT_NE(engine::small_job_prompt("summarise", "")->find("at most three short sentences"), std::string::npos);
}

// Each job's system prompt as sent, with and without its "with".
TEST(SmallJobs, SystemPromptsByteForByte) {
  // The shared pieces carry their own spaces: this head ends with one and the tail starts with
  // one. Trimming either would break the byte-for-byte match in one of the two rows cases.
  const std::string rows_head = "You split a person's pasted text into the separate items of a list. ";
  const std::string rows_tail =
      " Give one entry for each item the text holds, in the order they come, each with the details named. Take each "
      "detail as the text gives it, and give \"\" for a detail the text does not state: never guess. A date is "
      "written as year-month-day, such as 2026-03-09, when the text gives a full date; an amount of money as a plain "
      "number with no sign. Leave out headings, totals, greetings and anything that is not an item. Reply with JSON "
      "only: {\"rows\": [one entry for each item]}.";
  // Both summarise cases end with this tail. Only the middle differs: with no "with" the prompt
  // asks for at most three short sentences, otherwise it names the way asked for and adds the rule
  // for lists.
  const std::string summarise_tail =
      " Use only what the text says: add nothing, and leave out anything you are unsure of. Keep each date, name and "
      "number exactly as the text gives it; never add a month, a year or a name the text does not state. Reply with "
      "JSON only: {\"text\": the shorter version}.";
  const std::string draft_head =
      "You write a short message for a person to send, from the facts they give. What it "
      "is for: ";
  const std::string draft_tail =
      ". Use only the facts in the text. Write it as the person, in plain friendly words, at most 120 words. Leave out "
      "anything the facts do not cover; never write a gap to fill in such as [name]. Reply with JSON only: {\"text\": "
      "the message}.";
  const std::string translate_tail =
      ". Give the translation and nothing else: no notes, no alternatives. Keep names, numbers and dates as they are. "
      "Reply with JSON only: {\"text\": the translation}.";
  // Where a job takes a "with", the table has a case with it and, except for rework, one without.
  // The jobs given "ignored" as their "with" must produce a prompt in which that word has no
  // effect.
  const struct {
    const char* job;
    const char* with;
    std::string prompt;
  } cases[] = {
      {"questions", "",
       "You write quiz questions from a person's own text. Write up to five short questions that the text answers, "
       "each with its answer taken from the text in a few words. Reply with JSON only: {\"pairs\": [{\"question\": "
       "..., \"answer\": ...}]}."},
      {"rows", "", rows_head + rows_tail},
      {"rows", "my groceries", rows_head + "What the list is for: my groceries." + rows_tail},
      {"pull_out", "ignored",
       "You find named details in a person's text. For each detail asked for, give it as it is written in the text. "
       "Give \"\" for a detail the text does not state: never guess. Dates are written as year-month-day, such as "
       "2026-03-09, when the text gives a full date. Reply with JSON only, one entry for each detail."},
      {"choose", "ignored",
       "You sort a person's text into one of the kinds given. Choose the one kind that fits the text best. Reply with "
       "JSON only: {\"choice\": the kind}."},
      {"rework", "as steps",
       "You rewrite a person's own text in one set way: as steps. Work only from what the text says: add no facts, "
       "names, dates or amounts that are not in it, and leave out nothing it needs. When the way asked for is a list "
       "(steps, tasks, ingredients, points), put each on a line of its own starting with \"- \". Use plain words. "
       "Reply with JSON only: {\"text\": the rewritten text}."},
      {"draft", "", draft_head + "a short note about this" + draft_tail},
      {"draft", "a thank-you", draft_head + "a thank-you" + draft_tail},
      {"translate", "", "You translate a person's own text into English" + translate_tail},
      {"translate", "German", "You translate a person's own text into German" + translate_tail},
      {"tidy", "ignored",
       "You tidy a person's own text. Fix the spelling, the grammar and the punctuation, and make each sentence read "
       "clearly. Keep every fact, keep it about the same length, and keep the writer's own words wherever they are "
       "already fine. Reply with JSON only: {\"text\": the tidied text}."},
      {"summarise", "",
       "You put a person's own text in fewer words. Give the main points in at most three short sentences, in plain "
       "words." +
           summarise_tail},
      {"summarise", "as points",
       "You put a person's own text in fewer words. Give the main points in plain words, this way: as points. When "
       "that asks for points or a list, put each point on a line of its own starting with \"- \"." +
           summarise_tail},
  };
  // The prompt is an optional compared directly with a string, so a missing prompt fails the check
  // instead of being dereferenced. The job and its "with" are printed to tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(engine::small_job_prompt(c.job, c.with), c.prompt) << c.job << " / " << c.with;
}

// The readers are lenient about the task's shape: a value of the wrong type counts as absent, not
// as an error. The failures for missing text or names are then raised by the job itself, as the
// next test shows.
TEST(SmallJobs, TaskReadersAndDetailLines) {
  EXPECT_EQ(engine::task_text(parse(R"({"text":"  hi  "})")), "hi");
  EXPECT_EQ(engine::task_text(parse(R"({"text":5})")), "");
  // Blank names and the number 3 are dropped and " item_name " loses its outer spaces, so five
  // entries become two, still in the order given. The underscore stays, because the name is also
  // the key used in the schema and the reply.
  EXPECT_EQ(engine::task_fields(parse(R"({"fields":["", "   ", 3, " item_name ", "status"]})")),
            (std::vector<std::string>{"item_name", "status"}));
  const std::vector<std::string> fields = {"item_name", "status"};
  const std::vector<std::string> two = {"open", "done"};
  const std::vector<std::string> one = {"open"};
  // The lines are for the model to read, so "item_name" is shown as "item name". The options are
  // added only to the line of the named column.
  EXPECT_EQ(quorvel::builder::option_lines_one_of(fields, "status", two),
            (std::vector<std::string>{"item name", "status (one of: open, done)"}));
  // One option is no choice, so the line stays plain. The schema follows the same rule: a column
  // with a single kind gets no enum.
  EXPECT_EQ(quorvel::builder::option_lines_one_of(fields, "status", one), (std::vector<std::string>{"item name", "status"}));
  // The column name is compared as it stands: " status" with its leading space matches no field,
  // so neither line gets the options.
  EXPECT_EQ(quorvel::builder::option_lines_one_of(fields, " status", two), (std::vector<std::string>{"item name", "status"}));
}

// Every failure that comes before a request: no server is even asked.
TEST(SmallJobs, FailuresBeforeAnyRequest) {
  // The endpoint is never meant to be reached. The count of ensure calls, checked after the loop,
  // shows that no case got as far as asking for a server.
  engine::testing::TestEngine test_engine(engine::ModelEndpoint{"http://127.0.0.1:9", "k"});
  std::string many_fields = R"({"job":"rows","text":"x","fields":[)";
  // Builds the names f0 to f40, which is 41 and so one more than the 40 allowed. The comma goes
  // before every name but the first, to keep the list valid JSON.
  for (int i = 0; i < 41; ++i) many_fields += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
  many_fields += "]}";
  // The second option has 201 characters, one over the limit of 200. The first is short and valid,
  // so there are two kinds and the failure can come only from the length.
  const std::string long_option = R"({"job":"choose","text":"x","options":["a",")" + std::string(201, 'b') + "\"]}";
  struct Case {
    std::string task;
    std::string text;
  };
  // Several cases pin the order or the reading of the checks. The first has both an unknown job
  // and a blank text, and the blank text is reported. " rework " is trimmed before it is looked up
  // and quoted, and its blank "with" counts as none. A "fields" or "options" that is not a list
  // reads as empty, so "a|b" is not split into two kinds.
  const Case cases[] = {
      {R"({"job":"poem","text":"   "})", "There is nothing here to work on yet."},
      {R"({"job":"Summarise","text":"x"})", "The model is not asked to do that kind of job in a tool (Summarise)."},
      {R"({"job":" rework ","text":"x","with":"  "})",
       "The model is not asked to do that kind of job in a tool (rework)."},
      {R"({"job":"rows","text":"x","fields":["", " ", 3]})", "There are no columns named to fill."},
      {R"({"job":"pull_out","text":"x","fields":"a"})", "There are no details named to look for."},
      {R"({"job":"choose","text":"x","options":["only"]})", "There are no kinds to choose between."},
      {R"({"job":"choose","text":"x","options":"a|b"})", "There are no kinds to choose between."},
      {many_fields, "There are too many columns named: at most 40 can be given."},
      {long_option, "A name among the kinds is too long: at most 200 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    auto reply = core::block_on(engine::run_in_tool_job(test_engine, parse(c.task)));
    // An assertion, because reading the error of a reply that succeeded would make no sense. It
    // ends the whole test, so later cases are not run after such a failure.
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().message(), c.text);
  }
  // Checked once for all the cases, since they share the one engine: a single ensure call from any
  // of them makes this fail.
  EXPECT_EQ(test_engine.ensure_calls.load(), 0);
}

// What one run leaves to check: the body of the first chat request and the job's reply. The body
// stays a default value when no request was made.
struct Sent {
  json::Value body;
  core::Result<json::Value> reply;
};

// Runs one task against a fake server of its own and returns what was sent and answered. The
// answer is pasted unchanged after "content": in the script, so it must already be JSON: for a
// model answer of {} pass "{}" with its quotes. Text after the closing quote adds further keys to
// the entry, which is how the refusal test sets a status and a body.
Sent run(std::string_view task, std::string_view answer_content_json) {
  // The guard needs a name so that it lives until the function returns and covers the whole job. A
  // temporary would end on this line, before the engine is made.
  quorvel::testing::EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  auto started = engine::testing::FakeLlamaServer::start(
      QUORVEL_FAKE_LLAMA_SERVER,
      engine::testing::FakeServerOptions{.script = engine::testing::script_for(
                                             "POST /v1/chat/completions",
                                             "{\"content\":" + std::string(answer_content_json) + "}")});
  EXPECT_TRUE(started.has_value());
  engine::testing::TestEngine test_engine(engine::testing::endpoint_of(*started));
  // The job is run to its end here, so the server's log already holds its requests when it is read
  // below. The body is filled in afterwards.
  Sent sent{json::Value(), core::block_on(engine::run_in_tool_job(test_engine, parse(task)))};
  auto requests = engine::testing::chat_requests(*started);
  // Where a job tries more than once, only the first request is kept, so the checks on body,
  // schema and budget are about the first try.
  if (!requests.empty()) sent.body = engine::testing::body_of(requests[0]);
  return sent;
}

// The messages are read by position: the system prompt is first and the user's text second. A
// change to that order in the request breaks both this and the function below.
std::string user_text(const Sent& sent) { return sent.body["messages"][1]["content"].get<std::string>(); }
std::string system_text(const Sent& sent) { return sent.body["messages"][0]["content"].get<std::string>(); }
// The schema sits three levels down in the request's response format. It is returned as a value,
// so callers can index further into it or turn it into text.
json::Value schema(const Sent& sent) { return sent.body["response_format"]["json_schema"]["schema"]; }

TEST(SmallJobs, RowsWithKindsAndTheCut) {
  // One character over the 6000 the model is sent, so the cut must happen and be reported. The
  // exact fit is run at the end of this test.
  const std::string text(6001, 'a');
  // The options also need cleaning: " done " is trimmed and "" is dropped, which leaves open and
  // done. Two are enough for both the "one of" line and the enum.
  Sent sent = run(R"({"job":"rows","text":")" + text +
                      R"(","fields":["item_name","status"],"kinds":{"column":"status","options":["open"," done ",""]}})",
                  R"("{\"rows\":[{\"item_name\":\"x\",\"status\":\"open\"}]}")");
  ASSERT_TRUE(sent.reply.has_value()) << sent.reply.error().text();
  EXPECT_EQ(*sent.reply, parse(R"({"cut_short":true,"rows":[{"item_name":"x","status":"open"}]})"));
  // The model is shown "item name", while the schema and the reply keep the key "item_name". The
  // last of the 6001 characters is gone.
  EXPECT_EQ(user_text(sent), "The details of each item: item name; status (one of: open, done)\n\nThe text:\n" +
                                 std::string(6000, 'a'));
  // Compared as text, so the spelling of the whole schema is fixed. Object keys come out in
  // alphabetical order, while lists such as "enum" and "required" keep the order of the task.
  EXPECT_EQ(json::to_text(schema(sent)).value(),
            R"({"additionalProperties":false,"properties":{"rows":{"items":{"additionalProperties":false,)"
            R"("properties":{"item_name":{"type":"string"},"status":{"enum":["open","done"],"type":"string"}},)"
            R"("required":["item_name","status"],"type":"object"},"maxItems":40,"type":"array"}},)"
            R"("required":["rows"],"type":"object"})");
  EXPECT_EQ(sent.body["max_tokens"], 2400);
  EXPECT_EQ(sent.body["response_format"]["json_schema"]["name"], "tool_small_job");

  // Exactly 6000 characters is not a cut, so "cut_short" is false. The model's answer here is an
  // empty object, and the missing rows become an empty list, not a failure.
  Sent exact = run(R"({"job":"rows","text":")" + std::string(6000, 'a') + R"(","fields":["a"]})", R"("{}")");
  ASSERT_TRUE(exact.reply.has_value());
  EXPECT_EQ(*exact.reply, parse(R"({"cut_short":false,"rows":[]})"));
}

// A rewrite takes the text's place on the page: a text longer than the model
// is sent is refused, never rewritten from its first part alone. The jobs
// that only read the text (a kind, details, questions) read its first part.
TEST(SmallJobs, ARewriteOfATextTooLongIsRefused) {
  const std::string too_long(6001, 'a');
  // Pieces of a task without its braces, so that the same job can be joined below to a text that
  // is too long and to one that just fits. The rework needs its "with", or it would fail for want
  // of a way to rewrite.
  const std::string rewrites[] = {R"("job":"tidy")", R"("job":"rework","with":"as steps")", R"("job":"translate")",
                                  R"("job":"summarise")", R"("job":"draft")"};
  for (const std::string& job : rewrites) {
    SCOPED_TRACE(job);
    engine::testing::TestEngine test_engine(engine::ModelEndpoint{"http://127.0.0.1:9", "k"});
    auto reply =
        core::block_on(engine::run_in_tool_job(test_engine, parse("{" + job + R"(,"text":")" + too_long + "\"}")));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().message(),
              "This text is too long for the model on this computer to work on in one go: it takes at most 6000 "
              "characters, and this one has 6001. Nothing was changed.");
    // The refusal comes before the engine is asked for a server, so a text that is too long costs
    // no request.
    EXPECT_EQ(test_engine.ensure_calls.load(), 0);

    // The other side of the limit: 6000 characters are accepted and reach the model whole. With
    // the 6001 above, this fixes the limit to the character for each rewrite.
    Sent exact = run("{" + job + R"(,"text":")" + std::string(6000, 'a') + "\"}", R"("{\"text\":\"b\"}")");
    ASSERT_TRUE(exact.reply.has_value()) << exact.reply.error().text();
    EXPECT_EQ(user_text(exact), "The text:\n" + std::string(6000, 'a'));
  }
  // The same 6001 characters are accepted for questions, and the model gets the first 6000.
  Sent questions = run(R"({"job":"questions","text":")" + too_long + "\"}", R"("{}")");
  ASSERT_TRUE(questions.reply.has_value()) << questions.reply.error().text();
  EXPECT_EQ(user_text(questions), "The text:\n" + std::string(6000, 'a'));
}

TEST(SmallJobs, ChooseQuestionsPullOutAndRewrites) {
  // The options are trimmed and joined with " | " for the model, and the same trimmed names form
  // the enum. An answer without a choice gives null, so the page can tell "no pick" from a kind.
  Sent choose = run(R"({"job":"choose","text":"a bill","options":[" bill ","note"]})", R"("{}")");
  ASSERT_TRUE(choose.reply.has_value());
  EXPECT_EQ(*choose.reply, parse(R"({"choice":null})"));
  EXPECT_EQ(user_text(choose), "The kinds: bill | note\n\nThe text:\na bill");
  EXPECT_EQ(schema(choose)["properties"]["choice"]["enum"], parse(R"(["bill","note"])"));
  EXPECT_EQ(choose.body["max_tokens"], 40);

  Sent pull = run(R"({"job":"pull_out","text":"Due 2026-03-09","fields":["due_date"]})",
                  R"("{\"due_date\":\"2026-03-09\"}")");
  ASSERT_TRUE(pull.reply.has_value());
  // The model's object is wrapped whole under "fields". The key is the name from the task,
  // "due_date", though the user text asks for "due date".
  EXPECT_EQ(*pull.reply, parse(R"({"fields":{"due_date":"2026-03-09"}})"));
  EXPECT_EQ(user_text(pull), "The details to find: due date\n\nThe text:\nDue 2026-03-09");

  // An answer that is valid JSON but has no "pairs" gives an empty list, just as an empty object
  // does for rows.
  Sent questions = run(R"({"job":"questions","text":"t"})", R"("{\"other\":1}")");
  ASSERT_TRUE(questions.reply.has_value());
  EXPECT_EQ(*questions.reply, parse(R"({"pairs":[]})"));
  EXPECT_EQ(schema(questions)["properties"]["pairs"]["items"]["required"], parse(R"(["answer","question"])"));

  // Tidy takes no earlier version: "unlike" is given, yet the system prompt is the plain one. The
  // rewritten text is trimmed before it is returned.
  Sent tidy = run(R"({"job":"tidy","text":"teh text","unlike":"old"})", R"("{\"text\":\"  The text. \"}")");
  ASSERT_TRUE(tidy.reply.has_value());
  EXPECT_EQ(*tidy.reply, parse(R"({"text":"The text."})"));
  EXPECT_EQ(system_text(tidy), *engine::small_job_prompt("tidy", ""));
  EXPECT_EQ(user_text(tidy), "The text:\nteh text");

  // A draft does take the earlier version, trimmed and added after the prompt. The number 5 is not
  // a text, so the reply holds an empty one and the job still succeeds.
  Sent draft = run(R"({"job":"draft","text":"facts","unlike":"  Hi there  "})", R"("{\"text\":5}")");
  ASSERT_TRUE(draft.reply.has_value());
  EXPECT_EQ(*draft.reply, parse(R"({"text":""})"));
  EXPECT_EQ(system_text(draft), *engine::small_job_prompt("draft", "") +
                                    " The person already has the version below and wants a different one: say it "
                                    "another way, with a different opening.\nThe version they have:\nHi there");
}

// Which jobs take the earlier version, and each job's schema and budget.
TEST(SmallJobs, UnlikeSchemasAndBudgets) {
  // The text added for an earlier version. It starts with a space because it follows straight on
  // from the prompt's last full stop, and the version itself comes last on a line of its own.
  const std::string unlike =
      " The person already has the version below and wants a different one: say it another way, with a different "
      "opening.\nThe version they have:\nOld one";
  // Shared by the three rewrites in the table below: they differ in their prompts, not in the
  // shape of the answer.
  const std::string text_schema =
      R"({"additionalProperties":false,"properties":{"text":{"type":"string"}},"required":["text"],"type":"object"})";
  // Every task carries an "unlike", but only summarise and rework expect it in the system text
  // here; for the others the plain prompt shows it was left out. The pull_out case also separates
  // the two orders: "properties" is sorted, with b first, while "required" keeps the task's order,
  // with due_date first.
  const struct {
    std::string task;
    std::string system;
    std::string schema;
    int budget;
  } cases[] = {
      {R"({"job":"summarise","text":"t","unlike":" Old one "})", *engine::small_job_prompt("summarise", "") + unlike,
       text_schema, 700},
      {R"({"job":"rework","text":"t","with":"as steps","unlike":"Old one"})",
       *engine::small_job_prompt("rework", "as steps") + unlike, text_schema, 700},
      {R"({"job":"translate","text":"t","unlike":"Old one"})", *engine::small_job_prompt("translate", ""), text_schema,
       700},
      {R"({"job":"questions","text":"t","unlike":"Old one"})", *engine::small_job_prompt("questions", ""),
       R"({"additionalProperties":false,"properties":{"pairs":{"items":{"additionalProperties":false,"properties":)"
       R"({"answer":{"type":"string"},"question":{"type":"string"}},"required":["answer","question"],)"
       R"("type":"object"},"maxItems":5,"minItems":1,"type":"array"}},"required":["pairs"],"type":"object"})",
       500},
      {R"({"job":"pull_out","text":"t","fields":["due_date"," b "],"unlike":"Old one"})",
       *engine::small_job_prompt("pull_out", ""),
       R"({"additionalProperties":false,"properties":{"b":{"type":"string"},"due_date":{"type":"string"}},)"
       R"("required":["due_date","b"],"type":"object"})",
       400},
      // One kind is no choice: the column stays a plain text.
      {R"({"job":"rows","text":"t","fields":["item","status"],"kinds":{"column":"status","options":["open"]},"unlike":"Old one"})",
       *engine::small_job_prompt("rows", ""),
       R"({"additionalProperties":false,"properties":{"rows":{"items":{"additionalProperties":false,"properties":)"
       R"({"item":{"type":"string"},"status":{"type":"string"}},"required":["item","status"],"type":"object"},)"
       R"("maxItems":40,"type":"array"}},"required":["rows"],"type":"object"})",
       2400},
      {R"({"job":"choose","text":"t","options":["a","b"],"unlike":"Old one"})", *engine::small_job_prompt("choose", ""),
       R"({"additionalProperties":false,"properties":{"choice":{"enum":["a","b"],"type":"string"}},)"
       R"("required":["choice"],"type":"object"})",
       40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task);
    // An empty object breaks every schema in the table, yet each job still gives a reply. That
    // lets one answer serve all the cases, since only the request is being checked.
    Sent sent = run(c.task, R"("{}")");
    ASSERT_TRUE(sent.reply.has_value()) << sent.reply.error().text();
    EXPECT_EQ(system_text(sent), c.system);
    EXPECT_EQ(json::to_text(schema(sent)).value(), c.schema);
    EXPECT_EQ(sent.body["max_tokens"], c.budget);
  }
}

// Answers outside the schema reach the page as the reply rules shape them:
// values are passed on, only the rewrites insist on a text.
TEST(SmallJobs, AnswersThatBreakTheSchema) {
  // The answer is a JSON string inside the script, so its inner quotes are escaped and the outer
  // ones are part of the literal. It holds 41 rows, one over the schema's "maxItems" of 40, and
  // all 41 are expected back.
  std::string many_rows = R"("{\"rows\":[)";
  for (int i = 0; i < 41; ++i) many_rows += (i ? "," : "") + std::string(R"({\"a\":\"x\"})");
  many_rows += R"(]}")";
  // The same 41 rows as they should reach the page, without the escapes. The text is short, so
  // "cut_short" is false: it reports a cut text, not the number of rows.
  std::string many_rows_reply = R"({"cut_short":false,"rows":[)";
  for (int i = 0; i < 41; ++i) many_rows_reply += (i ? "," : "") + std::string(R"({"a":"x"})");
  many_rows_reply += "]}";
  // A choice outside the options, a number as a choice, a string for the rows and a list for the
  // details all come through as they are. Tidy and summarise turn anything but a string under
  // "text" into an empty text, even when the whole answer is a list.
  const struct {
    const char* task;
    std::string answer;
    std::string reply;
  } cases[] = {
      {R"({"job":"choose","text":"t","options":["a","b"]})", R"("{\"choice\":\"c\"}")", R"({"choice":"c"})"},
      {R"({"job":"choose","text":"t","options":["a","b"]})", R"("{\"choice\":3}")", R"({"choice":3})"},
      {R"({"job":"rows","text":"t","fields":["a"]})", R"("{\"rows\":\"x\"}")", R"({"cut_short":false,"rows":"x"})"},
      {R"({"job":"rows","text":"t","fields":["a"]})", many_rows, many_rows_reply},
      {R"({"job":"questions","text":"t"})", R"("{\"pairs\":{\"q\":1}}")", R"({"pairs":{"q":1}})"},
      {R"({"job":"pull_out","text":"t","fields":["a"]})", R"("[1,2]")", R"({"fields":[1,2]})"},
      {R"({"job":"tidy","text":"t"})", R"("{\"text\":[\"a\"]}")", R"({"text":""})"},
      {R"({"job":"summarise","text":"t"})", R"("[\"a\"]")", R"({"text":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.task) + " / " + c.answer);
    Sent sent = run(c.task, c.answer);
    ASSERT_TRUE(sent.reply.has_value()) << sent.reply.error().text();
    // Compared as text, so 3 and "3" would not pass for each other and the order of the keys is
    // fixed too.
    EXPECT_EQ(json::to_text(*sent.reply).value(), c.reply);
  }
}

// A refusal of both tries is the job's failure, unchanged.
TEST(SmallJobs, ARefusalIsTheRequestsOwnError) {
  // The string closes the content and then adds two more keys to the server's entry, so the
  // request is answered with status 400 and the body "not today".
  Sent refused = run(R"({"job":"tidy","text":"t"})", R"("{}","status":400,"body":"not today")");
  ASSERT_FALSE(refused.reply.has_value());
  // The message carries the status, its reason phrase and the server's own body, with no wording
  // added by the job.
  EXPECT_EQ(refused.reply.error().message(), "llama-server returned 400 Bad Request: not today");
}

}  // namespace
