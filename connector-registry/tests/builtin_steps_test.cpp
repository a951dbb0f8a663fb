// The built-in connectors' shared frame, the three sample-only ones and the
// two control-flow steps.

#include "connectors_support.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/connectors/tool_rows.hpp"

namespace connectors_test {
namespace {

// Finds built-in connectors by id, runs them on small JSON settings and compares the answers,
// mostly as exact text. The first test pins the list, its descriptors and its schemas; the later
// ones cover the sample answers, the branch and loop steps, and the number reader that the branch
// step's comparisons can be read against. The lookup builds the list anew on each call and hands
// out a shared pointer, so a connector outlives the list it came from. Tests use that pointer
// without checking it, so the id must be one the list holds.
std::shared_ptr<const connectors::ConnectorService> builtin(std::string_view id) {
  for (auto& c : connectors::builtin_connectors(nullptr))
    if (c->descriptor().connector_id == id) return c;
  ADD_FAILURE() << id;
  return nullptr;
}

TEST(BuiltinFrame, EightFixedDescriptorsAndSchemasOfOneShape) {
  const auto all = connectors::builtin_connectors(nullptr);
  std::vector<std::string> order;
  for (const auto& c : all) order.push_back(c->descriptor().connector_id);
  // Vectors compare position by position, so adding, dropping or moving a connector fails here,
  // and the expected list has to change with it.
  EXPECT_EQ(order, (std::vector<std::string>{"fs.scan_directory", "doc.extract_invoice", "audio.denoise_local",
                                             "mail.search_messages", "calendar.schedule_event", "app.mutate_state",
                                             "core.conditional_branch", "core.loop_items"}));
  const auto denoise = builtin("audio.denoise_local")->descriptor();
  EXPECT_EQ(denoise.display_name, "Voice clean-up");
  EXPECT_EQ(denoise.permissions_required, (std::vector<std::string>{"audio:dsp_process", "fs:write_workspace"}));
  EXPECT_TRUE(denoise.sample_only);
  EXPECT_FALSE(denoise.outside);
  EXPECT_FALSE(builtin("audio.denoise_local")->planner_note());
  // Two descriptors are independent values.
  auto a = builtin("fs.scan_directory")->descriptor();
  // The next lookup starts from a new list, so an edit that leaked into shared data would show up
  // there as "changed".
  a.display_name = "changed";
  EXPECT_EQ(builtin("fs.scan_directory")->descriptor().display_name, "Folders and files");

  for (const auto& c : all) {
    // This id is passed over for both the key check and the goal check, so a change to its schema
    // is not noticed by this loop.
    if (c->descriptor().connector_id == "app.mutate_state") continue;
    const json::Value s = c->input_schema();
    std::vector<std::string> keys;
    for (const auto& [k, v] : s.items()) keys.push_back(k);
    // The expected keys are alphabetical, the order in which the object yields them, not the order
    // a schema is usually written in.
    EXPECT_EQ(keys, (std::vector<std::string>{"additionalProperties", "properties", "required", "type"}))
        << c->descriptor().connector_id;
    // The goal text must make no difference for these connectors: their schema is the same with a
    // goal as without one.
    EXPECT_TRUE(json::json_equal(c->schema_for_goal("anything at all"), s));
  }
  // The whole schema is pinned as text, descriptions included, so even a rewording breaks this.
  // Object keys come out sorted, while the "required" array keeps its own order: attenuation_db
  // stands before output_format but after input_file.
  EXPECT_EQ(text_of(builtin("audio.denoise_local")->input_schema()),
            R"({"additionalProperties":false,"properties":{"attenuation_db":{"description":"How much to reduce the )"
            R"(noise, in decibels. Use 18 unless the goal says otherwise.","type":"number"},"input_file":)"
            R"({"description":"The recording to clean, as named in the goal or an earlier result.","type":"string"},)"
            R"("output_format":{"description":"Use wav unless the goal says otherwise.","enum":["wav","flac","mp3"],)"
            R"("type":"string"}},"required":["input_file","attenuation_db","output_format"],"type":"object"})");
  EXPECT_EQ(text_of(builtin("core.loop_items")->input_schema()),
            R"({"additionalProperties":false,"properties":{"items":{"items":{"type":"string"},"type":"array"}},)"
            R"("required":["items"],"type":"object"})");
}

