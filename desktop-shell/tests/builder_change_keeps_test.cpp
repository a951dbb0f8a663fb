// What a change of a tool keeps of what the person made of it, through the
// command compile_app_blueprint_patch, with the stand-in model server or with
// no model: a column worked out from one that is taken out keeps its figures
// and says so; the figures and sums typed into a working-out sheet stay when
// one answer changes; a sum typed over a table's worked-out column no longer
// wins over a recipe the change rewrote, nor does a number typed into the old
// recipe replace another number of the new one; an order picked by pressing
// a heading, or a value picked in a chooser, gives way to what a change sets.

#include <string>
#include <vector>

#include "builder_new_tools_fixture.hpp"

namespace shell_test {
namespace {

using namespace new_tools;

json::Value grid(std::string id, std::string list, std::string title, std::string_view props) {
  return json::Value{{"id", std::move(id)},
                     {"widget_type", "data.grid"},
                     {"title", std::move(title)},
                     {"binding_key", std::move(list)},
                     {"grid", {{"col", 1}, {"row", 1}, {"col_span", 12}, {"row_span", 4}}},
                     {"props", j(props)}};
}

json::Value sheet_part(std::string id, std::string_view props) {
  return json::Value{{"id", std::move(id)},
                     {"widget_type", "action.workings"},
                     {"title", "Paving"},
                     {"binding_key", ""},
                     {"grid", {{"col", 1}, {"row", 1}, {"col_span", 6}, {"row_span", 3}}},
                     {"props", j(props)}};
}

bool holds(const json::Value& notes, std::string_view note) {
  for (const json::Value& n : notes)
    if (n == note) return true;
  return false;
}

class ChangeKeeps : public NewToolBuild {
 protected:
  // A tool of these parts and this data, saved as the page saves them.
  std::string tool_with(json::Value widgets, std::string_view data) {
    const std::string id = new_tool();
    const json::Value blueprint{{"app_id", id},
                                {"title", "Jobs"},
                                {"description", "Jobs and what they cost"},
                                {"updated_at", "2020-01-01T00:00:00+00:00"},
                                {"icon", {{"glyph", "briefcase"}, {"color", ""}, {"image", ""}}},
                                {"widgets", std::move(widgets)}};
    auto saved = call("save_app_blueprint", json::Value{{"appId", id}, {"blueprint", blueprint}}.dump());
    EXPECT_TRUE(saved.has_value()) << quorvel::core::shown_text(saved.error());
    auto kept = call("save_mini_app_data", json::Value{{"appId", id}, {"data", j(data)}}.dump());
    EXPECT_TRUE(kept.has_value()) << quorvel::core::shown_text(kept.error());
    return id;
  }

  json::Value data_of(const std::string& id) {
    json::Value data = j(call("load_mini_app_data", json::Value{{"appId", id}}.dump())->json_text());
    data.erase("__revision");
    return data;
  }

  json::Value part_of(const std::string& id, std::string_view part) {
    const json::Value blueprint = j(call("load_app_blueprint", json::Value{{"appId", id}}.dump())->json_text());
    for (const json::Value& w : blueprint["widgets"])
      if (w["id"] == part) return w;
    ADD_FAILURE() << "no part " << part;
    return {};
  }

