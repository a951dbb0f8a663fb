// A mini app written by the model, against the stand-in server answering
// each call by its system prompt: what each call is sent, how the answers
// are merged into the app, streams as servers write them, and what a failed
// call does to the synthesis and to the engine's answer.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app_synthesizer_support.hpp"
#include "engine_test_support.hpp"
#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/synthesizer/app_synthesizer.hpp"
#include "quorvel/fallback/mini_app.hpp"
#include "quorvel/synthesizer/page_extraction.hpp"
#include "quorvel/engine/progress.hpp"
#include "quorvel/engine/synthesis_chat.hpp"
#include "quorvel/synthesizer/text_chunks.hpp"

namespace {

namespace engine = quorvel::engine;
namespace fallback = quorvel::fallback;
namespace synthesizer = quorvel::synthesizer;
namespace core = quorvel::core;
namespace json = core::json;
using app_synthesizer_test::j;
using app_synthesizer_test::json_text;
using engine::testing::FakeServerOptions;
using engine::testing::TestEngine;
using engine_test::outside_server;
using namespace std::chrono_literals;

// Words of each call's system prompt that no other call's holds.
constexpr const char* kPlanWords = "Lead Application Architect";
// The words are looked for inside a prompt, both by the fake server's rules and by the tests that
// pick one kind of call out of the log, so a change to a prompt that drops them breaks the match
// here.
constexpr const char* kGeoWords = "coordinate and IANA timezone resolver";
constexpr const char* kDataWords = "Data Extraction & Structuring Engineer";
constexpr const char* kPageWords = "Full-Stack Frontend Engineer";

// One line of the fake server's script: a call whose prompts contain both texts gets the entry.
// Order matters, because several rules can fit one call and the tests put a narrower rule ahead of
// a general one to make it win.
struct Rule {
  std::string system;
  std::string user;   // empty: any
  std::string entry;  // one answer entry (JSON)
};

// Joins the rules into one JSON script. The two match texts are escaped by json_text, but the
// entry goes in as it is, so it must already be a complete JSON object.
std::string rules_script(const std::vector<Rule>& rules) {
  std::string out = R"({"rules":[)";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"when":{"system":)" + json_text(rules[i].system);
    // The user member is left out when empty, so the rule then rests on the system words alone.
    if (!rules[i].user.empty()) out += R"(,"user":)" + json_text(rules[i].user);
    out += R"(},"answer":)" + rules[i].entry + "}";
  }
  return out + "]}";
}

// Makes an answer entry that carries the text as a JSON string. The extra holds bare members
// without a leading comma: content("a", "\"chunk_bytes\":3") gives
// {"content":"a","chunk_bytes":3}.
std::string content(std::string_view text, std::string_view extra = "") {
  return R"({"content":)" + json_text(text) + (extra.empty() ? "" : ",") + std::string(extra) + "}";
}

// The places hold more than can be asked for: of the four entries the coordinates call receives
// only Rome and Florence, the latter trimmed, while the blank one and "x" are dropped.
const std::string kPlan = R"({"title":"Italy by train","description":"Days and stops.","app_concept":"A day planner.",)"
                          R"("data_shape_description":"title, city","ui_and_feature_spec":"A map.",)"
                          R"("places_to_geocode":["Rome"," ","x","  Florence "]})";

// Every call answered well: two places, two data chunks, a page fragment.
std::vector<Rule> good_rules(std::string_view extra = "") {
  // Tests replace entries by position, so the order is fixed: 0 plan, 1 places, 2 first chunk, 3
  // second chunk, 4 page. The answers are untidy on purpose of the merge: prose and a fence around
  // the first data answer, an item with a latitude but no longitude, and a budget given by both
  // chunks.
  return {
      {kPlanWords, "", content(kPlan, extra)},
      {kGeoWords, "",
       content(R"({"locations":[{"name":"Rome","lat":41.9,"lng":12.5,"tz":"Europe/Rome"},)"
               R"({"name":"Fl","lat":1.0,"lng":1.0,"tz":"X"}]})",
               extra)},
      {kDataWords, "Raw Input Chunk (1/",
       content("Here it is:\n```json\n{\"items\":[{\"title\":\"Colosseum, ROME\"},{\"title\":\"Caf\xC3\xA9 near Rome "
               "station\",\"lat\":5}],"
               "\"summary\":{\"budget\":100,\"nights\":2}}\n```",
               extra)},
      {kDataWords, "Raw Input Chunk (2/",
       content(
           R"({"items":[{"title":"Uffizi","lat":2.0,"lng":3.0}],"sections":[{"heading":"Tips","content":["Walk"]}],)"
           R"("summary":{"budget":200}})",
           extra)},
      {kPageWords, "", content("```html\n<div id=\"app\">Trip</div>\n```", extra)},
  };
}

// A document of two chunks: 3,000 bytes of lines, then 3,000 more.
std::string two_chunk_document() {
  std::string out = "--- ATTACHED DOCUMENT: trip.txt\n";
  for (int i = 0; i < 120; ++i) out += "Day " + std::to_string(i) + ": a long walk through the old town.\n";
  return out;
}

// Calls the synthesizer directly, without the engine's fallback around it, so a failed call shows
// as an error here instead of as an app made by rule.
core::Result<core::SynthesizedMiniApp> synthesize(TestEngine& test_engine, const std::string& base_url,
                                                  const core::MiniAppRequest& request) {
  // The chat is a temporary that lives to the end of this expression, so block_on has to finish
  // the work inside it. Keeping the unfinished task for a later statement would leave it with a
  // dead reference.
  return core::block_on(synthesizer::synthesize_mini_app(*engine::model_chat_over(test_engine), base_url, request));
}