// Missing or mistyped settings give fallback values here rather than errors. The one exception is
// the calendar's slot, which must be a string with something other than blanks in it.
TEST(SampleConnectors, ExampleDataWhateverTheSettings) {
  const auto denoise = builtin("audio.denoise_local");
  struct Clean {
    std::string settings;
    std::string expected;
  };
  // The lower-case ".wav" ending is dropped before "_cleaned.wav" is added, so memo.wav gives
  // memo_cleaned.wav but memo.WAV gives memo.WAV_cleaned.wav. Asking for mp3 does not change that
  // ending. An empty name counts as given and yields "_cleaned.wav"; only settings without a name
  // fall back to voice_note.wav. A reduction of 20 is echoed as 20.0, while the string "20" is no
  // number and leaves 18.5.
  const Clean cleans[] = {
      {R"({"input_file":"memo.wav"})",
       R"({"clean_file_path":"memo_cleaned.wav","example_data":true,"input_file":"memo.wav","noise_reduction_db":18.5,"remark":"Example answer: nothing was cleaned.","status":"example"})"},
      {R"({"input_file":"memo.WAV","attenuation_db":20,"output_format":"mp3"})",
       R"({"clean_file_path":"memo.WAV_cleaned.wav","example_data":true,"input_file":"memo.WAV","noise_reduction_db":20.0,"remark":"Example answer: nothing was cleaned.","status":"example"})"},
      {R"({"input_file":"","attenuation_db":"20"})",
       R"({"clean_file_path":"_cleaned.wav","example_data":true,"input_file":"","noise_reduction_db":18.5,"remark":"Example answer: nothing was cleaned.","status":"example"})"},
      {"null",
       R"({"clean_file_path":"voice_note_cleaned.wav","example_data":true,"input_file":"voice_note.wav","noise_reduction_db":18.5,"remark":"Example answer: nothing was cleaned.","status":"example"})"},
  };
  for (const Clean& c : cleans) EXPECT_EQ(text_of(run(*denoise, j(c.settings)).value()), c.expected) << c.settings;

  const auto mail = builtin("mail.search_messages");
  // An array is valid JSON but holds no named settings, so the query falls back to its default
  // instead of the run failing.
  const json::Value plain = run(*mail, j("[1]")).value();
  const json::Value narrowed = run(*mail, j(R"({"folder":"Archive","limit":2,"query":"quote"})")).value();
  EXPECT_EQ(plain["query"], "project update");
  EXPECT_EQ(narrowed["query"], "quote");
  // The query is echoed, yet the message stays the same: folder, limit and query select nothing.
  EXPECT_EQ(plain["subject"], narrowed["subject"]);
  EXPECT_EQ(plain["example_data"], true);
  EXPECT_TRUE(plain["sender_email"].get<std::string>().ends_with("@example.com"));
  // Only the length of the date is pinned, not the day.
  EXPECT_EQ(plain["date"].get<std::string>().size(), 10u);
  EXPECT_EQ(plain["remark"], "Example answer: no mailbox was searched, and nothing was sent.");

  const auto calendar = builtin("calendar.schedule_event");
  // No settings at all, a slot of blanks and a slot of the wrong type all end in the same message.
  for (std::string_view settings : {"null", R"({"slot":"   "})", R"({"slot":7})"})
    EXPECT_EQ(failure(run(*calendar, j(settings)), "calendar.schedule_event"),
              "No date or time was given for the event.");
  // Blanks count only when deciding whether a slot was given; the answer keeps the text untrimmed.
  // Zero minutes and an empty title are values in their own right and are not replaced, while the
  // absent attendee becomes an empty string.
  const json::Value booked = run(*calendar, j(R"({"slot":" next Tuesday ","duration_minutes":0,"title":""})")).value();
  EXPECT_EQ(booked["slot"], " next Tuesday ");
  EXPECT_EQ(booked["title"], "");
  EXPECT_EQ(booked["attendee_email"], "");
  // Comparing the text tells the integer 0 from 0.0, which a comparison by value could let
  // through.
  EXPECT_EQ(text_of(booked["duration_minutes"]), "0");
  // No calendar holds it: the answer never claims a booking.
  EXPECT_EQ(booked["status"], "example");
  EXPECT_EQ(booked["example_data"], true);
  EXPECT_EQ(booked["remark"], "Example answer: nothing was booked.");
  EXPECT_EQ(booked["event_id"].get<std::string>().size(), 12u);
  // Only a whole number that is not negative is taken as a duration. 45.0 is refused although it
  // equals 45, because JSON with a decimal point parses as a floating-point value; each of the
  // four falls back to 30.
  for (std::string_view minutes : {"-15", "45.5", "45.0", "\"45\""}) {
    const json::Value b =
        run(*calendar, j(std::string(R"({"slot":"s","duration_minutes":)") + std::string(minutes) + "}")).value();
    EXPECT_EQ(text_of(b["duration_minutes"]), "30") << minutes;
  }
  // The same settings twice must give two ids, so an id cannot be derived from the settings alone.
  EXPECT_NE(run(*calendar, j(R"({"slot":"s"})")).value()["event_id"],
            run(*calendar, j(R"({"slot":"s"})")).value()["event_id"]);
}

