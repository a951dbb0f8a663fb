// References to earlier outputs, the step context with its compaction, the
// loop list and the trace of a failed loop item.

#include "quorvel/runtime/step_context.hpp"
#include "quorvel/core/time.hpp"
#include "runtime_support.hpp"

namespace runtime_test {
namespace {

// Each output has a different shape: an object with a list, an object with single values, a bare
// list and a bare text. The gap between 3 and 7 supplies steps without an output, and the key "2"
// in the second output shows that [2] can also name a key.
runtime::StepOutputs sample_outputs() {
  return {
      {1, j(R"({"files":[{"name":"a.pdf"},{"name":"b.pdf"}],"count":2,"full_text":"All of it","city":"Hobart"})")},
      {2, j(R"({"amount":12.5,"vendor":"Sparky & Co","paid":true,"none":null,"2":"key two"})")},
      {3, j(R"(["first","second"])")},
      {7, j(R"("seven")")},
  };
}

TEST(References, ResolveTextsAgainstTheOutputs) {
  struct Case {
    const char* text;
    const char* resolved;  // JSON
  };
  // The expected side is JSON, so 12.5 stands for a number and a quoted text for a string. A path
  // takes only what can belong to it: in "From $_OUTPUT_1.city." the last dot stays behind as
  // punctuation. $_OUTPUT_3[2] is left as written because that list has two items, numbered 0 and
  // 1.
  const Case cases[] = {
      // A whole reference keeps the value's own kind.
      {"$_OUTPUT_2.amount", "12.5"},
      {"$_OUTPUT_2.paid", "true"},
      {"$_OUTPUT_2.none", "null"},
      {"$_OUTPUT_1.files", R"([{"name":"a.pdf"},{"name":"b.pdf"}])"},
      {"$_OUTPUT_7", R"("seven")"},
      // Two dollar signs make the same reference, and the replacement takes both.
      {"$$_OUTPUT_1.city", R"("Hobart")"},
      {"Hi $$_OUTPUT_1.city!", R"("Hi Hobart!")"},
      // [0] and .0 both pick a list's first item; [2] names an object's key.
      {"$_OUTPUT_3[0]", R"("first")"},
      {"$_OUTPUT_3.0", R"("first")"},
      {"$_OUTPUT_1.files[1].name", R"("b.pdf")"},
      {"$_OUTPUT_1.files.1.name", R"("b.pdf")"},
      {"$_OUTPUT_2[2]", R"("key two")"},
      {"$_OUTPUT_3[2]", R"("$_OUTPUT_3[2]")"},
      // Embedded references become text; one that does not resolve stays as written.
      {"Total $_OUTPUT_2.amount AUD", R"("Total 12.5 AUD")"},
      {"Files: $_OUTPUT_1.files", R"("Files: [{\"name\":\"a.pdf\"},{\"name\":\"b.pdf\"}]")"},
      {"From $_OUTPUT_1.city.", R"("From Hobart.")"},
      {"$_OUTPUT_2.missing", R"("$_OUTPUT_2.missing")"},
      {"a $_OUTPUT_2.missing b $_OUTPUT_2.vendor", R"("a $_OUTPUT_2.missing b Sparky & Co")"},
      {"$_OUTPUT_4", R"("$_OUTPUT_4")"},
      {"$_OUTPUT_7.length", R"("$_OUTPUT_7.length")"},
      // The whole text only: a line break after the reference makes it embedded.
      {"$_OUTPUT_2.paid\n", R"("true\n")"},
      {"$_OUTPUT_3\n", R"("[\"first\",\"second\"]\n")"},
      // Step numbers that cannot be read stay as written: 21 digits, other scripts.
      {"$_OUTPUT_100000000000000000001", R"("$_OUTPUT_100000000000000000001")"},
      {"x $_OUTPUT_18446744073709551617.a", R"("x $_OUTPUT_18446744073709551617.a")"},
      {"$_OUTPUT_\u0661", R"("$_OUTPUT_\u0661")"},
      {"$_OUTPUT_01.city", R"("Hobart")"},
      {"no reference here", R"("no reference here")"},
      {"_OUTPUT_1", R"("_OUTPUT_1")"},
  };
  const runtime::StepOutputs outputs = sample_outputs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Values are compared as JSON and not as text, so a whole reference that came back as the
    // string "12.5" would fail against the number 12.5.
    EXPECT_TRUE(json::json_equal(runtime::resolve_output_refs(c.text, outputs), j(c.resolved)))
        << text_of(runtime::resolve_output_refs(c.text, outputs));
  }
}

TEST(References, SettingsKeepTheirShapeAndKeys) {
  // The first key is itself spelled like a reference and must survive, because only values are
  // replaced. Replacement reaches into lists and the objects inside them, and numbers, booleans
  // and null pass through untouched.
  const json::Value settings = j(R"({"$_OUTPUT_2.vendor":"$_OUTPUT_2.vendor","n":5,"ok":false,"z":null,)"
                                 R"("list":["$_OUTPUT_3[1]",{"deep":"$$_OUTPUT_2.amount"}]})");
  EXPECT_EQ(text_of(runtime::resolve_refs_in_value(settings, sample_outputs())),
            R"({"$_OUTPUT_2.vendor":"Sparky & Co","list":["second",{"deep":12.5}],"n":5,"ok":false,"z":null})");
  // The outputs themselves are whole: a document's full text resolves.
  EXPECT_EQ(text_of(runtime::resolve_output_refs("$_OUTPUT_1.full_text", sample_outputs())), R"("All of it")");
}

TEST(References, TheOnesThatResolveToNothingAreNamedAsWritten) {
  struct Case {
    const char* settings;  // JSON
    std::vector<std::string> unresolved;
  };
  // The order expected is the order of the walk, and object keys are walked sorted: "again" is
  // visited before "note" although it is written after it. $$_OUTPUT_2.missing and
  // $_OUTPUT_2.missing differ as written, so both are named even though they point to the same
  // place.
  const Case cases[] = {
      {R"({"n":"$_OUTPUT_2.amount","t":"Total $_OUTPUT_2.amount AUD","f":"$_OUTPUT_1.files[1].name"})", {}},
      {R"({"a":"$_OUTPUT_4","b":"$_OUTPUT_2.missing","c":"$_OUTPUT_3[2]","d":"$_OUTPUT_7.length"})",
       {"$_OUTPUT_4", "$_OUTPUT_2.missing", "$_OUTPUT_3[2]", "$_OUTPUT_7.length"}},
      // Embedded beside one that resolves; each named once; in lists and deeper objects.
      {R"({"note":"a $_OUTPUT_2.missing b $_OUTPUT_2.vendor","again":["$$_OUTPUT_2.missing",{"x":"$_OUTPUT_9"}]})",
       {"$$_OUTPUT_2.missing", "$_OUTPUT_9", "$_OUTPUT_2.missing"}},
      // Step numbers that cannot be read name no step.
      {R"(["$_OUTPUT_100000000000000000001","$_OUTPUT_١"])", {"$_OUTPUT_100000000000000000001", "$_OUTPUT_١"}},
      // Keys are no settings; numbers and texts without a reference have none.
      {R"({"$_OUTPUT_4":5,"z":null,"t":"_OUTPUT_4 and $OUTPUT_4"})", {}},
  };
  const runtime::StepOutputs outputs = sample_outputs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(runtime::unresolved_refs_in_value(j(c.settings), outputs), c.unresolved);
  }
  // What an earlier output holds is its own text, never a reference left over.
  runtime::StepOutputs quoting = outputs;
  // Step 5's text happens to contain something that looks like a reference to step 4, which has no
  // output. Since resolved text is not searched again, it must not be reported, whether the
  // reference stands alone or inside a sentence.
  quoting[5] = j(R"({"text":"see $_OUTPUT_4 in the manual"})");
  EXPECT_TRUE(
      runtime::unresolved_refs_in_value(j(R"({"n":"$_OUTPUT_5.text","m":"Read: $_OUTPUT_5.text"})"), quoting).empty());
}

TEST(References, FollowingAPath) {
  const json::Value value = j(R"({"a":[{"b":1}],"t":"text"})");
  // An empty path gives the whole value. Null is the answer for every path that leads nowhere: an
  // index past the end, a member or index asked of a text, a key in the wrong case, and an index
  // of twenty nines, which is too large for 64 bits and must not wrap round to a valid one.
  const std::pair<const char*, const char*> cases[] = {
      {"", R"({"a":[{"b":1}],"t":"text"})"},
      {".a[0].b", "1"},
      {".a.0.b", "1"},
      {".a[1]", nullptr},
      {".t.x", nullptr},
      {".t[0]", nullptr},
      {".A", nullptr},
      {".a[99999999999999999999]", nullptr},
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path);
    const json::Value* got = runtime::follow_output_path(value, path);
    if (want == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      // A fatal check, because the next line reads through the pointer.
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(text_of(*got), want);
    }
  }
}

TEST(StepContext, CompactionCutsTextsListsAndFullText) {
  // The limit is 400 characters: this text fits exactly and must come back unchanged, while the
  // same text with one more character is cut to 400 and gets an ellipsis.
  const std::string long_text(400, 'x');
  std::string accented;
  for (int i = 0; i < 401; ++i) accented += "é";
  json::Value many = json::Value::array();
  for (int i = 0; i < 31; ++i) many.push_back(i);
  const json::Value value = {{"short", long_text},     {"long", long_text + "y"},
                             {"accented", accented},   {"many", many},
                             {"full_text", "dropped"}, {"inner", {{"full_text", "dropped too"}, {"kept", 1.5}}}};
  const json::Value compacted = runtime::compact_for_context(value);
  EXPECT_EQ(compacted["short"], long_text);
  EXPECT_EQ(compacted["long"], long_text + "\u2026");
  // Length is counted in characters and not bytes. Of the 401 accented letters 400 remain at two
  // bytes each, and the ellipsis adds three, which makes 803 bytes. Counting bytes would cut the
  // text after 200 letters.
  EXPECT_EQ(compacted["accented"].get<std::string>().size(), 400u * 2 + 3);
  // Lists keep at most 30 items. The 31st is dropped without an ellipsis or any other mark in the
  // list.
  EXPECT_EQ(compacted["many"].size(), 30u);
  EXPECT_FALSE(compacted.contains("full_text"));
  EXPECT_EQ(text_of(compacted["inner"]), R"({"kept":1.5})");
  EXPECT_TRUE(json::json_equal(runtime::compact_for_context(j("[1,true,null,2.0]")), j("[1,true,null,2.0]")));
}

TEST(StepContext, ResultsOfEarlierStepsOnly) {
  // Engine and registry are null, so building a context may rely only on the program, the outputs
  // and the arguments passed in.
  runtime::RunContext run{.traces = {},
                          .program = {},
                          .engine = nullptr,
                          .registry = nullptr,
                          .events = core::event_channel(1),
                          .outputs = {}};
  run.program.user_goal = "Add the invoices";
  run.program.steps = {step(1, "fs.scan_directory"), step(2, "core.loop_items"), step(3, "doc.extract_invoice"),
                       step(4, "app.mutate_state")};
  // Step 2 is the loop and steps 3 and 4 follow it. Step 4 already has an output, as it would when
  // the loop comes round for its next item, and that old result must not leak into step 3's
  // context. Output 10 belongs to no step and also lies after step 3.
  run.outputs = {{1, j(R"({"files":["a"],"full_text":"x"})")},
                 {2, j(R"({"count":1,"index":1,"item":"a"})")},
                 {4, j("\"left by the item before\"")},
                 {10, j("10")}};

  const json::Value first = runtime::build_step_context(run, step(1, "fs.scan_directory"), std::nullopt);
  // Nothing runs before step 1, so the results are an empty object and not a missing key.
  // current_item, in contrast, is left out entirely when there is no item.
  EXPECT_EQ(text_of(first["results"]), "{}");
  EXPECT_EQ(first["goal"], "Add the invoices");
  EXPECT_EQ(first["step_count"], 4);
  EXPECT_EQ(first["today"], core::english_long_date(core::local_today()));
  EXPECT_FALSE(first.contains("current_item"));

  // Outside a loop step 3 sees steps 1 and 2; inside one it sees the item and not the loop's own output.
  const json::Value outside = runtime::build_step_context(run, step(3, "doc.extract_invoice"), std::nullopt);
  EXPECT_EQ(text_of(outside["results"]),
            R"({"$_OUTPUT_1":{"files":["a"]},"$_OUTPUT_2":{"count":1,"index":1,"item":"a"}})");
  // The item is compacted like the results are, so its full_text is dropped and only n remains.
  const json::Value inside =
      runtime::build_step_context(run, step(3, "doc.extract_invoice"), j(R"({"full_text":"t","n":"a"})"));
  EXPECT_EQ(text_of(inside["results"]), R"({"$_OUTPUT_1":{"files":["a"]}})");
  EXPECT_EQ(text_of(inside["current_item"]), R"({"n":"a"})");
  // Keys in byte order: step 10 comes before step 2, and an output no step carries is shown.
  runtime::StepOutputs by_text = {{2, j("2")}, {10, j("10")}};
  run.outputs = by_text;
  EXPECT_EQ(text_of(runtime::build_step_context(run, step(11, "x"), std::nullopt)["results"]),
            R"({"$_OUTPUT_10":10,"$_OUTPUT_2":2})");
}

TEST(LoopList, TheFirstListAmongTheNamedAndEarlierOutputs) {
  struct Case {
    const char* name;
    runtime::StepOutputs outputs;
    std::vector<std::string> depends_on;
    const char* items;
  };
  // Outputs named in depends_on are tried before the others: the first case takes step 1's files
  // although step 2 is nearer. Failing that, the search goes back from the loop, which is step 3,
  // so [5] comes too late and [2] is the nearest. Within an output, a preferred key such as rows
  // beats plain key order, and otherwise the first key in order wins, alpha before zeta.
  const Case cases[] = {
      {"the files of the step it depends on",
       {{1, j(R"({"count":2,"files":["a","b"],"items":["no"]})")}, {2, j("[9]")}},
       {"$_OUTPUT_1.files"},
       R"(["a","b"])"},
      {"a list under another key", {{1, j(R"({"count":1,"zeta":[1],"alpha":[2]})")}}, {"$_OUTPUT_1"}, "[2]"},
      {"the preferred key wins over key order", {{1, j(R"({"a":[0],"rows":[3],"messages":[4]})")}}, {}, "[3]"},
      {"the nearest earlier output when depends_on names none",
       {{1, j("[1]")}, {2, j("[2]")}, {5, j("[5]")}},
       {"step 1"},
       "[2]"},
      {"outputs without lists are passed over", {{1, j("[1]")}, {2, j(R"({"n":2})")}}, {"_OUTPUT_2"}, "[1]"},
      {"an unreadable number gives no candidate", {{1, j("[1]")}}, {"$_OUTPUT_99999999999999999999"}, "[1]"},
      {"no list anywhere", {{1, j(R"({"n":1})")}, {2, j("\"text\"")}}, {}, "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::PlanStep loop = step(3, "core.loop_items", "each", c.depends_on);
    // Finding no list gives an empty vector and not an error, so the caller sees a loop with
    // nothing to go through.
    const std::vector<json::Value> items = runtime::loop_item_list(loop, c.outputs);
    EXPECT_EQ(text_of(json::Value(items)), c.items);
  }
}

TEST(LoopList, AFailedItemsTrace) {
  std::vector<runtime::StepTrace> traces;
  // Appends a trace for the item that failed, so the run's record keeps a line for it. The
  // formatted error becomes the step's output under the key "error", and the note tells which item
  // it was. The schema, grammar and settings stay empty and the duration is 0, since this call is
  // given none of them.
  runtime::step_error_output(traces, step(4, "app.mutate_state", "Add it"), "Item 2 of 3: could not be done",
                             core::CoreError::connector("app.mutate_state", "The tool is gone."));
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(runtime::step_trace_to_json(traces[0]),
            R"({"step_index":4,"connector_id":"app.mutate_state","summary":"Add it","injected_schema":null,)"
            R"("gbnf_grammar":"","raw_synthesized_args":null,"resolved_args":null,)"
            R"("step_output":{"error":"Connector error (app.mutate_state): The tool is gone."},"duration_ms":0,)"
            R"("note":"Item 2 of 3: could not be done"})");
}

}  // namespace
}  // namespace runtime_test