// Sorted keys; an item with one coordinate takes all three of the place
// its text names.
const char* const kItems = R"([{"lat":41.9,"lng":12.5,"title":"Colosseum, ROME","tz":"Europe/Rome"},)"
                           R"({"lat":41.9,"lng":12.5,"title":"Café near Rome station","tz":"Europe/Rome"},)"
                           R"({"lat":2.0,"lng":3.0,"title":"Uffizi"}])";

TEST(SynthesizeMiniApp, AsksForPlanPlacesDataAndPageAndMergesTheAnswers) {
  START_FAKE(server, FakeServerOptions{.script = rules_script(good_rules())});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const std::string document = two_chunk_document();
  // The blanks around the title and after the words are there to be trimmed: the prompts below
  // show "My Italy" and "Plan my trip" without them.
  const core::MiniAppRequest request{"  My Italy ", "Plan my trip \n" + document};

  const auto app = synthesize(test_engine, server.base_url(), request);
  ASSERT_TRUE(app.has_value()) << app.error().text();
  // The request's own title wins over the plan's "Italy by train", while the description still
  // comes from the plan.
  EXPECT_EQ(app->title, "My Italy");
  EXPECT_EQ(app->description, "Days and stops.");
  const json::Value data = app->data;
  // The same items stand under activities, expenses and items. Summaries merge key by key with the
  // later chunk winning: budget 100 then 200 gives 200, and nights stays 2 from the first chunk.
  // Uffizi brought both coordinates, so it keeps 2.0 and 3.0 and gets no timezone.
  EXPECT_EQ(json::to_text(data).value(),
            std::string(R"({"activities":)") + kItems +
                R"(,"app_concept":"A day planner.","description":"Days and stops.",)"
                R"("expenses":)" +
                kItems +
                R"(,"geocoded_locations":[{"lat":41.9,"lng":12.5,"name":"Rome","tz":"Europe/Rome"},)"
                R"({"lat":1.0,"lng":1.0,"name":"Fl","tz":"X"}],"items":)" +
                kItems +
                R"(,"sections":[{"content":["Walk"],"heading":"Tips"}],"summary":{"budget":200,"nights":2},)"
                R"("title":"My Italy"})");
  // The schema is the synthesizer's fixed one; nothing in the model's answers changes it.
  EXPECT_TRUE(json::json_equal(app->state_schema, synthesizer::synthesized_state_schema()));
  // The page had no document: the minimal page, titled with the explicit
  // title, with the data block in its head.
  EXPECT_TRUE(
      app->html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"UTF-8\"/>"
                            "<title>My Italy</title>\n" +
                            synthesizer::app_data_block(data) + "\n</head>"))
      << app->html;
  // The fence around the page answer is gone, and the bare fragment has become the body.
  EXPECT_TRUE(app->html.ends_with("<body>\n<div id=\"app\">Trip</div>\n</body>\n</html>"));

  const auto chats = engine::testing::chat_requests(server);
  // One plan call, one for the places, one for each of the two chunks and one for the page. The
  // table below is matched to the log by position, so this count must hold before it is indexed.
  ASSERT_EQ(chats.size(), 5u);
  struct Sent {
    const char* system;
    std::uint64_t max_tokens;
    double temperature;
    const char* schema;
  };
  // The temperatures are float literals because the body carries the float's value widened to
  // double. The later comparison is exact, and a plain 0.15 would differ from 0.15f in the last
  // digits.
  const Sent sent[] = {{kPlanWords, 1536, 0.15f, "app_build_plan"},
                       {kGeoWords, 2048, 0.1f, "geo_batch"},
                       {kDataWords, 4096, 0.1f, nullptr},
                       {kDataWords, 4096, 0.1f, nullptr},
                       {kPageWords, 8192, 0.2f, nullptr}};
  std::vector<std::string> users;
  for (std::size_t i = 0; i < chats.size(); ++i) {
    const json::Value body = engine::testing::body_of(chats[i]);
    EXPECT_NE(body["messages"][0]["content"].get<std::string>().find(sent[i].system), std::string::npos) << i;
    EXPECT_EQ(body["max_tokens"].get<std::uint64_t>(), sent[i].max_tokens) << i;
    EXPECT_EQ(body["temperature"].get<double>(), sent[i].temperature) << i;
    // A null schema stands for a call that must send no response_format at all: the data and page
    // answers are free text, which is why they may come in a fence.
    if (sent[i].schema) {
      EXPECT_EQ(body["response_format"]["json_schema"]["name"], sent[i].schema) << i;
    } else {
      EXPECT_FALSE(body.contains("response_format")) << i;
    }
    users.push_back(body["messages"][1]["content"].get<std::string>());
  }
  // The name alone would not show a changed shape, so the plan's whole schema is compared as well.
  EXPECT_TRUE(json::json_equal(engine::testing::body_of(chats[0])["response_format"]["json_schema"]["schema"],
                               synthesizer::app_build_plan_schema()));
  const std::string sample = document.substr(0, 3500);
  // The length counts the document without its last newline, so 5,082 bytes are reported as 5081.
  // The sample is the first 3,500 bytes, header line included, and ends well before that newline.
  EXPECT_EQ(users[0], "User Explicit Title: My Italy\nUser Request:\nPlan my trip\n\nAttached Document Total Length: " +
                          std::to_string(document.size() - 1) + " chars\nAttached Document Sample:\n" + sample);
  EXPECT_EQ(users[1], "Resolve coordinates and IANA timezones for:\nRome\nFlorence");
  // The places go into the data prompts as the model named them, so the second one reads "Fl"
  // although Florence was asked for.
  const std::string geo =
      R"([{"lat":41.9,"lng":12.5,"name":"Rome","tz":"Europe/Rome"},{"lat":1.0,"lng":1.0,"name":"Fl","tz":"X"}])";
  // The chunks are cut with the synthesizer's own functions, so this checks which text each call
  // gets and not where the cuts fall.
  const std::vector<std::string> chunks =
      synthesizer::chunk_text(synthesizer::split_attached_document(document).document, 4200);
  ASSERT_EQ(chunks.size(), 2u);
  // Chunk n was call n + 2 in the log, which is users[1 + n] counted from zero: chunk 1 is
  // users[2] and chunk 2 is users[3].
  for (std::size_t n = 1; n <= 2; ++n)
    EXPECT_EQ(users[1 + n],
              "Application Title: My Italy\nArchitect's Data Shape Specification:\ntitle, city\n\n"
              "Geocoded Locations Available:\n" +
                  geo + "\n\nRaw Input Chunk (" + std::to_string(n) + "/2):\n" + chunks[n - 1]);
  // Only the two ends of the page prompt are compared. The start pins the trimmed words, the
  // plan's fields and the item count, and shows that the sample is indented JSON with sorted keys.
  EXPECT_TRUE(
      users[4].starts_with("User Request:\nPlan my trip\n\nApplication Plan:\n- Title: My Italy\n- Concept: A "
                           "day planner.\n- UI & Feature Spec: A map.\n\nRuntime `window.__APP_DATA__` "
                           "Structure & Sample (Total items in `window.__APP_DATA__.items`: 3):\n{\n  "
                           "\"description\": \"Days and stops.\",\n  \"geocoded_locations\": ["))
      << users[4];
  EXPECT_TRUE(
      users[4].ends_with("\n  \"total_items_count\": 3\n}\n\nWrite the complete `<!DOCTYPE html>...</html>` "
                         "application now."));

  // Each call's progress under its own phase, and one line before the
  // coordinates call naming the places.
  std::vector<std::string> phases;
  std::string geocoder_line;
  for (const auto& line : test_engine.progress()) {
    // Repeated lines of a phase fold into one entry, but a phase that comes back after another is
    // listed again. The comparison below therefore also fails if the calls' progress is
    // interleaved or out of order.
    if (phases.empty() || phases.back() != line.phase) phases.push_back(line.phase);
    // Only the first line of the geocoder's phase is kept, since the call's own progress follows
    // under the same phase.
    if (line.phase == "tool:geocoder" && geocoder_line.empty())
      geocoder_line = line.message + " | " + line.detail.value_or("");
    if (line.phase == "worker:3_codegen" && line.detail == "Waiting for first token from Qwen3.5-4B...") {
      EXPECT_EQ(line.message, "Step 3/3: Writing bespoke HTML5/CSS/JS application for 'My Italy'");
    }
    if (line.phase == "worker:2_data_2" && line.detail == "Waiting for first token from Qwen3.5-4B...") {
      EXPECT_EQ(line.message, "Step 2/3: Extracting structured dataset via LLM (part 2/2)");
    }
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"worker:1_plan", "tool:geocoder", "worker:2_data_1", "worker:2_data_2",
                                              "worker:3_codegen"}));
  // The count is of the places really asked for, 2, and not of the four entries in the plan.
  EXPECT_EQ(geocoder_line,
            "Resolving coordinates & timezones for 2 location(s) requested by LLM plan... | Rome, Florence");
}

