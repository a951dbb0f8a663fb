// A chosen library part turned into the pieces to place: a single part as it
// is, a ready-made group fitted to the tool by the model, and a group placed
// as the library stores it whenever the answer cannot be used.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/changes/library_placement.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/library/library.hpp"

namespace {

using namespace decisions_test;
namespace library = quorvel::library;

// The library id of a ready-made group of five pieces, used where a test needs a part that has to
// be fitted. The traces are also expected to carry it as their "part".
constexpr std::string_view kLedger = "module.invoice_ledger";

// A piece as one comparable line: every field it carries.
std::string line_of(const library::Piece& piece) {
  // An empty field still leaves its separators, so a piece with no "of" reads "none |  | 12x1".
  // Without a span the size is left off, and a piece that also has no "of" ends in "| ". Expected
  // strings must keep those spaces exactly.
  std::string text = piece.kind + ": " + piece.title + " | " + piece.shows + " | " + piece.of;
  if (piece.span) text += " | " + std::to_string(piece.span->at(0)) + "x" + std::to_string(piece.span->at(1));
  return text;
}

// Piece order is kept, so comparing two lists checks the order and the number of pieces as well as
// their fields.
std::vector<std::string> lines_of(const std::vector<library::Piece>& pieces) {
  std::vector<std::string> out;
  for (const library::Piece& piece : pieces) out.push_back(line_of(piece));
  return out;
}

// The ledger's five pieces as the library stores them.
const std::vector<std::string> kStoredLedger{
    "text.heading: Invoice ledger | none |  | 12x1",  "viz.metric: Total spend (AUD) | total |  | 4x1",
    "viz.metric: GST included (1/11) | gst |  | 4x1", "media.dropzone: Drop invoices, PDFs or CSVs | none |  | 4x1",
    "data.grid: All items | none |  | 12x3",
};

// Column names with their types. The prompt is expected to show them as "who (text), date (date),
// fee (money)".
const std::vector<b::ColumnSpec> kHallColumns{{"who", "text"}, {"date", "date"}, {"fee", "money"}};

// Stands for the choice made before placing. Its title, figure and 6x2 size match none of the
// ledger's stored pieces, so a result line shows whether a value came from the choice or from the
// library.
library::Piece chosen_piece(std::string kind) {
  return library::Piece{std::move(kind), "Chosen title", "total", library::Span{6, 2}, "fee"};
}

// Runs one placement to its end. The id goes in twice, as the kind of the chosen piece and as the
// part to look up, so the two cannot disagree in these tests.
std::vector<library::Piece> place(b::ModelAccess& model, std::string_view id, std::string_view words = "the fees") {
  return run(b::place_library_part(chosen_piece(std::string(id)), model, "Bookings for the community hall.",
                                   kHallColumns, words, id));
}

// An id that looks like a group but is not in the library takes the same path as a single part:
// one piece comes back, with no question to the model.
TEST(LibraryPlacement, ASinglePartOrAnUnknownIdIsTheChosenPieceAlone) {
  for (const std::string_view id : {"text.heading", "data.kanban", "module.no_such_group"}) {
    SCOPED_TRACE(id);
    ScriptedModel model;
    // A decoy: if the model were asked after all, this title could show up in the placed piece.
    model.answer("fitted_group", R"({"pieces":[{"keep":true,"title":"Never asked"}]})");
    Trace trace;
    // The choice's own title and figure stand; a preset size is the library's
    // to give, so the chosen piece's is not carried.
    EXPECT_EQ(lines_of(place(model, id)), std::vector<std::string>{std::string(id) + ": Chosen title | total | fee"});
    // With nothing to fit, neither a model call nor a "fit" trace step is expected.
    EXPECT_TRUE(model.asks.empty());
    EXPECT_TRUE(trace.lines().empty());
  }
}

TEST(LibraryPlacement, AGroupIsFittedToTheTool) {
  ScriptedModel model;
  // Ten characters over the limit of 60 that the expected title below shows.
  const std::string long_title(70, 'x');
  // Answers match the stored pieces by position. The first title tests cleaning: the outer spaces,
  // the quotes, the final full stop and the second line all go, leaving "Hall bookings". The third
  // has a title but keep is false, so it is still left out. The fifth is kept with an empty title
  // and falls back to "All items".
  model.answer("fitted_group", R"({"pieces":[{"keep":true,"title":"  \"Hall bookings.\"\nsecond line"},)"
                               R"({"title":")" +
                                   long_title +
                                   R"("},)"
                                   R"({"keep":false,"title":"GST"},{"keep":false,"title":""},)"
                                   R"({"keep":true,"title":""}]})");
  Trace trace;
  // Mixed line breaks, tabs and repeated spaces, then a long tail, so that both the tidying and
  // the cutting of the user's words are seen.
  const std::string words = "an overview of the hall\n\n bookings   and\tthe fees " + std::string(300, 'z');
  const std::vector<library::Piece> placed = place(model, kLedger, words);

  // Left-out pieces close up; the rest keep their order, figure and size; a
  // piece with no usable title keeps its own.
  EXPECT_EQ(lines_of(placed), (std::vector<std::string>{"text.heading: Hall bookings | none |  | 12x1",
                                                        "viz.metric: " + std::string(60, 'x') + " | total |  | 4x1",
                                                        "data.grid: All items | none |  | 12x3"}));

  // The whole group is settled by one question, not one question for each piece.
  ASSERT_EQ(model.asks.size(), 1u);
  const ScriptedModel::Ask& ask = model.asks[0];
  EXPECT_EQ(ask.schema_name, "fitted_group");
  EXPECT_EQ(ask.max_tokens, 400u);
  EXPECT_EQ(ask.system, golden_prompt("fitted_group"));
  // The length is pinned apart from the text, so changing the stored prompt also means changing
  // this number.
  EXPECT_EQ(ask.system.size(), 2542u);
  // minItems and maxItems both equal the number of stored pieces, since an entry is tied to its
  // piece only by position. Both fields are required, which is why left-out entries still carry an
  // empty title.
  EXPECT_EQ(compact(ask.schema),
            R"({"additionalProperties":false,"properties":{"pieces":{"items":{"additionalProperties":false,)"
            R"("properties":{"keep":{"type":"boolean"},"title":{"type":"string"}},"required":["keep","title"],)"
            R"("type":"object"},"maxItems":5,"minItems":5,"type":"array"}},"required":["pieces"],"type":"object"})");
  // Runs of white space become one space before the cut: the tidied opening is 46 characters, and
  // 46 + 194 makes 240. Cutting first would leave fewer than 194 z's, because the raw opening is
  // longer.
  const std::string clipped = "an overview of the hall bookings and the fees " + std::string(194, 'z');
  // Pieces are numbered from 1 in stored order and shown by kind and title only; figure and size
  // are not sent to the model.
  EXPECT_EQ(ask.user,
            "The tool: Bookings for the community hall.\n"
            "Table columns: who (text), date (date), fee (money)\n"
            "The user wants: " +
                clipped +
                "\nPIECES:\n"
                "1. text.heading: Invoice ledger\n"
                "2. viz.metric: Total spend (AUD)\n"
                "3. viz.metric: GST included (1/11)\n"
                "4. media.dropzone: Drop invoices, PDFs or CSVs\n"
                "5. data.grid: All items\n");

  const std::vector<json::Value> fit = trace.step("fit");
  ASSERT_EQ(fit.size(), 1u);
  // The whole record is compared, so an extra field such as "used_as_stored" would fail here. The
  // words are traced in their cut form, and "dropped" is 5 stored less 3 fitted.
  EXPECT_EQ(
      compact(fit[0]),
      compact(json::Value{
          {"step", "fit"},
          {"part", std::string(kLedger)},
          {"words", clipped},
          {"stored",
           {"text.heading: Invoice ledger", "viz.metric: Total spend (AUD)", "viz.metric: GST included (1/11)",
            "media.dropzone: Drop invoices, PDFs or CSVs", "data.grid: All items"}},
          {"fitted", {"text.heading: Hall bookings", "viz.metric: " + std::string(60, 'x'), "data.grid: All items"}},
          {"dropped", 2}}));
}