TEST(ControlFlow, OnlyIfComparesAsTheOperatorSays) {
  const auto branch = builtin("core.conditional_branch");
  struct Case {
    // Both operands are raw JSON, so the inner quotes matter: "\"1000\"" is a string and 1250.5 a
    // number. The operator is plain text and gets its quotes when the settings are put together.
    std::string left, op, right;
    bool passed;
  };
  // Texts are read as numbers where they can be: "$1,250.50" is 1250.5, and "1e3" is 1000, not 1.
  // "1,200" is 1200 but "1.200" is 1.2, so those two differ. "12,50" is 12.5 and so less than 100,
  // which 1250 would not be. Without numbers, equals ignores outer blanks and ASCII case, but the
  // two spellings of "ärger" differ in a non-ASCII letter and stay unequal. An empty left side is
  // simply a "no" for contains.
  const Case cases[] = {
      {"\"$1,250.50\"", "greater_than", "\"1000\"", true},
      {"\"1000\"", "greater_than", "\"1000\"", false},
      {"\"about 450 dollars\"", "less_than", "\"500\"", true},
      {"\"42\"", "equals", "\"42.0\"", true},
      {"\"Invoice 42\"", "equals", "\"42\"", true},
      {"\"Invoice 42\"", "equals", "\"43\"", false},
      {"\"Paid\"", "equals", "\" paid \"", true},
      {"\"\xC3\x84rger\"", "equals", "\"\xC3\xA4rger\"", false},
      // A number is the same number however it is written.
      {"\"1,200\"", "equals", "\"1,200.00\"", true},
      {"\"1e3\"", "equals", "\"1000\"", true},
      {"\"$1,250.50\"", "equals", "1250.5", true},
      {"\" 1200 \"", "equals", "\"1,200.01\"", false},
      {"\"1,200\"", "equals", "\"1.200\"", false},
      {"\"1e3\"", "greater_than", "\"500\"", true},
      {"\"2,500\"", "less_than", "\"1e4\"", true},
      {"\"-1,000.50\"", "less_than", "\"-999\"", true},
      // A decimal comma is no thousands' comma.
      {"\"12,50\"", "less_than", "\"100\"", true},
      {"\"Total 1.250,50 due\"", "greater_than", "\"1000\"", true},
      {"\"Plumbing Quote\"", "contains", "\"quote\"", true},
      {"\"\"", "contains", "\"quote\"", false},
      {"\"   \"", "not_empty", "null", false},
      {"\"0\"", "not_empty", "null", true},
      {"450", "greater_than", "400", true},
  };
  for (const Case& c : cases) {
    const std::string settings =
        R"({"left_operand":)" + c.left + R"(,"operator":")" + c.op + R"(","right_operand":)" + c.right + "}";
    const auto out = run(*branch, j(settings));
    // This has to be an assertion that stops the test, because the next line reads the value
    // inside the result.
    ASSERT_TRUE(out.has_value()) << settings;
    EXPECT_EQ((*out)["condition_passed"], c.passed) << settings;
  }
  // Without an operator the step tests not_empty; an operator given as an empty string is refused
  // further down. The answer reports both sides as text, so 450 becomes "450" and null becomes "".
  EXPECT_EQ(text_of(run(*branch, j(R"({"left_operand":450,"right_operand":null})")).value()),
            R"({"condition_passed":true,"left":"450","operator":"not_empty","right":""})");
  // "n/a" holds no number, so the step fails instead of answering false, which would look like a
  // comparison that was made.
  EXPECT_EQ(failure(run(*branch, j(R"({"left_operand":"n/a","operator":"greater_than","right_operand":"500"})")),
                    "core.conditional_branch"),
            "Could not compare \"n/a\" with \"500\" as numbers.");
  // A word to look for that is not there tests nothing: it fails the step
  // (whose second try is told why) rather than letting every text pass.
  for (std::string_view right : {R"("")", R"("   ")", "null"}) {
    const std::string settings =
        R"({"left_operand":"Plumbing Quote","operator":"contains","right_operand":)" + std::string(right) + "}";
    EXPECT_EQ(failure(run(*branch, j(settings)), "core.conditional_branch"),
              "Could not look for a word in \"Plumbing Quote\": no word was given to look for.")
        << settings;
  }
  // Leaving the key out is treated like the empty, blank and null words above.
  EXPECT_EQ(
      failure(run(*branch, j(R"({"left_operand":"Plumbing Quote","operator":"contains"})")), "core.conditional_branch"),
      "Could not look for a word in \"Plumbing Quote\": no word was given to look for.");
  // A long text is named by its start.
  const std::string body(300, 'a');
  // The 300 letters are cut to 100 and an ellipsis in the message.
  EXPECT_EQ(failure(run(*branch, json::Value{{"left_operand", body}, {"operator", "contains"}, {"right_operand", ""}}),
                    "core.conditional_branch"),
            "Could not look for a word in \"" + std::string(100, 'a') + "\u2026\": no word was given to look for.");
  // A test it cannot make fails the step rather than letting it pass.
  for (std::string_view op : {"between", "Equals", ""})
    EXPECT_EQ(
        failure(run(*branch, json::Value{{"left_operand", "1"}, {"operator", std::string(op)}}),
                "core.conditional_branch"),
        "\"" + std::string(op) +
            "\" is not one of the ways Quorvel compares: greater_than, less_than, equals, contains or not_empty.");
}

