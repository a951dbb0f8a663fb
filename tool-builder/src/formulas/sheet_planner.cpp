// Planning a working-out sheet: one model ask for the figures a sheet takes
// in and the answers it gives. Formulas are written afterwards, one answer
// at a time, by the formula writer.

#include <string>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/formulas/working_out_sheets.hpp"
#include "quorvel/builder/phrases/workings_answers.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/sheet_forms.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Goes along with the ask next to the schema, whereas the 900 below is applied to the person's
// words before the ask is made.
constexpr std::uint32_t kPlanTokens = 700;
// Limits the request alone: the lead-in put before it in plan_workings_sheet comes on top. Words
// past the limit are not shown to the model.
constexpr std::size_t kPlanRequestChars = 900;

// The member names spelled out here are a contract with two other places: plan_schema requires
// title, given, results and kept, and plan_workings_sheet reads title and kept by name. Rename one
// in all three together. The examples carry rules as well: a number the person wrote becomes a
// string value ("1.44", "10"), a number they left out stays an empty string, and warn_limit
// repeats the exact name of a given figure ("Tank holds"). An example that broke a rule would
// teach the model to break it.
constexpr std::string_view kWorkingsPlanPrompt =
    "A person describes a WORKING-OUT SHEET they want in Quorvel, a desktop app: they type in a few figures and are "
    "given answers worked out from them, there and then, like a calculator made for one job. List what goes in and "
    "what comes out. Reply with JSON only.\n"
    "\n"
    "- \"title\": two to four words for the sheet.\n"
    "- \"results\": every answer the person asks to be given or told, each with a short plain name, and each one "
    "separately: \"the loaves, the kilos of onions and the bottles of sauce\" is three results. List them in the "
    "order they can be worked out, one that another needs first. What the person asks to be told is a result even "
    "when it is a size (\"how high each step is\", \"the gap between the shelves\"). A size asked for is one result "
    "for each figure it is made of: \"the size of the glass\" is \"Glass width\" and \"Glass height\".\n"
    "- \"given\": every figure the person types in, each with a short plain name. A size is split into the figures "
    "it is made of: a room is its length and its width, a picture is its width and its height. Every rate, price, "
    "allowance or limit the sums need is a given figure too, so the person can change it. One the words give has "
    "that number as its \"value\" (\"a litre covers 12 square metres\" gives \"Square metres per litre\" with value "
    "\"12\"; \"$3.50 each\" gives \"Price each\" with value \"3.50\"). One the sums need and the words do not give "
    "has an empty value for the person to fill in (\"Sausages per loaf\", \"Highest step allowed\", \"Price per "
    "bottle\"). Never make up a value. Each result must be workable from the given figures: when it is not, a given "
    "figure is missing and is to be added.\n"
    "- \"unit\": what the figure is measured in: \"mm\", \"m\", \"m\u00b2\", \"L\", \"kg\", \"$\", \"%\", \"km\", "
    "\"min\", or empty for a plain count.\n"
    "- A result has \"warn_when\" \"over\" or \"under\" and \"warn_limit\" the name of a given figure when the person "
    "asks to be warned or told when it passes a limit; otherwise \"warn_when\" is \"never\" and \"warn_limit\" is "
    "empty.\n"
    "- \"kept\" is true when the person does this again and again and wants each one kept (every quote, each job, "
    "each batch); otherwise false.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The person wrote: I pour slabs. I want to type in the length, width and depth and get the cubic metres of "
    "concrete, and the cost at the price per cubic metre I set.\n"
    "{\"title\":\"Concrete for a slab\",\"given\":[{\"name\":\"Length\",\"unit\":\"m\",\"value\":\"\"},{\"name\":"
    "\"Width\",\"unit\":\"m\",\"value\":\"\"},{\"name\":\"Depth\",\"unit\":\"mm\",\"value\":\"\"},{\"name\":\"Price "
    "per cubic metre\",\"unit\":\"$\",\"value\":\"\"}],\"results\":[{\"name\":\"Concrete needed\",\"unit\":"
    "\"m\u00b3\",\"warn_when\":\"never\",\"warn_limit\":\"\"},{\"name\":\"Cost\",\"unit\":\"$\",\"warn_when\":"
    "\"never\",\"warn_limit\":\"\"}],\"kept\":false}\n"
    "\n"
    "The person wrote: For every tiling job I put in the size of the floor and get how many boxes of tiles to order, "
    "with 10 percent extra for breakages, when a box covers 1.44 square metres. Keep each job so I can look back.\n"
    "{\"title\":\"Tiles to order\",\"given\":[{\"name\":\"Floor length\",\"unit\":\"m\",\"value\":\"\"},{\"name\":"
    "\"Floor width\",\"unit\":\"m\",\"value\":\"\"},{\"name\":\"Square metres per box\",\"unit\":\"m\u00b2\","
    "\"value\":\"1.44\"},{\"name\":\"Extra for breakages\",\"unit\":\"%\",\"value\":\"10\"}],\"results\":[{\"name\":"
    "\"Floor area\",\"unit\":\"m\u00b2\",\"warn_when\":\"never\",\"warn_limit\":\"\"},{\"name\":\"Boxes to order\","
    "\"unit\":\"\",\"warn_when\":\"never\",\"warn_limit\":\"\"}],\"kept\":true}\n"
    "\n"
    "The person wrote: Before a trip I enter the kilometres, what the car uses per 100 km and the price of petrol, "
    "and it tells me the litres and what it will cost each of us. Warn me if the litres are more than the tank "
    "holds.\n"
    "{\"title\":\"Fuel for a trip\",\"given\":[{\"name\":\"Distance\",\"unit\":\"km\",\"value\":\"\"},{\"name\":"
    "\"Litres per 100 km\",\"unit\":\"L\",\"value\":\"\"},{\"name\":\"Price per litre\",\"unit\":\"$\",\"value\":"
    "\"\"},{\"name\":\"People sharing\",\"unit\":\"\",\"value\":\"\"},{\"name\":\"Tank holds\",\"unit\":\"L\","
    "\"value\":\"\"}],\"results\":[{\"name\":\"Litres needed\",\"unit\":\"L\",\"warn_when\":\"over\",\"warn_limit\":"
    "\"Tank holds\"},{\"name\":\"Fuel cost\",\"unit\":\"$\",\"warn_when\":\"never\",\"warn_limit\":\"\"},{\"name\":"
    "\"Cost each\",\"unit\":\"$\",\"warn_when\":\"never\",\"warn_limit\":\"\"}],\"kept\":false}\n"
    "\n"
    "The person wrote: I build bookcases. I type in the height inside the case and it tells me how many shelves fit "
    "and the gap between them, all even, and what the shelves cost.\n"
    "{\"title\":\"Shelves in a bookcase\",\"given\":[{\"name\":\"Height inside\",\"unit\":\"mm\",\"value\":\"\"},"
    "{\"name\":\"Smallest gap allowed\",\"unit\":\"mm\",\"value\":\"\"},{\"name\":\"Shelf thickness\",\"unit\":"
    "\"mm\",\"value\":\"\"},{\"name\":\"Price per shelf\",\"unit\":\"$\",\"value\":\"\"}],\"results\":[{\"name\":"
    "\"Number of shelves\",\"unit\":\"\",\"warn_when\":\"never\",\"warn_limit\":\"\"},{\"name\":\"Gap between "
    "shelves\",\"unit\":\"mm\",\"warn_when\":\"never\",\"warn_limit\":\"\"},{\"name\":\"Cost of shelves\",\"unit\":"
    "\"$\",\"warn_when\":\"never\",\"warn_limit\":\"\"}],\"kept\":false}\n"
    "\n"
    "The person wrote: For the school barbecue I put in how many burgers we expect to sell and get the packs of buns "
    "and the kilos of mince to buy, what that costs, and what we make at $5 a burger.\n"
    "{\"title\":\"Barbecue shopping\",\"given\":[{\"name\":\"Burgers expected\",\"unit\":\"\",\"value\":\"\"},"
    "{\"name\":\"Buns per pack\",\"unit\":\"\",\"value\":\"\"},{\"name\":\"Price per pack of buns\",\"unit\":\"$\","
    "\"value\":\"\"},{\"name\":\"Mince per burger\",\"unit\":\"kg\",\"value\":\"\"},{\"name\":\"Price per kilo of "
    "mince\",\"unit\":\"$\",\"value\":\"\"},{\"name\":\"Price per burger\",\"unit\":\"$\",\"value\":\"5\"}],"
    "\"results\":[{\"name\":\"Packs of buns\",\"unit\":\"\",\"warn_when\":\"never\",\"warn_limit\":\"\"},{\"name\":"
    "\"Kilos of mince\",\"unit\":\"kg\",\"warn_when\":\"never\",\"warn_limit\":\"\"},{\"name\":\"Total cost\","
    "\"unit\":\"$\",\"warn_when\":\"never\",\"warn_limit\":\"\"},{\"name\":\"Takings\",\"unit\":\"$\",\"warn_when\":"
    "\"never\",\"warn_limit\":\"\"},{\"name\":\"Profit\",\"unit\":\"$\",\"warn_when\":\"never\",\"warn_limit\":"
    "\"\"}],\"kept\":false}";