TEST(LibraryPlacement, KeepingEveryPieceWithoutTitlesDropsNone) {
  ScriptedModel model;
  // An empty title, one of spaces only, and one of just a quote and a full stop all clean down to
  // nothing, so each piece keeps its library title.
  model.answer("fitted_group", R"({"pieces":[{"keep":true,"title":""},{"keep":true,"title":"  "},)"
                               R"({"keep":true,"title":"\"."},{"keep":true,"title":""},{"keep":true,"title":""}]})");
  Trace trace;
  EXPECT_EQ(lines_of(place(model, kLedger)), kStoredLedger);
  const std::vector<json::Value> fit = trace.step("fit");
  ASSERT_EQ(fit.size(), 1u);
  // The result equals the stored group, yet this is a used answer: "dropped" is present with 0 and
  // "used_as_stored" is absent. The trace is what tells it from a fallback.
  EXPECT_EQ(fit[0]["dropped"], 0);
  EXPECT_EQ(fit[0]["fitted"], fit[0]["stored"]);
  EXPECT_FALSE(fit[0].contains("used_as_stored"));
}

TEST(LibraryPlacement, AnUnusableAnswerPlacesTheGroupAsStored) {
  const std::string keep = R"({"keep":true,"title":"Kept"})";
  const std::string drop = R"({"keep":false,"title":""})";
  // Repeats one entry as a JSON array with commas only between entries: a count of 2 gives
  // [entry,entry].
  const auto list = [](const std::string& entry, int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + entry;
    return text + "]";
  };
  const auto entries = [&](const std::string& entry, int count) { return R"({"pieces":)" + list(entry, count) + "}"; };
  // Two reasons are told apart: no answer at all, and an answer that came but cannot be applied.
  // Leaving out all five pieces has the right shape and count, but would place nothing, so it
  // counts as the second.
  const struct {
    const char* name;
    std::string answer;
    std::string_view reason;
  } cases[] = {
      {"refused", "!", "the model gave no answer"},
      {"one entry too few", entries(keep, 4), "the answer did not fit the group"},
      {"one entry too many", entries(keep, 6), "the answer did not fit the group"},
      {"every piece left out", entries(drop, 5), "the answer did not fit the group"},
      {"no pieces", R"({"titles":[]})", "the answer did not fit the group"},
      {"pieces not a list", R"({"pieces":{"keep":true}})", "the answer did not fit the group"},
      {"a bare list", list(keep, 5), "the answer did not fit the group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model and trace for each case keep the counts of asks and steps below at one.
    ScriptedModel model;
    model.answer("fitted_group", c.answer);
    Trace trace;
    EXPECT_EQ(lines_of(place(model, kLedger)), kStoredLedger);
    // An unusable answer is not asked for again; the stored group is used straight away.
    EXPECT_EQ(model.asks.size(), 1u);
    const std::vector<json::Value> fit = trace.step("fit");
    ASSERT_EQ(fit.size(), 1u);
    EXPECT_EQ(fit[0]["used_as_stored"], std::string(c.reason));
    EXPECT_EQ(fit[0]["part"], std::string(kLedger));
    EXPECT_EQ(fit[0]["stored"].size(), 5u);
    // A fallback record has neither "fitted" nor "dropped", so a reader of the trace cannot take
    // it for a fit that kept everything.
    EXPECT_FALSE(fit[0].contains("fitted"));
    EXPECT_FALSE(fit[0].contains("dropped"));
  }

  Trace trace;
  // Having no model at all ends the same way as a refused answer, with the same reason in the
  // trace.
  EXPECT_EQ(lines_of(place(b::no_model(), kLedger)), kStoredLedger);
  ASSERT_EQ(trace.step("fit").size(), 1u);
  EXPECT_EQ(trace.step("fit")[0]["used_as_stored"], "the model gave no answer");
}

// A ready-made tool's page fits its own pieces, named in the trace by the
// name the caller gives; a table without columns leaves the line empty.
TEST(FitReadyMadeGroup, FitsTheGivenPiecesUnderTheGivenName) {
  ScriptedModel model;
  model.answer("fitted_group", R"({"pieces":[{"keep":false,"title":""},{"keep":true,"title":"Walks so far"}]})");
  Trace trace;
  // These pieces come from the caller, not from a library id, and have no preset size, so the
  // fitted line ends without one.
  std::vector<library::Piece> pieces{{"viz.metric", "Total", "total", std::nullopt, "km"},
                                     {"data.grid", "Items", "none", std::nullopt, ""}};
  const std::vector<library::Piece> fitted =
      run(b::fit_ready_made_group(std::move(pieces), model, "Walks I take.", {}, "my walks", "tpl.walks / Walks"));
  EXPECT_EQ(lines_of(fitted), std::vector<std::string>{"data.grid: Walks so far | none | "});
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].user,
            "The tool: Walks I take.\nTable columns: \nThe user wants: my walks\nPIECES:\n"
            "1. viz.metric: Total\n2. data.grid: Items\n");
  ASSERT_EQ(trace.step("fit").size(), 1u);
  EXPECT_EQ(trace.step("fit")[0]["part"], "tpl.walks / Walks");
  EXPECT_EQ(trace.step("fit")[0]["dropped"], 1);
}