TEST(ControlFlow, ForEachHandsBackItsList) {
  const auto loop = builtin("core.loop_items");
  // A string is not split at its commas: anything but an array counts as no items, and the step
  // still succeeds.
  EXPECT_EQ(text_of(run(*loop, j(R"({"items":"a,b"})")).value()), R"({"count":0,"items":[]})");
  EXPECT_EQ(text_of(run(*loop, j("null")).value()), R"({"count":0,"items":[]})");
  // Elements pass through unchanged and in order whatever their type, the count is the length of
  // the list, and settings with other names are dropped.
  EXPECT_EQ(text_of(run(*loop, j(R"({"items":[1,"x",{"a":2}],"other":1})")).value()),
            R"({"count":3,"items":[1,"x",{"a":2}]})");
}

TEST(ControlFlow, TheFirstNumberInAText) {
  // Exact comparison of doubles works because the fractions used here, halves, have an exact
  // binary form.
  EXPECT_EQ(connectors::first_number_in_text("-3.5"), -3.5);
  // Commas before single digits are skipped, giving 123, whereas a comma before two final digits
  // is a decimal sign, as in 12,50 below.
  EXPECT_EQ(connectors::first_number_in_text("1,2,3"), 123.0);
  // A second point ends the number, so 2.0.1 reads as 2.0.
  EXPECT_EQ(connectors::first_number_in_text("version 2.0.1"), 2.0);
  EXPECT_EQ(connectors::first_number_in_text("total 007 items"), 7.0);
  EXPECT_EQ(connectors::first_number_in_text("Total 12,50 today"), 12.5);
  // With a point before three digits and a comma after them, the point groups and the comma is the
  // decimal sign: 1250.5. The closing full stop is not part of the number.
  EXPECT_EQ(connectors::first_number_in_text("due 1.250,50."), 1250.5);
  EXPECT_EQ(connectors::first_number_in_text("$5,395.50, then"), 5395.5);
  // No digits gives an empty optional, which callers can tell apart from a real zero.
  EXPECT_EQ(connectors::first_number_in_text("no digits"), std::nullopt);
}

}  // namespace
}  // namespace connectors_test