// Required lists all four members and additionalProperties is false, so a matching reply has
// exactly these four. Lists have an upper bound (12 given figures, 10 results) but no lower one: a
// reply with an empty list still fits the schema, which is why plan_workings_sheet tests for empty
// lists itself.
json::Value plan_schema() {
  // The order of the pair matters: the item shape for given figures comes first, the one for
  // results second. Swapped names would put each shape on the wrong array.
  const auto [given, result] = workings_schema(false);
  return json::Value{
      {"type", "object"},
      {"properties",
       {{"title", {{"type", "string"}, {"maxLength", 40}}},
        {"given", {{"type", "array"}, {"maxItems", 12}, {"items", given}}},
        {"results", {{"type", "array"}, {"maxItems", 10}, {"items", result}}},
        {"kept", {{"type", "boolean"}}}}},
      {"required", json::Value::array({"title", "given", "results", "kept"})},
      {"additionalProperties", false}};
}

}  // namespace

// Lets code outside this file reach the prompt, which sits in the unnamed namespace. The view
// points at a string literal, so it stays valid for the whole run.
std::string_view workings_plan_prompt() {
  return kWorkingsPlanPrompt;
}

// Gives nullopt when the model has no answer or when the plan lacks given figures or results; a
// poor title or a missing kept does not fail it. The coroutine holds only a reference to the
// engine and a view of the request, and it reads the request again after the wait, so the caller
// must keep both alive until it finishes.
boost::asio::awaitable<std::optional<WorkingsSheet>> plan_workings_sheet(ModelAccess& engine,
                                                                         std::string_view request) {
  // Schema and text are named locals so that they live in the coroutine's frame until the answer
  // is back. Temporaries made inside the call would be gone before the ask begins to run.
  const json::Value schema = plan_schema();
  // The lead-in is worded just as in the prompt's examples, so the real request reads as the next
  // one in the series. Change both together.
  const std::string user_text = "The person wrote: " + clip_chars(request, kPlanRequestChars);
  auto task = engine.ask_model_json(kWorkingsPlanPrompt, user_text, "working_out_sheet", schema, kPlanTokens);
  // The ask runs only from here, as an awaitable does nothing until awaited. It can be moved but
  // not copied, hence the std::move.
  auto answer = co_await std::move(task);
  // Leaves before the trace, so an ask without an answer records no plan_workings step.
  if (!answer) co_return std::nullopt;

  WorkingsSheet sheet;
  // Takes the whole request, not the clipped text the model saw. For a request of 1,000 characters
  // the model reads the first part, while this call is handed all of it.
  parse_workings_plan(*answer, sheet.given, sheet.results, request, true);
  json::Value result_names = json::Value::array();
  // Only the names of the results go into the trace, in the order the sheet holds them, while the
  // given figures are traced as full items.
  for (const ResultFigure& result : sheet.results) result_names.push_back(result.name);
  // Traced just as the model sent it; the type is tested further down, when the sheet takes it up.
  const json::Value& kept = json_member(*answer, "kept");
  // Comes before the test for empty lists, so that a plan about to be turned down still shows in
  // the trace what was read from it.
  trace_build_step("plan_workings", json::Value{{"given", workings_items_json(sheet.given)},
                                                {"results", std::move(result_names)},
                                                {"kept", kept}});
  // One empty list is enough to refuse: three results with no given figures leave nothing to type
  // in, and given figures without a result leave nothing to work out.
  if (sheet.given.empty() || sheet.results.empty()) co_return std::nullopt;
  const json::Value& title = json_member(*answer, "title");
  // A title that is not a string is handled as empty text, so get_ref is never called on another
  // type and the sheet is still returned.
  sheet.title = library::clean_first_line(title.is_string() ? title.get_ref<const std::string&>() : std::string());
  // The type test must stay on the left: it keeps get<bool> from running on anything but a
  // boolean. A reply with the string "true" therefore gives a sheet that is not kept.
  sheet.kept = kept.is_boolean() && kept.get<bool>();
  co_return sheet;
}

}  // namespace quorvel::builder