// A need of a new tool's page that the choice answers with a ready-made group
// places the group fitted to the need's words.
TEST(LibraryPlacement, ANewToolsNeedPlacesTheFittedGroup) {
  ScriptedModel model;
  model.answer("search_words", R"({"words":["invoice","ledger","bills"]})");
  // The choice's own title "Ledger" appears in none of the placed pieces: once a group is chosen,
  // the titles come from the fit or from the library.
  model.answer("part_choice", R"({"kind":"module.invoice_ledger","of":"rows","shows":"none","title":"Ledger"})");
  model.answer("fitted_group",
               R"({"pieces":[{"keep":false,"title":""},{"keep":true,"title":"Total fees"},)"
               R"({"keep":false,"title":""},{"keep":false,"title":""},{"keep":true,"title":"Bookings"}]})");
  std::atomic<bool> stop{false};
  const b::BuildContext context{model, stop, {}};
  const core::AppBlueprint tool;
  const core::CompilePatchRequest request;
  b::ToolBuildState build{.result = {}, .engine = context, .tool = tool, .request = request, .entries = {}};
  // This text becomes the "The tool:" line of the fitting prompt checked below.
  build.about = "Bookings for the community hall.";
  Trace trace;
  const std::vector<library::Piece> placed =
      run(b::choose_and_place(build, kHallColumns, "an invoice ledger of the hall fees", true));
  ASSERT_EQ(model.asked("part_choice").size(), 1u);
  EXPECT_EQ(lines_of(placed), (std::vector<std::string>{"viz.metric: Total fees | total |  | 4x1",
                                                        "data.grid: Bookings | none |  | 12x3"}));
  // Picked out by schema name, because this model is also asked for the part choice.
  const std::vector<ScriptedModel::Ask> fit = model.asked("fitted_group");
  ASSERT_EQ(fit.size(), 1u);
  // Only the head of the message is checked: the need's own words must arrive as what the user
  // wants, along with the tool's text and columns.
  EXPECT_TRUE(
      fit[0].user.starts_with("The tool: Bookings for the community hall.\n"
                              "Table columns: who (text), date (date), fee (money)\n"
                              "The user wants: an invoice ledger of the hall fees\nPIECES:\n"))
      << fit[0].user;
  ASSERT_EQ(trace.step("fit").size(), 1u);
  EXPECT_EQ(trace.step("fit")[0]["part"], "module.invoice_ledger");
}