// ---------------------------------------------------------------- streams as servers write them

struct WireForm {
  const char* name;
  const char* extra;  // members added to every answer entry
};

// GoogleTest finds this by argument lookup and prints the form's name in its messages; without it
// a parameter of this type shows as raw bytes.
void PrintTo(const WireForm& w, std::ostream* os) {
  *os << w.name;
}

// A place's name counts as words of its own in an item: "Romeo" and
// "Chromecast" name no Rome, "Rome's" and "ROME" do.
TEST(SynthesizeMiniApp, AnItemTakesThePlaceItNamesAsAWordOfItsOwn) {
  // The plan still asks for Rome and Florence, but only Rome is answered, so every coordinate in
  // the result can come from that one place. The data rule names no chunk and fits whichever one
  // is asked.
  const std::vector<Rule> rules = {
      {kPlanWords, "", content(kPlan)},
      {kGeoWords, "", content(R"({"locations":[{"name":"Rome","lat":41.9,"lng":12.5,"tz":"Europe/Rome"}]})")},
      {kDataWords, "",
       content(R"({"items":[{"title":"Romeo and Juliet balcony"},{"title":"Chromecast for the flat"},)"
               R"({"title":"Rome's old town"},{"title":"Day in ROME"}]})")},
      {kPageWords, "", content("<div>Trip</div>")},
  };
  START_FAKE(server, FakeServerOptions{.script = rules_script(rules)});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto app = synthesize(test_engine, server.base_url(), {"", "A week in Italy"});
  ASSERT_TRUE(app.has_value()) << app.error().text();
  // The first two titles contain the letters of Rome inside a longer word and stay as they were.
  // In the third the apostrophe ends the word, and in the fourth the case differs, so both take
  // latitude, longitude and timezone.
  EXPECT_EQ(json::to_text(app->data["items"]).value(),
            R"([{"title":"Romeo and Juliet balcony"},{"title":"Chromecast for the flat"},)"
            R"({"lat":41.9,"lng":12.5,"title":"Rome's old town","tz":"Europe/Rome"},)"
            R"({"lat":41.9,"lng":12.5,"title":"Day in ROME","tz":"Europe/Rome"}])");
}

class SynthesisOnTheWire : public ::testing::TestWithParam<WireForm> {};

// With no title and no document, the words are the source text; every
// answer, however the stream is cut, reads the same.
TEST_P(SynthesisOnTheWire, ReadsTheSameApp) {
  // The extra goes into every rule, so the plan, places, data and page answers are all streamed in
  // the form under test.
  START_FAKE(server, FakeServerOptions{.script = rules_script(good_rules(GetParam().extra))});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  // A title of blanks counts as none, so the plan's title is used. The two-byte characters here
  // and in the first data answer matter for the small writes, which can cut such a character in
  // half.
  const auto app = synthesize(test_engine, server.base_url(), {" ", "A week in Italy, caf\xC3\xA9s included"});
  ASSERT_TRUE(app.has_value()) << app.error().text();
  EXPECT_EQ(app->title, "Italy by train");
  // Without a document there is one chunk, numbered 1/1, which only the first data rule fits. Its
  // two items are all there are, and the budget below stays 100 because the second answer is never
  // asked for.
  EXPECT_EQ(json::to_text(app->data["items"]).value(),
            R"([{"lat":41.9,"lng":12.5,"title":"Colosseum, ROME","tz":"Europe/Rome"},)"
            R"({"lat":41.9,"lng":12.5,"title":"Café near Rome station","tz":"Europe/Rome"}])");
  EXPECT_EQ(app->data["summary"], j(R"({"budget":100,"nights":2})"));

  const auto chats = engine::testing::chat_requests(server);
  ASSERT_EQ(chats.size(), 4u);  // one chunk
  // An empty title and a missing document are spelled out in the prompt as "(auto)" and "(No
  // separate document attached)" rather than left blank.
  EXPECT_EQ(
      engine::testing::body_of(chats[0])["messages"][1]["content"],
      "User Explicit Title: (auto)\nUser Request:\nA week in Italy, caf\xC3\xA9s included\n\nAttached Document Total "
      "Length: 0 chars\nAttached Document Sample:\n(No separate document attached)");
  // Call 2 is the data call, after the plan and the places. It shows that the request's words take
  // the document's place as the text to extract from.
  EXPECT_NE(engine::testing::body_of(chats[2])["messages"][1]["content"].get<std::string>().find(
                "Raw Input Chunk (1/1):\nA week in Italy, caf\xC3\xA9s included"),
            std::string::npos);
}

// The last argument turns each form's name into the test's suffix, so names must be unique and
// made of letters and digits. In the raw string \r\n stays a JSON escape, which becomes the two
// control characters only when the script is parsed.
INSTANTIATE_TEST_SUITE_P(Forms, SynthesisOnTheWire,
                         ::testing::Values(WireForm{"OneWrite", ""},
                                           WireForm{"CarriageReturnLineFeeds", R"("line_end":"\r\n")"},
                                           // Events and characters split across writes.
                                           WireForm{"ThreeBytesAWrite", R"("chunk_bytes":3)"},
                                           WireForm{"EveryByteItsOwnWrite", R"("chunk_bytes":1,"chunk_delay_ms":0)"}),
                         [](const ::testing::TestParamInfo<WireForm>& info) { return std::string(info.param.name); });

// An answer's text must stop at the marker: if "late" were added to the plan, it would be text
// after the JSON, which the failure cases below show to be an error.
TEST(SynthesizeMiniApp, ReadsAStreamEndedByAHandMadeEndMarker) {
  // The answer in two events, the end marker without a blank, then text the
  // server sends after it (never read).
  const std::string plan_events = R"({"events":[{"content":)" + json_text(kPlan.substr(0, 40)) + R"(},{"content":)" +
                                  json_text(kPlan.substr(40)) + R"(},"data:[DONE]","",)" +
                                  json_text("data: {\"choices\":[{\"delta\":{\"content\":\"late\"}}]}") +
                                  R"(,""],"done":false})";
  // Only the plan's answer is replaced. Its first 40 bytes end just after "description": and so
  // neither half is JSON by itself; the parts have to be joined before they are parsed.
  std::vector<Rule> rules = good_rules();
  rules[0].entry = plan_events;
  START_FAKE(server, FakeServerOptions{.script = rules_script(rules)});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto app = synthesize(test_engine, server.base_url(), {"", "Italy"});
  ASSERT_TRUE(app.has_value()) << app.error().text();
  EXPECT_EQ(app->title, "Italy by train");
}

// ---------------------------------------------------------------- failures

struct FailureCase {
  const char* name;
  const char* system;  // the call that fails
  const char* entry;   // how it fails
  // The synthesis ends with an error starting so; empty: it goes on.
  const char* error_start;
};

// Serves the same end as the printer for WireForm: a failing case is reported by its name.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class SynthesisFailures : public ::testing::TestWithParam<FailureCase> {};

// Runs one failure against otherwise good answers. A plan or page that fails ends the synthesis
// with an inference error, while failed places or data only leave the app with less in it.
TEST_P(SynthesisFailures, EndOrGoOn) {
  const FailureCase& c = GetParam();
  std::vector<Rule> rules = good_rules();
  // The comparison is on the text, so a case for the data words replaces the answers of both
  // chunks, and any other case replaces a single rule.
  for (Rule& rule : rules)
    if (rule.system == c.system) rule.entry = c.entry;
  START_FAKE(server, FakeServerOptions{.script = rules_script(rules)});
  engine::ModelEndpoint endpoint = engine::testing::endpoint_of(server);
  // Far shorter than the 6,000 ms delays of the stalling cases, so those end by this timeout and
  // the test does not wait for the server.
  endpoint.request_timeout = 1500ms;
  TestEngine test_engine(endpoint);
  const auto app = synthesize(test_engine, server.base_url(), {"", "Plan it\n" + two_chunk_document()});
  // The cases that go on need only a value and a full page here; what the data then holds is
  // checked in the tests further down.
  if (std::string_view(c.error_start).empty()) {
    ASSERT_TRUE(app.has_value()) << app.error().text();
    EXPECT_TRUE(app->html.starts_with("<!DOCTYPE html>"));
    return;
  }
  ASSERT_FALSE(app.has_value());
  EXPECT_TRUE(app.error().text().starts_with(c.error_start)) << app.error().text();
  EXPECT_EQ(app.error().kind(), core::CoreError::Kind::Inference);
}

// Each entry is JSON inside a raw string, and a plan within it is JSON again, hence the escaped
// quotes. A plan is read strictly: a fence, text after it, a missing field or a wrong type all
// fail, although the data answers may be wrapped. PageStalls sends 15 bytes in writes of 8, so the
// stream has begun when the wait for the rest runs out.
INSTANTIATE_TEST_SUITE_P(
    Cases, SynthesisFailures,
    ::testing::Values(
        FailureCase{"PlanRefused", kPlanWords, R"({"status":500,"body":"boom"})",
                    "llama-server returned 500 Internal Server Error: boom"},
        FailureCase{"PlanInAFence", kPlanWords, R"({"content":"```json\n{\"title\":\"x\"}\n```"})",
                    "Failed to parse AppBuildPlan JSON: "},
        FailureCase{
            "PlanWithTextAfterIt", kPlanWords,
            R"({"content":"{\"title\":\"a\",\"description\":\"b\",\"app_concept\":\"c\",\"data_shape_description\":\"d\",\"ui_and_feature_spec\":\"e\",\"places_to_geocode\":[]} ok"})",
            "Failed to parse AppBuildPlan JSON: "},
        FailureCase{"PlanMissingAField", kPlanWords, R"({"content":"{\"title\":\"x\"}"})",
                    "Failed to parse AppBuildPlan JSON: missing field `description` | Raw: {\"title\":\"x\"}"},
        FailureCase{
            "PlanWithAWrongType", kPlanWords,
            R"({"content":"{\"title\":5,\"description\":\"b\",\"app_concept\":\"c\",\"data_shape_description\":\"d\",\"ui_and_feature_spec\":\"e\",\"places_to_geocode\":[]}"})",
            "Failed to parse AppBuildPlan JSON: invalid type: integer `5`, expected a string"},
        FailureCase{"PlanStreamCutOff", kPlanWords, R"({"content":"{\"title\":","done":false})",
                    "Stream chunk error: "},
        FailureCase{"PlanErrorInTheStream", kPlanWords, R"({"events":[{"content":"{"},{"error":"out of memory"}]})",
                    "llama-server reported an error in the stream: "},
        FailureCase{"PageDropped", kPageWords, R"({"drop":true})", "llama-server streaming request failed: "},
        FailureCase{"PageStalls", kPageWords, R"({"chunk_bytes":8,"chunk_delay_ms":6000,"content":"<!DOCTYPE html>"})",
                    "Stream chunk error: "},
        FailureCase{"PlacesRefused", kGeoWords, R"({"status":404})", ""},
        FailureCase{"PlacesNotJson", kGeoWords, R"({"content":"Rome is at 41.9, 12.5"})", ""},
        FailureCase{"DataStalls", kDataWords, R"({"delay_ms":6000,"content":"{}"})", ""},
        FailureCase{"DataNotJson", kDataWords, R"({"content":"I cannot read that."})", ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A plan request too long for the context is asked once more with a shorter
// sample of the document, never with shorter words of the request.
TEST(SynthesizeMiniApp, APlanTooLongForTheContextIsAskedWithAShorterSample) {
  const core::MiniAppRequest request{"", "Plan my trip\n" + two_chunk_document()};
  // Picks the plan calls out of the log by their system words and returns copies in the order they
  // arrived, so a second attempt is the second element.
  const auto plan_requests = [](const engine::testing::FakeLlamaServer& server) {
    std::vector<engine::testing::LoggedRequest> out;
    for (const auto& chat : engine::testing::chat_requests(server))
      if (chat.body.find(kPlanWords) != std::string::npos) out.push_back(chat);
    return out;
  };
  // A first run on a server of the default size measures the plan prompt in tokens. It has its own
  // block so that this server and engine are gone before the small one starts under the same name.
  std::uint64_t whole = 0;
  {
    START_FAKE(server, FakeServerOptions{.script = rules_script(good_rules())});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    ASSERT_TRUE(synthesize(test_engine, server.base_url(), request).has_value());
    const auto plans = plan_requests(server);
    ASSERT_EQ(plans.size(), 1u);
    whole = plans[0].prompt_tokens.value_or(0);
  }
  // The server makes its context a whole number of 256 tokens.
  const std::uint64_t context = (whole - 10) / 256 * 256;
  ASSERT_GT(context, 0u);
  // The parentheses around the options are needed because this is a macro: without them the comma
  // between the braces would split them into two arguments.
  START_FAKE(server,
             (FakeServerOptions{.script = rules_script(good_rules()), .extra_args = {"-c", std::to_string(context)}}));
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto app = synthesize(test_engine, server.base_url(), request);
  ASSERT_TRUE(app.has_value()) << app.error().text();
  EXPECT_EQ(app->title, "Italy by train");
  const auto plans = plan_requests(server);
  ASSERT_EQ(plans.size(), 2u);
  // The server itself refuses the first request with 400, and that refusal leads to the shorter
  // one. Exactly two plans also means that the retry is not repeated once it fits.
  EXPECT_EQ(plans[0].status, 400);
  EXPECT_EQ(plans[1].status, 200);
  const std::string first = engine::testing::body_of(plans[0])["messages"][1]["content"].get<std::string>();
  const std::string second = engine::testing::body_of(plans[1])["messages"][1]["content"].get<std::string>();
  // Everything before the document's part has to survive in the second request. The prefix check
  // below goes further: the stated total length is unchanged too, and only the tail of the sample
  // is missing.
  const std::string words = "User Explicit Title: (auto)\nUser Request:\nPlan my trip\n";
  EXPECT_TRUE(second.starts_with(words)) << second;
  EXPECT_LT(second.size(), first.size());
  EXPECT_TRUE(first.starts_with(second)) << "the sample is the document's start, shorter";
}

// A page request too long for the context is asked once more with fewer
// of the data's items in its sample, never with shorter words.
TEST(SynthesizeMiniApp, APageTooLongForTheContextIsAskedWithASmallerSample) {
  // No places are listed, so no coordinates call is made and the log holds just the plan, two data
  // calls and the page.
  const std::string plan = R"({"title":"Stops","description":"d","app_concept":"c",)"
                           R"("data_shape_description":"title, details","ui_and_feature_spec":"Cards.",)"
                           R"("places_to_geocode":[]})";
  // Four of these make a sample of over 10,000 bytes, which lets the page prompt outgrow every
  // other prompt in the run.
  const std::string long_item = R"({"details":")" + std::string(2500, 'w') + R"(","title":"A stop"})";
  // Both chunks get the same answer of two items. Equal items are not folded together, so the app
  // ends up with four.
  const std::vector<Rule> rules = {
      {kPlanWords, "", content(plan)},
      {kDataWords, "", content(R"({"items":[)" + long_item + "," + long_item + "]}")},
      {kPageWords, "", content("<!DOCTYPE html><html><body>stops</body></html>")},
  };
  const core::MiniAppRequest request{"", "Show my stops\n" + two_chunk_document()};
  const auto page_requests = [](const engine::testing::FakeLlamaServer& server) {
    std::vector<engine::testing::LoggedRequest> out;
    for (const auto& chat : engine::testing::chat_requests(server))
      if (chat.body.find(kPageWords) != std::string::npos) out.push_back(chat);
    return out;
  };
  // Cuts the JSON sample out of a page prompt: it starts after the first "):\n", which closes the
  // line with the item count, and ends before the closing instruction. The plan's texts must not
  // contain that first mark, or the cut would start too early.
  const auto sample_items = [](const engine::testing::LoggedRequest& page) {
    const std::string text = engine::testing::body_of(page)["messages"][1]["content"].get<std::string>();
    const std::size_t from = text.find("):\n");
    const std::size_t to = text.rfind("\n\nWrite the complete");
    if (from == std::string::npos || to == std::string::npos) return json::Value();
    return j(text.substr(from + 3, to - from - 3));
  };
  std::uint64_t whole = 0;
  std::uint64_t others = 0;
  {
    START_FAKE(server, FakeServerOptions{.script = rules_script(rules)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    ASSERT_TRUE(synthesize(test_engine, server.base_url(), request).has_value());
    const auto pages = page_requests(server);
    ASSERT_EQ(pages.size(), 1u);
    whole = pages[0].prompt_tokens.value_or(0);
    // Finds the largest need among the other calls, adding 1,300 tokens to each prompt as room for
    // its answer. It is compared with the small context below.
    for (const auto& chat : engine::testing::chat_requests(server))
      if (chat.body.find(kPageWords) == std::string::npos)
        others = std::max<std::uint64_t>(others, chat.prompt_tokens.value_or(0) + 1300);
  }
  // The server makes its context a whole number of 256 tokens; the other
  // requests and their answers fit it.
  const std::uint64_t context = (whole - 10) / 256 * 256;
  // Without this the small context could also refuse a plan or data call, and the test would no
  // longer be about the page alone.
  ASSERT_GT(context, others);
  START_FAKE(server, (FakeServerOptions{.script = rules_script(rules), .extra_args = {"-c", std::to_string(context)}}));
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto app = synthesize(test_engine, server.base_url(), request);
  ASSERT_TRUE(app.has_value()) << app.error().text();
  // Only the sample in the prompt shrinks; the app's own data keeps all four items.
  EXPECT_EQ(app->data["items"].size(), 4u);
  const auto pages = page_requests(server);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].status, 400);
  EXPECT_EQ(pages[1].status, 200);
  const json::Value first = sample_items(pages[0]);
  const json::Value second = sample_items(pages[1]);
  EXPECT_EQ(first["sample_items_first_4"].size(), 4u);
  // One to three items may remain, since how many fit depends on the token count. The total still
  // says 4, so the page's author knows that there are more than it is shown.
  EXPECT_GE(second["sample_items_first_4"].size(), 1u);
  EXPECT_LT(second["sample_items_first_4"].size(), 4u);
  EXPECT_EQ(second["total_items_count"], 4);
  const std::string words = "User Request:\nShow my stops\n\n";
  EXPECT_TRUE(engine::testing::body_of(pages[1])["messages"][1]["content"].get<std::string>().starts_with(words));
}

// Failed data calls leave an app with no items, and a bad place list
// leaves it without coordinates.
TEST(SynthesizeMiniApp, AppWithoutDataWhenEveryDataCallFails) {
  // The three answers fail in different ways: valid JSON under the wrong key for the places, a
  // refused request for the first chunk and a dropped connection for the second. The page rule is
  // left as it is, so the synthesis can still finish.
  std::vector<Rule> rules = good_rules();
  rules[1].entry = content(R"({"places":[]})");
  rules[2].entry = R"({"status":500})";
  rules[3].entry = R"({"drop":true})";
  START_FAKE(server, FakeServerOptions{.script = rules_script(rules)});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto app = synthesize(test_engine, server.base_url(), {"", "Plan it\n" + two_chunk_document()});
  ASSERT_TRUE(app.has_value()) << app.error().text();
  // The keys are present with empty lists, and the summary with an empty object, so a page that
  // loops over them needs no check for missing ones.
  for (const char* key : {"items", "sections", "activities", "expenses", "geocoded_locations"})
    EXPECT_EQ(app->data[key], json::Value::array()) << key;
  EXPECT_EQ(app->data["summary"], json::Value::object());
  // Plan, places, two chunks and page: neither failed data call is asked a second time.
  EXPECT_EQ(engine::testing::chat_requests(server).size(), 5u);
}

// A chunk whose answer gives no data leaves its rows out of the app, and the
// app's notes say how many lines of the document that was; the others'
// rows are kept.
TEST(SynthesizeMiniApp, TheNotesSayHowManyLinesCouldNotBeRead) {
  const std::string document = two_chunk_document();
  // The test cuts the document itself to learn how many lines fall into the second chunk, so the
  // expected number follows the cutting and is not written down here.
  const std::vector<std::string> chunks = synthesizer::chunk_text(document, 4200);
  ASSERT_EQ(chunks.size(), 2u);
  // Blank lines are not counted, which matters where a chunk ends in a newline.
  const std::size_t second_lines = quorvel::builder::collect_nonblank_lines_all(chunks[1]).size();
  struct Case {
    const char* name;
    const char* second;  // the second chunk's answer
    std::vector<std::string> notes;
  };
  const std::string lines = std::to_string(second_lines);
  // An unusable answer and a refused request give the same note, because the reader loses the same
  // lines either way. The null case keeps the good answer and must leave the notes empty.
  const Case cases[] = {
      {"not JSON",
       R"({"content":"I cannot read that."})",
       {lines + " lines of the document could not be read into the app: the model's answer for them was not usable, "
                "so what they hold is not in the app's data."}},
      {"refused",
       R"({"status":500})",
       {lines + " lines of the document could not be read into the app: the model's answer for them was not usable, "
                "so what they hold is not in the app's data."}},
      {"read", nullptr, {}},
  };
  // Each case has a server and an engine of its own, and the trace adds the case's name to any
  // failure inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rule> rules = good_rules();
    if (c.second != nullptr) rules[3].entry = c.second;
    START_FAKE(server, FakeServerOptions{.script = rules_script(rules)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto app = synthesize(test_engine, server.base_url(), {"", "Plan it\n" + document});
    ASSERT_TRUE(app.has_value()) << app.error().text();
    EXPECT_EQ(app->notes, c.notes);
    // The first chunk's two items are there either way.
    EXPECT_EQ(app->data["items"].size(), c.second != nullptr ? 2u : 3u);
  }
}

// Through the engine: the model's app when every call answers, the rule
// twin's for the same request when the model's synthesis fails.
class EngineSynthesis : public engine_test::EngineFixture {};

TEST_F(EngineSynthesis, TheModelsAppOrTheRuleTwinsOnFailure) {
  std::vector<Rule> rules = good_rules();
  // This must stand before the general plan rule, which fits the same call. The words are looked
  // for in the user prompt, so the request chooses its own outcome and one server can serve both.
  rules.insert(rules.begin(), Rule{kPlanWords, "Fail this one", R"({"status":500})"});
  START_OUTSIDE(server, rules_script(rules));
  auto made = make();
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->set_llama_server_url(engine_test::outside_address(server)));

  const core::MiniAppRequest good{"", "A week in Italy"};
  const auto model_app = core::block_on(made->synthesize_mini_app(good));
  ASSERT_TRUE(model_app.has_value()) << model_app.error().text();
  EXPECT_EQ(model_app->title, "Italy by train");
  EXPECT_EQ(model_app->data["items"].size(), 2u);

  const core::MiniAppRequest failing{"Weekend", "Fail this one: a weekend in Rome"};
  // The plan's status 500, an error when the synthesizer is called directly, comes back from the
  // engine as a value.
  const auto rule_app = core::block_on(made->synthesize_mini_app(failing));
  ASSERT_TRUE(rule_app.has_value()) << rule_app.error().text();
  // The expected app is made from the very same request, title included, so the two can be
  // compared field by field.
  const core::SynthesizedMiniApp twin = fallback::fallback_mini_app(failing);
  EXPECT_EQ(rule_app->title, twin.title);
  EXPECT_EQ(rule_app->description, twin.description);
  EXPECT_TRUE(json::json_equal(rule_app->state_schema, twin.state_schema));
}

// Every app the rules make in the model's place says why in its notes: the
// model's app has none.
TEST_F(EngineSynthesis, TheRuleTwinsAppSaysWhyTheModelDidNotMakeIt) {
  // A plan its limit cuts, and one the server cannot read (it says so in the
  // stream, with no finish_reason).
  const std::string long_plan = R"({"content":"{\"title\": \")" + std::string(8000, 'a') + R"("})";
  const std::string unreadable = R"({"content_hex":"7b227469746c65223a22ff227d","not_utf8":"unreadable"})";
  std::vector<Rule> rules = good_rules();
  // Each of the three goes to the front and so ahead of the general plan rule. Their user words do
  // not overlap, so their order among themselves does not matter.
  rules.insert(rules.begin(), Rule{kPlanWords, "Fail this one", R"({"status":500})"});
  rules.insert(rules.begin(), Rule{kPlanWords, "Cut this one", long_plan});
  rules.insert(rules.begin(), Rule{kPlanWords, "Garble this one", unreadable});
  START_OUTSIDE(server, rules_script(rules));
  auto made = make();
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->set_llama_server_url(engine_test::outside_address(server)));
  // A missing app is reported and then read as no notes, so the test goes on without touching a
  // value that is not there.
  const auto notes_of = [&](const core::MiniAppRequest& request) {
    const auto app = core::block_on(made->synthesize_mini_app(request));
    EXPECT_TRUE(app.has_value()) << app.error().text();
    return app ? app->notes : std::vector<std::string>{};
  };
  EXPECT_TRUE(notes_of({"", "A week in Italy"}).empty());
  EXPECT_EQ(notes_of({"", "Fail this one: a weekend in Rome"}),
            std::vector<std::string>{"Made by rule, because the model on this computer could not finish making this "
                                     "app. It may not be what you asked for: make it again to have the model read "
                                     "your words."});
  // Taken before the two requests that follow, so the later counts show how many calls each of
  // them made.
  const std::size_t asked = engine::testing::chat_requests(server).size();
  EXPECT_EQ(notes_of({"", "Cut this one: a weekend in Rome"}),
            std::vector<std::string>{"Made by rule, because the model's answer was cut off before it was complete. It "
                                     "may not be what you asked for: make it again, perhaps with shorter words, to "
                                     "have the model read them."});
  // One more call in all: the cut plan is not asked again, and no call for places, data or page
  // comes after it.
  EXPECT_EQ(engine::testing::chat_requests(server).size(), asked + 1) << "the long plan asked once";
  EXPECT_EQ(notes_of({"", "Garble this one: a weekend in Rome"}),
            std::vector<std::string>{"Made by rule, because the model server could not read the model's answer (it "
                                     "said: The model produced output that does not match the expected peg-native "
                                     "format). It may not be what you asked for: make it again to have the model "
                                     "read your words."});
  EXPECT_EQ(engine::testing::chat_requests(server).size(), asked + 2) << "the unreadable plan asked once";

  // Words longer than the model's context: nothing of them is shortened.
  FakeServerOptions small = outside_server(rules_script(good_rules()));
  // The server's smallest step of context, which the 2,000 letters in the request below are meant
  // to exceed.
  small.extra_args = {"-c", "256"};
  START_FAKE(tight, small);
  // Points the same engine at another server; requests from here on are answered by the small one.
  ASSERT_TRUE(made->set_llama_server_url(engine_test::outside_address(tight)));
  // There is no document whose sample could be shortened, so the plan cannot be made to fit, and
  // the rules make the app instead.
  const std::vector<std::string> too_long = notes_of({"", "A week in Italy. " + std::string(2000, 'x')});
  ASSERT_EQ(too_long.size(), 1u);
  EXPECT_TRUE(
      too_long[0].starts_with("Made by rule, because your words and their document are too long for the "
                              "model's context (they take "))
      << too_long[0];
  // The note is checked in two pieces because the number of tokens between them depends on how the
  // server counts. The 256 is the context given to the server above.
  EXPECT_NE(too_long[0].find(" tokens; it holds 256). It may not be what you asked for: shorten the words or attach "
                             "less to have the model read them."),
            std::string::npos)
      << too_long[0];
}

// Without a model the rules' app says that none runs.
TEST_F(EngineSynthesis, WithoutAModelTheRulesAppSaysSo) {
  // No server address is set in this test, so the engine has no model to ask and the request still
  // gets an app.
  auto made = make();
  ASSERT_NE(made, nullptr);
  const auto app = core::block_on(made->synthesize_mini_app({"", "A week in Italy"}));
  ASSERT_TRUE(app.has_value()) << app.error().text();
  // The text comes from the engine's own function, so this checks that the note is attached and is
  // the only one, and not how it is worded.
  EXPECT_EQ(app->notes, std::vector<std::string>{engine::app_made_without_model_note()});
}

}  // namespace