  // The change's notes; the change must be answered.
  json::Value notes_of(const std::string& id, std::string_view prompt,
                       json::Value scope = json::Value{{"kind", "global"}}) {
    auto changed = build(id, prompt, json::Value::array(), std::move(scope));
    EXPECT_TRUE(changed.has_value()) << quorvel::core::shown_text(changed.error());
    return changed ? j(changed->json_text())["file_notes"] : json::Value::array();
  }
};

// ---- a column taken out -------------------------------------------------------------

json::Value figure(std::string id, std::string kind, std::string title, std::string key, std::string formula,
                   std::string_view props = "{}") {
  json::Value part{{"id", std::move(id)},
                   {"widget_type", std::move(kind)},
                   {"title", std::move(title)},
                   {"binding_key", std::move(key)},
                   {"grid", {{"col", 1}, {"row", 6}, {"col_span", 4}, {"row_span", 2}}},
                   {"props", j(props)}};
  if (!formula.empty()) part["formula"] = std::move(formula);
  return part;
}

// A column worked out from the one taken out is no longer worked out: it
// stays, keeps the figures it holds as figures of its kind, and the notes say
// so; the same for a column that reads it in a later step of its sum, and
// for another list's column that takes a figure from it. A column the person
// works out with a sum of their own that does not read the column taken out
// goes on being worked out. A big number or a chart that works out from it
// is left as it is, and the notes say that rows added from now on give it
// nothing; one that reads another column is not named.
TEST_F(ChangeKeeps, AColumnWorkedOutFromOneTakenOutKeepsItsFiguresAndSaysSo) {
  start(script_of(
      says("tool_changes", R"({"changes":[{"change":"remove_column","part":"none","list":"jobs","words":"price"}]})")));
  const std::string id = tool_with(
      json::Value::array(
          {grid("w_grid_1", "jobs", "Jobs",
                R"({"columns":["job","client","price","tax","hours","total","pay","net"],)"
                R"("number_columns":["price","tax","hours"],"money_columns":["price","tax"],)"
                R"("worked_out":[{"key":"total","op":"add","of":["price","tax"]},)"
                R"({"key":"pay","op":"multiply","of":["hours",30],"steps":[{"do":"add","by":"price"}]},)"
                R"({"key":"net","op":"subtract","of":["price","tax"]}]})"),
           grid("w_grid_2", "clients", "Clients",
                R"({"columns":["name","spent","jobs_done"],"worked_out":[)"
                R"({"key":"spent","op":"from_list","list":"jobs","by":"client","name":"name","take":"sum",)"
                R"("column":"price"},)"
                R"({"key":"jobs_done","op":"from_list","list":"jobs","by":"client","name":"name","take":"count"}]})"),
           figure("w_metric_3", "viz.metric", "Total price", "total_price", "SUM(jobs.price)"),
           figure("w_metric_4", "viz.metric", "Total tax", "total_tax", "SUM(jobs.tax)"),
           figure("w_bar_5", "viz.bar", "Price by job", "jobs", "", R"({"fields":{"group":"job","value":"price"}})")}),
      R"({"jobs":[{"id":"r1","job":"Fence","client":"Ann","price":100,"tax":10,"hours":2,"total":110,"pay":160,)"
      R"("net":90}],"clients":[{"id":"c1","name":"Ann","spent":100,"jobs_done":1}],)"
      R"("__sums_w_grid_1":{"net":{"op":"multiply","of":["tax",9]}},"__sort_w_grid_1":"price",)"
      R"("__sort_asc_w_grid_1":false})");

  const json::Value notes = notes_of(id, "take the price column out");
  const std::string filled_in =
      "\u201d was worked out from \u201cprice\u201d, which was taken out of \u201cJobs\u201d: "
      "it keeps the figures it has, and from now on you fill it in.";
  const std::string still =
      "\u201d still works out from \u201cprice\u201d, which was taken out of \u201cJobs\u201d: "
      "rows added from now on have none.";
  EXPECT_EQ(notes, json::Value::array({"\u201ctotal" + filled_in, "\u201cpay" + filled_in, "\u201cspent" + filled_in,
                                       "\u201cTotal price" + still, "\u201cPrice by job" + still}));

  const json::Value props = part_of(id, "w_grid_1")["props"];
  EXPECT_EQ(props["columns"], j(R"(["job","client","tax","hours","total","pay","net"])"));
  EXPECT_EQ(props["worked_out"], json::Value::array());
  EXPECT_EQ(props["number_columns"], j(R"(["tax","hours","total","pay"])"));
  EXPECT_EQ(props["money_columns"], j(R"(["tax","total"])"));
  const json::Value clients = part_of(id, "w_grid_2")["props"];
  EXPECT_EQ(clients["worked_out"], j(R"([{"by":"client","key":"jobs_done","list":"jobs","name":"name",)"
                                     R"("op":"from_list","take":"count"}])"));
  EXPECT_EQ(clients["number_columns"], j(R"(["spent"])"));
  EXPECT_EQ(part_of(id, "w_metric_3")["formula"], "SUM(jobs.price)");
  EXPECT_EQ(part_of(id, "w_bar_5")["props"], j(R"({"fields":{"group":"job","value":"price"}})"));
  const json::Value data = data_of(id);
  EXPECT_EQ(data["jobs"][0]["total"], 110);
  EXPECT_EQ(data["jobs"][0]["pay"], 160);
  EXPECT_EQ(data["clients"][0]["spent"], 100);
  EXPECT_EQ(data["__sums_w_grid_1"], j(R"({"net":{"op":"multiply","of":["tax",9]}})"));
  // The rows were ordered by the column taken out by pressing its heading.
  EXPECT_FALSE(data.contains("__sort_w_grid_1")) << data.dump();
  EXPECT_FALSE(data.contains("__sort_asc_w_grid_1")) << data.dump();
}

// An order picked by pressing a heading gives way to the order a change
// asks for: it stood over it, so the rows did not move.
TEST_F(ChangeKeeps, AnOrderPickedGivesWayToTheOrderAChangeAsksFor) {
  start(script_of(rules_of(
      {says(
           "tool_changes",
           R"({"changes":[{"change":"change_part","part":"w_grid_1","list":"none","words":"sort by hours, most first"}]})"),
       says("table_change", R"({"kind":"order","column":"hours","order":"descending"})")})));
  const std::string id = tool_with(
      json::Value::array({grid("w_grid_1", "jobs", "Jobs",
                               R"({"columns":["job","hours"],"number_columns":["hours"],)"
                               R"("sort":{"column":"job","order":"asc"}})")}),
      R"({"jobs":[{"id":"r1","job":"Fence","hours":2}],"__sort_w_grid_1":"job","__sort_asc_w_grid_1":false})");
  notes_of(id, "sort the jobs by hours, most first");
  EXPECT_EQ(part_of(id, "w_grid_1")["props"]["sort"], j(R"({"column":"hours","order":"desc"})"));
  const json::Value data = data_of(id);
  EXPECT_FALSE(data.contains("__sort_w_grid_1")) << data.dump();
  EXPECT_FALSE(data.contains("__sort_asc_w_grid_1")) << data.dump();
  EXPECT_EQ(data["jobs"].size(), 1U);
}

// A value picked in a table's chooser gives way when a change chooses the
// rows by another column: kept, it was read in the new column, so no row
// showed while the chooser said every client.
TEST_F(ChangeKeeps, AChosenValueGivesWayToAChooserByAnotherColumn) {
  start(script_of(rules_of(
      {says(
           "tool_changes",
           R"({"changes":[{"change":"change_part","part":"w_grid_1","list":"none","words":"choose them by client"}]})"),
       says("table_change", R"({"kind":"choose","column":"client","order":"none"})")})));
  const std::string id =
      tool_with(json::Value::array(
                    {grid("w_grid_1", "jobs", "Jobs", R"({"columns":["job","client","hours"],"choose_by":"job"})")}),
                R"({"jobs":[{"id":"r1","job":"Fence","client":"Ann","hours":2}],"__chosen_w_grid_1":"Fence"})");
  notes_of(id, "let me choose the jobs by client");
  EXPECT_EQ(part_of(id, "w_grid_1")["props"]["choose_by"], "client");
  const json::Value data = data_of(id);
  EXPECT_FALSE(data.contains("__chosen_w_grid_1")) << data.dump();
  EXPECT_EQ(data["jobs"].size(), 1U);
}

// ---- a working-out sheet ------------------------------------------------------------

constexpr std::string_view kPaving =
    R"({"given":[{"key":"length","name":"Length","unit":"m"},{"key":"width","name":"Width","unit":"m"},)"
    R"({"key":"price_per_square_metre","name":"Price per square metre","unit":"$","value":20}],)"
    R"("results":[{"key":"area","name":"Area","sum":"=length*width","unit":"m²"},)"
    R"({"key":"cost","name":"Cost","sum":"=area*price_per_square_metre","unit":"$"}]})";

// What the person typed: two figures and the price, and a sum of their own
// for each answer.
constexpr std::string_view kTyped =
    R"({"given__w":{"length":4,"width":3,"price_per_square_metre":22},)"
    R"("sums__w":{"area":"=length*width*0.9","cost":"=area*price_per_square_metre+30"}})";

// One figure given a new starting value puts back the box of that figure
// alone; one answer worked out anew sets aside the person's sum for that
// answer alone, and says so. Everything else they typed stays.
TEST_F(ChangeKeeps, ASheetKeepsWhatWasTypedForTheFiguresAndAnswersAChangeLeaves) {
  start(script_of(
      rules_of({says("working_out_change",
                     R"({"about":"sheet","given":[{"name":"Price per square metre","unit":"$","value":"25"}],)"
                     R"("results":[],"remove":[]})",
                     "costs 25 now"),
                says("working_out_change",
                     R"({"about":"sheet","given":[],"results":[{"name":"Cost","unit":"$","sum_changes":true,)"
                     R"("warn_when":"never","warn_limit":""}],"remove":[]})",
                     "10 percent"),
                says("sheet_formula_change", R"({"sum":"=area*price_per_square_metre*1.1"})")})));
  const struct {
    const char* request;
    const char* given;  // given__w after the change
    const char* sums;   // sums__w after it
    const char* aside;  // sums_aside__w after it ("" for none)
    const char* note;
  } cases[] = {
      {"A square metre costs 25 now.", R"({"length":4,"width":3})",
       R"({"area":"=length*width*0.9","cost":"=area*price_per_square_metre+30"})", "",
       "\u201cPrice per square metre\u201d now starts at 25."},
      {"Add 10 percent to the cost.", R"({"length":4,"width":3,"price_per_square_metre":22})",
       R"({"area":"=length*width*0.9"})",
       R"({"cost":{"over":"=area*price_per_square_metre","sum":"=area*price_per_square_metre+30"}})",
       "Your own sum for \u201cCost\u201d (area * price per square metre + 30) is kept aside: it is now worked out as "
       "area * price per square metre * 1.1. To use yours again, press Change beside \u201cCost\u201d and type it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string id = tool_with(json::Value::array({sheet_part("w", kPaving)}), kTyped);
    const json::Value notes = notes_of(id, c.request);
    EXPECT_TRUE(holds(notes, c.note)) << notes.dump();
    const json::Value data = data_of(id);
    EXPECT_EQ(data["given__w"], j(c.given));
    EXPECT_EQ(data["sums__w"], j(c.sums));
    EXPECT_EQ(data.value("sums_aside__w", json::Value()), *c.aside ? j(c.aside) : json::Value()) << data.dump();
  }
}

// ---- a sum typed over a table's worked-out column ---------------------------------

constexpr std::string_view kPay =
    R"({"columns":["job","hours","rate","pay","cost_per_hour"],"number_columns":["hours","rate"],)"
    R"("worked_out":[{"key":"pay","op":"multiply","of":["hours",25]},)"
    R"({"key":"cost_per_hour","op":"divide","of":["pay","hours"]}]})";

// A change that rewrites a worked-out column's recipe is what the page
// works the column out by: the person's own sum for it, and a number they
// typed into its old recipe, are kept aside (never dropped) and said, not
// left to win over the new recipe or to replace another number in it. A
// change that only rounds the column rounds their sum too. What they typed
// for the other columns stays.
TEST_F(ChangeKeeps, ASumTypedOverARecipeTheChangeRewroteGivesWayAndIsKeptAside) {
  const struct {
    const char* what;
    bool model;
    const char* request;
    const char* typed;  // the tool's data besides its rows
    const char* after;  // the same keys after the change
    const char* note;   // what is said of what was kept aside; "" for nothing
  } cases[] = {
      {"a number typed into the old recipe", false, "add a column pay = hours x 1.5",
       R"({"__figures_w_grid_1":{"pay.of.1":30,"cost_per_hour.of.1":2}})",
       R"({"__figures_w_grid_1":{"cost_per_hour.of.1":2},)"
       R"("__sums_aside_w_grid_1":{"pay":{"figures":{"pay.of.1":30},"over":{"key":"pay","of":["hours",25],"op":"multiply"}}}})",
       "The number you typed into the sum of \u201cpay\u201d (30) is kept aside: the change works \u201cpay\u201d out "
       "as "
       "hours x 1.5."},
      {"the person's own sum", false, "add a column pay = hours x rate",
       R"({"__sums_w_grid_1":{"pay":{"op":"multiply","of":["hours",25],"steps":[{"by":1.1,"do":"multiply"}]},)"
       R"("cost_per_hour":{"op":"divide","of":["pay",2]}}})",
       R"({"__sums_w_grid_1":{"cost_per_hour":{"op":"divide","of":["pay",2]}},)"
       R"("__sums_aside_w_grid_1":{"pay":{"over":{"key":"pay","of":["hours",25],"op":"multiply"},)"
       R"("sum":{"op":"multiply","of":["hours",25],"steps":[{"by":1.1,"do":"multiply"}]}}}})",
       "Your own sum for \u201cpay\u201d (hours x 25 x 1.1) is kept aside: the change works \u201cpay\u201d out as "
       "hours "
       "x rate. To use yours again, press Change beside \u201cpay\u201d under \u201cJobs\u201d and type it."},
      {"a rounding", true, "round the pay up",
       R"({"__sums_w_grid_1":{"pay":{"op":"multiply","of":["hours",25],"steps":[{"by":1.1,"do":"multiply"}]}},)"
       R"("__figures_w_grid_1":{"pay.step.0":1.2}})",
       R"({"__sums_w_grid_1":{"pay":{"op":"multiply","of":["hours",25],)"
       R"("steps":[{"by":1.1,"do":"multiply"},{"do":"round_up"}]}},"__figures_w_grid_1":{"pay.step.0":1.2}})",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.model) {
      start(script_of({}));
    } else {
      build_state();
    }
    ASSERT_TRUE(state);
    json::Value data = j(c.typed);
    data["jobs"] = j(R"([{"id":"r1","job":"Fence","hours":2,"rate":30,"pay":60,"cost_per_hour":30}])");
    const std::string id = tool_with(json::Value::array({grid("w_grid_1", "jobs", "Jobs", kPay)}), data.dump());
    const json::Value notes = notes_of(
        id, c.request,
        c.model ? json::Value{{"kind", "global"}} : json::Value{{"kind", "control"}, {"widget_id", "w_grid_1"}});
    // The one note of what was kept aside, and none of the other columns.
    std::vector<std::string> aside;
    for (const json::Value& note : notes)
      if (note.get<std::string>().find("kept aside") != std::string::npos) aside.push_back(note);
    EXPECT_EQ(aside, *c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{}) << notes.dump();
    // The rows and the rules' own figures aside.
    const json::Value stored = data_of(id);
    json::Value after = json::Value::object();
    for (const auto& [key, value] : stored.items())
      if (key.starts_with("__")) after[key] = value;
    EXPECT_EQ(after, j(c.after));
  }
}

}  // namespace
}  // namespace shell_test