// The same fit through a served model, which lets the test look at the request bodies that were
// sent.
TEST(LibraryPlacement, TheFitComesFromTheModelServer) {
  auto served = serve(script_of(json::Value::array(
      {chat_rule("fitted_group",
                 {R"({"pieces":[{"keep":true,"title":"Hall bookings"},{"keep":true,"title":"Total fees"},)"
                  R"({"keep":false,"title":""},{"keep":false,"title":""},{"keep":true,"title":"Bookings"}]})"})})));
  // Must stop the test on failure, since the served object is dereferenced just below.
  ASSERT_TRUE(served);
  Trace trace;
  EXPECT_EQ(
      lines_of(place(*served->access, kLedger)),
      (std::vector<std::string>{"text.heading: Hall bookings | none |  | 12x1",
                                "viz.metric: Total fees | total |  | 4x1", "data.grid: Bookings | none |  | 12x3"}));
  const std::vector<json::Value> bodies = served->chat_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // The schema travels inside the response format, and the five-entry bounds and the 400-token
  // limit must reach the request unchanged.
  const json::Value& schema = bodies[0]["response_format"]["json_schema"];
  EXPECT_EQ(schema["name"], "fitted_group");
  EXPECT_EQ(schema["schema"]["properties"]["pieces"]["minItems"], 5);
  EXPECT_EQ(schema["schema"]["properties"]["pieces"]["maxItems"], 5);
  EXPECT_EQ(bodies[0]["max_tokens"], 400);
  ASSERT_EQ(trace.step("fit").size(), 1u);
  EXPECT_EQ(trace.step("fit")[0]["dropped"], 2);
}

}  // namespace
