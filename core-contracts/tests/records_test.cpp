/*
 * Checks the JSON forms of the record types by exact output and exact error text, so a change of
 * wording, key order or column shows up as a failure. Most tests are tables of Case rows: the
 * input goes through a reader, the result is flattened to one string, and that string is compared
 * with the expected one. Readers that take text end their messages with a line and column, while
 * readers that take an already parsed json::Value give the same kind of message without a
 * position. Inputs for the value readers pass through record_json first, so they must be valid
 * JSON even where the record is wrong. The manifest tests all start from one sample, held both as
 * a struct and as its pretty text, and vary single members of it.
 */
#include "quorvel/core/records.hpp"

#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"

namespace quorvel::core {
namespace {

// Parses test input for the value readers. Broken JSON is reported as a non-fatal failure together
// with the parser's message, and a default Value is returned so that the calling loop can go on to
// its next row.
json::Value record_json(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text << ": " << (value ? "" : value.error().message());
  return value ? *value : json::Value();
}

// Turns a Result into one string, "ok" or the error message, so that good and bad inputs can share
// a table. On failure it also checks the error kind, which means that each failing row tests the
// kind without naming it. The writer tests use it too, so a failed write has to be a Validation
// error as well.
template <class T>
std::string read_outcome(const Result<T>& result) {
  if (result) return "ok";
  // A text of the wrong shape is the caller's mistake, whatever the record.
  EXPECT_EQ(result.error().kind(), CoreError::Kind::Validation) << result.error().message();
  return result.error().message();
}

// Owns its strings because several tables build their input by concatenation. A string_view would
// be left pointing at a temporary that is gone before the loop runs.
struct Case {
  std::string input;
  std::string expected;  // "ok", a short form of what was read, or the whole error text
};

// ---- enums ---------------------------------------------------------------------------------

TEST(RecordEnums, NamesAreTheVariantNames) {
  EXPECT_EQ(blueprint_mode_name(BlueprintMode::Draft), "Draft");
  EXPECT_EQ(blueprint_mode_name(BlueprintMode::Committed), "Committed");
  EXPECT_EQ(lifespan_name(LifespanTier::Flash), "Flash");
  EXPECT_EQ(lifespan_name(LifespanTier::Project), "Project");
  EXPECT_EQ(lifespan_name(LifespanTier::Archived), "Archived");
}

// A tier can be written as a plain string or as an object with the variant name as its single key
// and null as the value. Names are case-sensitive in both forms, and whitespace around the value
// is accepted.
TEST(RecordEnums, LifespanFromText) {
  auto read = [](std::string_view text) {
    auto r = lifespan_from_json(text);
    return r ? std::string(lifespan_name(*r)) : r.error().message();
  };
  // The column counts the characters read when the error is raised. "flash" with its quotes is 7
  // characters, so the unknown name is reported at column 7; inside an object the opening brace
  // moves it to 8. With two keys the reader stops after the first null, which ends at column 13,
  // because it wants a closing brace there and not a comma.
  const Case cases[] = {
      {R"("Flash")", "Flash"},
      {" \"Archived\"\n", "Archived"},
      {R"({"Project":null})", "Project"},
      {R"({ "Project" : null })", "Project"},
      {R"("flash")", "unknown variant `flash`, expected one of `Flash`, `Project`, `Archived` at line 1 column 7"},
      {R"({"flash":null})",
       "unknown variant `flash`, expected one of `Flash`, `Project`, `Archived` at line 1 column 8"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({"Flash":null,"Project":null})", "expected value at line 1 column 13"},
      {R"({"Flash":1})", "invalid type: integer `1`, expected unit at line 1 column 10"},
      {R"({"Flash":null)", "EOF while parsing an object at line 1 column 13"},
      {"5", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("Flash" x)", "trailing characters at line 1 column 9"},
  };
  for (const auto& c : cases) {
    // Adds the input to a failure message; without it a failing row in the loop could not be told
    // from the others. The check below is an EXPECT, so the remaining rows still run.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read(c.input), c.expected);
  }
}

// Runs the same enum through both readers to pin where they differ. With two variants the message
// lists them as "`Draft` or `Committed`", without the "one of" used for the three lifespan tiers.
TEST(RecordEnums, BlueprintModeFromTextAndValue) {
  auto from_text = [](std::string_view text) {
    auto r = blueprint_mode_from_json(text);
    return r ? std::string(blueprint_mode_name(*r)) : r.error().message();
  };
  const Case text_cases[] = {
      {R"("Committed")", "Committed"},
      {R"({"Committed":null})", "Committed"},
      {R"("draft")", "unknown variant `draft`, expected `Draft` or `Committed` at line 1 column 7"},
  };
  for (const auto& c : text_cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(from_text(c.input), c.expected);
  }

  auto from_value = [](std::string_view text) {
    auto r = blueprint_mode_from_value(record_json(text));
    return r ? std::string(blueprint_mode_name(*r)) : r.error().message();
  };
  // With a parsed value the reader can see the whole object, so zero keys and two keys give the
  // same "single key" error. The payload must be null: even an empty object is refused as a map. A
  // number, null or array is named by its type, where the text reader for lifespans just says
  // "expected value".
  const Case value_cases[] = {
      {R"("Draft")", "Draft"},
      {R"({"Committed":null})", "Committed"},
      {R"("draft")", "unknown variant `draft`, expected `Draft` or `Committed`"},
      {R"({"committed":null})", "unknown variant `committed`, expected `Draft` or `Committed`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"Draft":null,"Committed":null})", "invalid value: map, expected map with a single key"},
      {R"({"Draft":1})", "invalid type: integer `1`, expected unit"},
      {R"({"Draft":{}})", "invalid type: map, expected unit"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {R"(["Draft"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : value_cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(from_value(c.input), c.expected);
  }
}

// ---- PlanStep --------------------------------------------------------------------------------

TEST(PlanStepForms, WrittenInDeclarationOrderAndRoundTrips) {
  // Positional initialisation ties this test to the declaration order of PlanStep, and the
  // expected texts below use that same order. Reordering the members therefore breaks the test, as
  // it would change the written JSON.
  const PlanStep step{7, "fs.scan_directory", "Scan the folder", {"step_1", "step_2"}, "scan ~/Documents for PDFs"};
  auto compact = plan_step_to_json(step);
  ASSERT_TRUE(compact) << compact.error().message();
  EXPECT_EQ(*compact, R"({"step_index":7,"connector_id":"fs.scan_directory","summary":"Scan the folder",)"
                      R"("depends_on":["step_1","step_2"],"raw_intent":"scan ~/Documents for PDFs"})");
  auto pretty = plan_step_to_json_pretty(step);
  ASSERT_TRUE(pretty) << pretty.error().message();
  EXPECT_EQ(*pretty,
            "{\n  \"step_index\": 7,\n  \"connector_id\": \"fs.scan_directory\",\n  \"summary\": \"Scan the folder\",\n"
            "  \"depends_on\": [\n    \"step_1\",\n    \"step_2\"\n  ],\n"
            "  \"raw_intent\": \"scan ~/Documents for PDFs\"\n}");

  // Both layouts must read back to the same step, so whitespace and line breaks carry no meaning
  // for the reader. The pointers avoid copying the two strings.
  for (const std::string* text : {&*compact, &*pretty}) {
    auto back = plan_step_from_json(*text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, step);
  }
  // The value writer is checked against the parsed compact text, which shows that the two ways of
  // writing a step agree on content. The step is then read back from the value to close the loop.
  const json::Value value = plan_step_to_value(step);
  EXPECT_TRUE(json::json_equal(value, record_json(*compact)));
  auto back = plan_step_from_value(value);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, step);

  // An empty list stays on the line of its key as [] and is not opened over several lines, even in
  // the pretty layout.
  PlanStep empty;
  auto empty_text = plan_step_to_json_pretty(empty);
  ASSERT_TRUE(empty_text);
  EXPECT_NE(empty_text->find("  \"depends_on\": [],\n"), std::string::npos) << *empty_text;
}

TEST(PlanStepForms, TextCases) {
  // Completes the object after a varied step_index with valid members, so an error in those rows
  // can come from step_index alone.
  const std::string tail = R"(,"connector_id":"c","summary":"s","depends_on":[],"raw_intent":"r"})";
  // Columns point at the last character of the offending token: in {"step_index":-1 the number
  // fills columns 15 and 16, hence 16. The largest u64, 18446744073709551615, must be accepted,
  // while negative, fractional and quoted numbers are refused. A step may also be an array in
  // member order, and then a short array is reported at its closing bracket. A null list is a type
  // error and is reported before the members that are still missing.
  const Case cases[] = {
      {R"({"step_index":-1)" + tail, "invalid value: integer `-1`, expected u64 at line 1 column 16"},
      {R"({"step_index":1.5)" + tail, "invalid type: floating point `1.5`, expected u64 at line 1 column 17"},
      {R"({"step_index":"3")" + tail, R"(invalid type: string "3", expected u64 at line 1 column 17)"},
      {R"({"step_index":18446744073709551615)" + tail, "ok"},
      {R"([0,"c","s",[],"r"])", "ok"},
      {R"([0,"c"])", "invalid length 2, expected struct PlanStep with 5 elements at line 1 column 7"},
      {R"({"step_index":0,"depends_on":null})", "invalid type: null, expected a sequence at line 1 column 33"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_outcome(plan_step_from_json(c.input)), c.expected);
  }
}

TEST(PlanStepForms, ValueCases) {
  const std::string tail = R"(,"connector_id":"c","summary":"s","depends_on":[],"raw_intent":"r"})";
  // Repeats the text cases without positions and adds the array limits. Too few elements (4) name
  // the struct and its 5 elements, while too many (6) give a different message about fewer
  // elements. Both wordings are fixed here.
  const Case cases[] = {
      {R"({"step_index":-1)" + tail, "invalid value: integer `-1`, expected u64"},
      {R"({"step_index":1.5)" + tail, "invalid type: floating point `1.5`, expected u64"},
      {R"({"step_index":"3")" + tail, R"(invalid type: string "3", expected u64)"},
      {R"({"step_index":0)" + tail, "ok"},
      {R"({"step_index":0,"connector_id":"c","summary":"s","depends_on":[1],"raw_intent":"r"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"step_index":0,"connector_id":"c","summary":"s","depends_on":[]})", "missing field `raw_intent`"},
      {R"([0,"c","s",[]])", "invalid length 4, expected struct PlanStep with 5 elements"},
      {R"([0,"c","s",[],"r",1])", "invalid length 6, expected fewer elements in array"},
      {R"("x")", R"(invalid type: string "x", expected struct PlanStep)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_outcome(plan_step_from_value(record_json(c.input))), c.expected);
  }
  auto empty_deps = plan_step_from_value(record_json(R"({"step_index":0)" + tail));
  ASSERT_TRUE(empty_deps);
  EXPECT_TRUE(empty_deps->depends_on.empty());
}

// ---- PatchScope, CompilePatchRequest, BlueprintAttachedFile ------------------------------------

std::string scope_text(const PatchScope& scope) {
  // std::get_if gives null unless the variant holds that alternative, so the order of the two
  // checks does not matter. Whatever is neither a region nor a control is shown as "global", so a
  // further alternative would need its own branch here to be told apart.
  if (const auto* region = std::get_if<PatchScope::Region>(&scope.value)) return "region " + region->region_id;
  if (const auto* control = std::get_if<PatchScope::Control>(&scope.value)) return "control " + control->widget_id;
  return "global";
}

// The member "kind" selects the alternative, and it may come after the other members. Members the
// chosen kind does not use are ignored without a type check: a global scope accepts region_id 7. A
// control that carries just a region_id still lacks its widget_id.
TEST(PatchScopeReader, Cases) {
  // In the array form the first element is the kind, and the lengths in the messages count what
  // follows it. So ["region"] has length 0, and ["region","r2","r3"] has length 2 where 1 is
  // expected. An empty array has no kind at all and is reported as a missing field, not as a wrong
  // length.
  const Case cases[] = {
      {R"({"kind":"global"})", "global"},
      {R"({"kind":"global","widget_id":"w1","region_id":7})", "global"},
      {R"({"kind":"region","region_id":"r2"})", "region r2"},
      {R"({"region_id":"r2","kind":"region","extra":[1]})", "region r2"},
      {R"({"kind":"control","widget_id":"w1"})", "control w1"},
      {R"({"kind":"region"})", "missing field `region_id`"},
      {R"({"kind":"control","region_id":"r2"})", "missing field `widget_id`"},
      {R"({"kind":"control","widget_id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"region","region_id":null})", "invalid type: null, expected a string"},
      {R"({"region_id":"r2"})", "missing field `kind`"},
      {R"({"kind":"Region","region_id":"r2"})",
       "unknown variant `Region`, expected one of `global`, `region`, `control`"},
      {R"({"kind":"Global"})", "unknown variant `Global`, expected one of `global`, `region`, `control`"},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {R"(["global"])", "global"},
      {R"(["control","w1"])", "control w1"},
      {R"(["region","r2"])", "region r2"},
      {R"([])", "missing field `kind`"},
      {R"(["region"])", "invalid length 0, expected struct variant PatchScope::Region with 1 element"},
      {R"(["control"])", "invalid length 0, expected struct variant PatchScope::Control with 1 element"},
      {R"(["region","r2","r3"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["control","w1","w2","w3"])", "invalid length 3, expected 1 element in sequence"},
      {R"(["global","x"])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["region",5])", "invalid type: integer `5`, expected a string"},
      {R"(["Region","r2"])", "unknown variant `Region`, expected one of `global`, `region`, `control`"},
      {R"([5])", "invalid type: integer `5`, expected variant identifier"},
      {R"("global")", R"(invalid type: string "global", expected internally tagged enum PatchScope)"},
      {"null", "invalid type: null, expected internally tagged enum PatchScope"},
      {"1.5", "invalid type: floating point `1.5`, expected internally tagged enum PatchScope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto scope = patch_scope_from_value(record_json(c.input));
    EXPECT_EQ(scope ? scope_text(*scope) : scope.error().message(), c.expected);
  }
}

TEST(CompilePatchRequestReader, Cases) {
  // The two list members may be left out but may not be null, so absent and null are different
  // inputs. Errors from nested readers come through unchanged, with no hint of the outer member: a
  // region scope without its id gives just "missing field `region_id`". An array needs the first
  // three elements, yet the message for a shorter one names all 5.
  const Case cases[] = {
      {R"({"app_id":"a","scope":{"kind":"global"},"prompt":"p"})", "ok"},
      {R"({"app_id":"a","scope":{"kind":"global"}})", "missing field `prompt`"},
      {R"({"app_id":"a","prompt":"p"})", "missing field `scope`"},
      {R"({"scope":{"kind":"global"},"prompt":"p"})", "missing field `app_id`"},
      // value errors come in key order, before missing fields
      {R"({"prompt":5})", "invalid type: integer `5`, expected a string"},
      {R"({"app_id":"a","scope":{"kind":"global"},"prompt":"p","attached_files":null})",
       "invalid type: null, expected a sequence"},
      {R"({"app_id":"a","scope":{"kind":"global"},"prompt":"p","connected_sources":null})",
       "invalid type: null, expected a sequence"},
      {R"({"app_id":"a","scope":{"kind":"global"},"prompt":"p","connected_sources":[1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"app_id":"a","scope":{"kind":"Global"},"prompt":"p"})",
       "unknown variant `Global`, expected one of `global`, `region`, `control`"},
      {R"({"app_id":"a","scope":{"kind":1},"prompt":"p"})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"app_id":"a","scope":{"kind":"region"},"prompt":"p"})", "missing field `region_id`"},
      {R"({"app_id":"a","scope":"global","prompt":"p"})",
       R"(invalid type: string "global", expected internally tagged enum PatchScope)"},
      {R"({"app_id":"a","scope":{"kind":"global"},"prompt":"p","attached_files":[{"filename":"f"}]})",
       "missing field `content`"},
      {R"(["a",{"kind":"global"},"p"])", "ok"},
      {R"(["a",{"kind":"global"}])", "invalid length 2, expected struct CompilePatchRequest with 5 elements"},
      {R"(["a",{"kind":"global"},"p",[],[],1])", "invalid length 6, expected fewer elements in array"},
      {R"("a")", R"(invalid type: string "a", expected struct CompilePatchRequest)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_outcome(compile_patch_request_from_value(record_json(c.input))), c.expected);
  }
}

TEST(CompilePatchRequestReader, ReadsEveryMember) {
  // Mixes both spellings in one request: the scope and the second file are arrays inside an
  // object, and the first file is an object. The extra key "unknown" must be skipped without an
  // error.
  auto request = compile_patch_request_from_value(record_json(
      R"({"app_id":"a1","scope":["region","r2"],"prompt":"add a total","attached_files":)"
      R"([{"filename":"bank.csv","content":"date,amount","kind_label":"CSV","purpose":"rows"},["notes.txt","hi"]],)"
      R"("connected_sources":["src1"],"unknown":{"x":1}})"));
  ASSERT_TRUE(request) << request.error().message();
  EXPECT_EQ(request->app_id, "a1");
  EXPECT_EQ(scope_text(request->scope), "region r2");
  EXPECT_EQ(request->prompt, "add a total");
  // Has to be an ASSERT, since the lines below index into the list and would read past its end if
  // it were shorter.
  ASSERT_EQ(request->attached_files.size(), 2U);
  EXPECT_EQ(request->attached_files[0], (BlueprintAttachedFile{"bank.csv", "date,amount", "CSV", "rows"}));
  // A two-element array fills filename and content; the two members left out become empty strings.
  EXPECT_EQ(request->attached_files[1], (BlueprintAttachedFile{"notes.txt", "hi", "", ""}));
  EXPECT_EQ(request->connected_sources, std::vector<std::string>{"src1"});

  // The shortest array a request accepts: three elements, with both lists left empty.
  auto bare = compile_patch_request_from_value(record_json(R"(["a",{"kind":"control","widget_id":"w"},"p"])"));
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_EQ(scope_text(bare->scope), "control w");
  EXPECT_TRUE(bare->attached_files.empty());
  EXPECT_TRUE(bare->connected_sources.empty());
}

TEST(BlueprintAttachedFileReader, Cases) {
  // kind_label and purpose may be absent but are still type-checked when present, so null is
  // refused. An array may hold from two to four elements: one is too short and five are too many.
  const Case cases[] = {
      {R"({"filename":"f","content":"c"})", "ok"},
      {R"({"filename":"f","content":"c","purpose":null})", "invalid type: null, expected a string"},
      {R"({"filename":"f","content":"c","kind_label":5})", "invalid type: integer `5`, expected a string"},
      {R"({"filename":"f"})", "missing field `content`"},
      {R"(["f","c"])", "ok"},
      {R"(["f"])", "invalid length 1, expected struct BlueprintAttachedFile with 4 elements"},
      {R"(["f","c","k","p","x"])", "invalid length 5, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct BlueprintAttachedFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_outcome(blueprint_attached_file_from_value(record_json(c.input))), c.expected);
  }
  auto file = blueprint_attached_file_from_value(record_json(R"({"filename":"f","content":"c"})"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind_label, "");
  EXPECT_EQ(file->purpose, "");
}

// ---- MiniAppMetadata --------------------------------------------------------------------------

MiniAppMetadata sample_manifest() {
  // Must match kSampleManifest member for member, because the tests compare the two directly.
  // Change one and the other has to follow.
  MiniAppMetadata meta;
  meta.app_id = "m1";
  meta.title = "Budget";
  meta.description = "Monthly budget";
  meta.lifespan = LifespanTier::Project;
  meta.created_at = "2026-01-02T03:04:05Z";
  meta.updated_at = "2026-01-03T03:04:05Z";
  meta.storage_dir = "/data/project_apps/m1";
  meta.state_schema = json::Value::object();
  return meta;
}

constexpr std::string_view kSampleManifest =
    "{\n"
    "  \"app_id\": \"m1\",\n"
    "  \"title\": \"Budget\",\n"
    "  \"description\": \"Monthly budget\",\n"
    "  \"lifespan\": \"Project\",\n"
    "  \"created_at\": \"2026-01-02T03:04:05Z\",\n"
    "  \"updated_at\": \"2026-01-03T03:04:05Z\",\n"
    "  \"storage_dir\": \"/data/project_apps/m1\",\n"
    "  \"state_schema\": {}\n"
    "}";

// The sample manifest with one member line replaced (or, with an empty
// replacement, removed together with the comma that led to it).
std::string manifest_with(std::string_view key, std::string_view line) {
  std::string text(kSampleManifest);
  // The key must be a top-level member of the sample. For an unknown key the search gives npos,
  // and the erase or replace below would throw std::out_of_range.
  const std::string needle = "  \"" + std::string(key) + "\": ";
  const auto at = text.find(needle);
  const auto end = text.find('\n', at);
  if (line.empty()) {
    // Has to be read before the erase, which shifts the text. A member in the middle takes its own
    // comma along with its line. The last one, state_schema, has none, so the comma at the end of
    // the storage_dir line must go instead, or the object would end in a stray comma.
    const bool was_last = text[end - 1] != ',';
    text.erase(at, end - at + 1);
    if (was_last) text.erase(text.rfind(',', at), 1);
  } else {
    std::string replacement(line);
    // Callers pass the line without its trailing comma; it is added here when the replaced line
    // had one. The newline at `end` is kept, so later lines keep their numbers unless the
    // replacement itself contains a line break.
    if (text[end - 1] == ',') replacement += ",";
    text.replace(at, end - at, replacement);
  }
  return text;
}

TEST(MiniAppMetadataForms, PrettyManifestEndsWithTheInlineEmptySchema) {
  // Compares the whole text, which fixes the member order, the two-space indent and the missing
  // final newline. The check of the ending then states separately that an empty schema is written
  // inline.
  auto pretty = mini_app_metadata_to_json_pretty(sample_manifest());
  ASSERT_TRUE(pretty) << pretty.error().message();
  EXPECT_EQ(*pretty, kSampleManifest);
  EXPECT_TRUE(pretty->ends_with(",\n  \"state_schema\": {}\n}"));

  auto compact = mini_app_metadata_to_json(sample_manifest());
  ASSERT_TRUE(compact) << compact.error().message();
  EXPECT_EQ(*compact, R"({"app_id":"m1","title":"Budget","description":"Monthly budget","lifespan":"Project",)"
                      R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-03T03:04:05Z",)"
                      R"("storage_dir":"/data/project_apps/m1","state_schema":{}})");
}

// The text writers keep the declaration order (app_id, title, description and so on), but a
// json::Value lists its keys in ascending order, so created_at comes second here. The same
// manifest thus has two valid orders, depending on how it was produced.
TEST(MiniAppMetadataForms, ValueKeysComeInAscendingOrder) {
  auto value = mini_app_metadata_to_value(sample_manifest());
  ASSERT_TRUE(value) << value.error().message();
  auto text = json::to_text(*value);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, R"({"app_id":"m1","created_at":"2026-01-02T03:04:05Z","description":"Monthly budget",)"
                   R"("lifespan":"Project","state_schema":{},"storage_dir":"/data/project_apps/m1","title":"Budget",)"
                   R"("updated_at":"2026-01-03T03:04:05Z"})");

  // The id m0 sorts before m1 but is placed second, so the checks below would fail if the list
  // were sorted by id and not kept in the order given.
  MiniAppMetadata second = sample_manifest();
  second.app_id = "m0";
  second.lifespan = LifespanTier::Flash;
  auto list = mini_app_list_to_value({sample_manifest(), second});
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_TRUE(list->is_array());
  ASSERT_EQ(list->size(), 2U);
  EXPECT_TRUE(json::json_equal((*list)[0], *value));
  EXPECT_EQ((*list)[1].at("app_id"), "m0");
  EXPECT_EQ((*list)[1].at("lifespan"), "Flash");

  // No apps must give an empty array and not null.
  auto empty = mini_app_list_to_value({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_array() && empty->empty());
}

TEST(MiniAppMetadataForms, FolderThatIsNotUtf8CannotBeWritten) {
  MiniAppMetadata meta = sample_manifest();
  // A path on Linux can hold arbitrary bytes, but 0xFF and 0xFE never occur in UTF-8, so this
  // folder has no JSON string form. The writers must report that and not replace or drop the
  // bytes.
  meta.storage_dir = std::filesystem::path("/data/project_apps/bad\xff\xfe");
  const std::string message = "path contains invalid UTF-8 characters";
  EXPECT_EQ(read_outcome(mini_app_metadata_to_json_pretty(meta)), message);
  EXPECT_EQ(read_outcome(mini_app_metadata_to_json(meta)), message);
  EXPECT_EQ(read_outcome(mini_app_metadata_to_value(meta)), message);
  // One manifest that cannot be written fails the whole list; the good entry before it is not
  // returned on its own.
  EXPECT_EQ(read_outcome(mini_app_list_to_value({sample_manifest(), meta})), message);

  // A folder with non-ASCII (valid) text is written raw.
  meta.storage_dir = std::filesystem::path("/data/caf\xC3\xA9");
  auto text = mini_app_metadata_to_json(meta);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_NE(text->find("\"storage_dir\":\"/data/caf\xC3\xA9\""), std::string::npos);
}

TEST(MiniAppMetadataForms, ReadingManifestText) {
  const Case cases[] = {
      {std::string(kSampleManifest), "ok"},
      {std::string(kSampleManifest) + "\n", "ok"},
      {std::string(kSampleManifest) + "\r\n\t ", "ok"},
      {std::string(kSampleManifest) + "\n{}", "trailing characters at line 11 column 1"},
      {manifest_with("state_schema", ""), "missing field `state_schema` at line 9 column 1"},
      {manifest_with("state_schema", "  \"state_schema\": null"), "ok"},
      {manifest_with("lifespan", "  \"lifespan\": \"flash\""),
       "unknown variant `flash`, expected one of `Flash`, `Project`, `Archived` at line 5 column 21"},
      {manifest_with("lifespan", "  \"lifespan\": {\"Archived\": null}"), "ok"},
      {manifest_with("title", "  \"title\": \"Budget\",\n  \"title\": \"Again\""),
       "duplicate field `title` at line 4 column 9"},
      // So is a key named twice inside the schema: the next save would
      // write one of the two.
      {manifest_with("state_schema", "  \"state_schema\": {\"type\": \"object\", \"type\": \"array\"}"),
       "duplicate key `type` at line 9 column 45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_outcome(mini_app_metadata_from_slice(c.input)), c.expected);
  }
}

// A folder that is not a string names the path kind in its message.
TEST(MiniAppMetadataForms, FolderOfAnotherTypeNamesThePathKind) {
  EXPECT_EQ(read_outcome(mini_app_metadata_from_slice(manifest_with("storage_dir", "  \"storage_dir\": 5"))),
            "invalid type: integer `5`, expected path string at line 8 column 18");
}

// Reading the sample and writing it again must give the same text, so loading and saving an
// unchanged manifest leaves it as it was.
TEST(MiniAppMetadataForms, ManifestRoundTripsAndKeepsANullSchema) {
  auto meta = mini_app_metadata_from_slice(kSampleManifest);
  ASSERT_TRUE(meta) << meta.error().message();
  EXPECT_EQ(meta->storage_dir, std::filesystem::path("/data/project_apps/m1"));
  EXPECT_EQ(meta->lifespan, LifespanTier::Project);
  auto again = mini_app_metadata_to_json_pretty(*meta);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, kSampleManifest);

  // A null schema must stay null through a read and a write; turning it into {} would change the
  // stored manifest.
  auto with_null = mini_app_metadata_from_slice(manifest_with("state_schema", "  \"state_schema\": null"));
  ASSERT_TRUE(with_null) << with_null.error().message();
  EXPECT_TRUE(with_null->state_schema.is_null());
  auto written = mini_app_metadata_to_json_pretty(*with_null);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_TRUE(written->ends_with(",\n  \"state_schema\": null\n}")) << *written;

  // The object spelling of a tier also works inside a manifest and gives the same enum value as
  // the plain string.
  auto archived = mini_app_metadata_from_slice(manifest_with("lifespan", "  \"lifespan\": {\"Archived\": null}"));
  ASSERT_TRUE(archived) << archived.error().message();
  EXPECT_EQ(archived->lifespan, LifespanTier::Archived);
}

}  // namespace
}  // namespace quorvel::core
