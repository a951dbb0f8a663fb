// "Your tools": a tool's tables and row columns read from its blueprint, a
// row added through the factory under the tool's write lock, and what the
// planner and the model are told about the tools.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <future>

#include "connectors_support.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/connectors/tool_rows.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/factory/factory.hpp"

namespace connectors_test {
namespace {

namespace factory = quorvel::factory;

// A table part bound to the list named by binding. The id is made before binding is moved from;
// two parts with the same binding get the same id, and an empty binding stands for a table without
// a list.
core::WidgetNode grid(std::string binding, json::Value props) {
  core::WidgetNode w;
  w.id = "w-" + binding;
  w.widget_type = "data.grid";
  w.binding_key = std::move(binding);
  w.props = std::move(props);
  return w;
}

TEST(ToolColumns, WhatATablePartSaysOfANewRow) {
  // An unset columns means that the part gives no row columns of its own, not that it has an empty
  // list.
  struct Case {
    std::string props;
    std::optional<std::vector<std::string>> columns;
  };
  // The five columns of an expense row count as nothing of its own, and so does a single name once
  // "id" is left out. Entries that are not text are dropped. In the long case "id" and the photo
  // column "b" go, leaving eleven, and the cut at ten drops "l". Worked-out columns go as well,
  // but in the last case neither formula can be read, so "total" stays.
  const Case cases[] = {
      {R"({"columns":["date","vendor","amount","category","notes"]})", std::nullopt},
      {R"({"columns":["job"]})", std::nullopt},
      {R"({"columns":["id","job"]})", std::nullopt},
      {R"({"columns":"job,cost"})", std::nullopt},
      {"null", std::nullopt},
      {R"({"columns":["job",5,"cost"]})", std::vector<std::string>{"job", "cost"}},
      {R"({"columns":["id","a","b","c","d","e","f","g","h","i","j","k","l"],"photo_columns":["b"]})",
       std::vector<std::string>{"a", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
      {R"({"columns":["item","qty","price","total","snap"],"photo_columns":["snap"],
           "worked_out":[{"key":"total","op":"multiply","of":["qty","price"]}]})",
       std::vector<std::string>{"item", "qty", "price"}},
      {R"({"columns":["item","total"],"worked_out":[{"key":5,"of":["item"]},{"key":"total","of":"item"}]})",
       std::vector<std::string>{"item", "total"}},
  };
  for (const Case& c : cases) {
    const auto got = connectors::grid_row_columns(grid("rows", j(c.props)));
    EXPECT_EQ(got ? std::optional(got->columns) : std::nullopt, c.columns) << c.props;
  }
  // The 3 is dropped for not being a name, "paid" is read though the columns lack it, and the
  // formula's unknown "x" is ignored.
  const auto priced = connectors::grid_row_columns(grid("rows", j(R"({"columns":["item","qty","price"],
      "number_columns":["qty","price",3],"tick_columns":["paid"],
      "worked_out":[{"key":"total","op":"multiply","of":["qty","price"],"x":1}]})")));
  ASSERT_TRUE(priced);
  EXPECT_EQ(priced->number_columns, (std::vector<std::string>{"qty", "price"}));
  EXPECT_EQ(priced->tick_columns, (std::vector<std::string>{"paid"}));
  EXPECT_EQ(priced->worked_out, (std::vector<connectors::RowFormula>{{"total", "multiply", "qty", "price"}}));

  struct Formula {
    std::string entry;
    std::optional<connectors::RowFormula> read;
  };
  // Three names, or one that is not text, turn the operation into "later" even where "add" is
  // written; a single name without an operation means "add", while an empty operation stays empty.
  // Without a key, or with an "of" that is no list, there is no formula.
  const Formula formulas[] = {
      {R"({"key":"t","of":["a","b","c"],"op":"add"})", connectors::RowFormula{"t", "later", "a", "b"}},
      {R"({"key":"t","of":["a",2]})", connectors::RowFormula{"t", "later", "a", ""}},
      {R"({"key":"t","of":["a"]})", connectors::RowFormula{"t", "add", "a", ""}},
      {R"({"key":"t","of":[],"op":""})", connectors::RowFormula{"t", "", "", ""}},
      {R"({"of":["a"]})", std::nullopt},
      {R"({"key":"t","of":{}})", std::nullopt},
  };
  for (const Formula& f : formulas) EXPECT_EQ(connectors::read_row_formula(j(f.entry)), f.read) << f.entry;
}

// Drives the connector against a store in a temporary folder: tool() puts a tool in the store,
// add() runs the step, and data_of() reads back what was kept.
class ToolRows : public ::testing::Test {
 protected:
  TempDir dir;
  core::EventBus bus = core::event_channel(64);
  // Subscribed before the store exists, so no announcement made by a test's own writes comes too
  // early to be received.
  core::EventReceiver events = core::subscribe_events(bus);
  std::shared_ptr<factory::EphemeralFactory> store;
  std::shared_ptr<const connectors::ConnectorService> mutate;

  void SetUp() override {
    auto folders = factory::open_factory_dirs(dir / "cache", dir / "data", 4173, false);
    ASSERT_TRUE(folders.has_value());
    store = std::make_shared<factory::EphemeralFactory>(std::move(*folders), nullptr, bus);
    for (auto& c : connectors::builtin_connectors(store))
      if (c->descriptor().connector_id == "app.mutate_state") mutate = c;
  }

  // A tool with the given data, table parts and pages.
  void tool(const std::string& id, const std::string& title, json::Value data,
            std::vector<core::WidgetNode> widgets = {}, std::vector<core::ToolPage> pages = {}) {
    factory::MiniAppDraft draft;
    draft.title = title;
    draft.html = "<!DOCTYPE html><html><body>page</body></html>";
    draft.data = std::move(data);
    draft.state_schema = json::Value{{"type", "object"}};
    ASSERT_TRUE(store->create_app(id, core::LifespanTier::Project, draft).has_value());
    // The stored blueprint is loaded back and its parts, pages and formulas are overwritten, so a
    // test sees none but those it passed in, whatever create_app put there.
    auto blueprint = store->load_blueprint(id).value();
    blueprint.widgets = std::move(widgets);
    blueprint.pages = std::move(pages);
    blueprint.deterministic_formulas.clear();
    ASSERT_TRUE(core::block_on(store->save_blueprint(id, blueprint)).has_value());
  }
  json::Value data_of(const std::string& id) { return store->load_data(id).value(); }
  core::Result<json::Value> add(const std::string& settings) { return run(*mutate, j(settings)); }
};

TEST_F(ToolRows, TablesOfATool) {
  // Four parts: one without a list, two on the same list, and one whose page does not exist. The
  // first page's title is padded with spaces to be trimmed.
  tool("jobs", "Jobs", json::Value::object(),
       {grid("", j(R"({"columns":["job","hours"]})")), grid("expenses", j(R"({"columns":["job","cost"],"page":"p2"})")),
        grid("expenses", j(R"({"columns":["x","y"]})")), grid("trips", j(R"({"page":"gone"})"))},
       {{"p1", " Overview ", "tab"}, {"p2", "Costs", "tab"}});
  const auto tables = connectors::tool_row_tables(store.get(), "jobs");
  // The part without a list gives no table, and the second one on "expenses" adds none, the first
  // keeping its columns.
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].list, "expenses");
  EXPECT_EQ(tables[0].page, "Costs");
  EXPECT_EQ(tables[0].columns->columns, (std::vector<std::string>{"job", "cost"}));
  EXPECT_EQ(tables[1].list, "trips");
  EXPECT_EQ(tables[1].page, "Overview");  // an unknown page: the first page
  EXPECT_FALSE(tables[1].columns);
  // The first table part decides the row columns even without a list.
  EXPECT_EQ(connectors::tool_row_columns(store.get(), "jobs")->columns, (std::vector<std::string>{"job", "hours"}));
  EXPECT_TRUE(connectors::tool_row_tables(store.get(), "nope").empty());
  EXPECT_FALSE(connectors::tool_row_columns(store.get(), "nope"));
  EXPECT_TRUE(connectors::tool_row_tables(nullptr, "jobs").empty());

  tool("bare", "Bare", json::Value::object(), {grid("rows", j(R"({"columns":["a","b"]})"))});
  EXPECT_EQ(connectors::tool_row_tables(store.get(), "bare")[0].page, "");
}

TEST_F(ToolRows, ExpenseRows) {
  tool("bills", "Bills", j(R"({"expenses":[{"id":"r1"},{"id":"r2"}]})"));
  // Text is trimmed, "$1,234.50" is read as 1234.5, the missing category and date are filled in,
  // and "x", no column of an expense row, is dropped.
  const auto out = add(R"({"app_id":"bills","record":{"vendor":" Acme ","amount":"$1,234.50","notes":"Tiles","x":1}})");
  ASSERT_TRUE(out.has_value()) << core::format_core_error(out.error());
  std::vector<std::string> keys;
  for (const auto& [k, v] : out->items()) keys.push_back(k);
  // Four keys and no "list": that one is added where the row goes to a table with columns of its
  // own.
  EXPECT_EQ(keys, (std::vector<std::string>{"app_id", "appended_record", "mutated", "tool"}));
  EXPECT_EQ((*out)["tool"], "Bills");
  const json::Value row = (*out)["appended_record"];
  EXPECT_EQ(row["vendor"], "Acme");
  EXPECT_EQ(text_of(row["amount"]), "1234.5");
  EXPECT_EQ(row["category"], "General");
  EXPECT_EQ(row["date"], core::written::iso_text(core::local_today()));
  EXPECT_TRUE(row["id"].get<std::string>().starts_with("exp-"));
  EXPECT_EQ(row["id"].get<std::string>().size(), 12u);
  EXPECT_FALSE(row.contains("x"));
  const json::Value data = data_of("bills");
  // New rows go in front, so the kept ones move down by one and "r1" is now at index 1.
  ASSERT_EQ(data["expenses"].size(), 3u);
  EXPECT_TRUE(json::json_equal(data["expenses"][0], row));
  EXPECT_EQ(data["expenses"][1]["id"], "r1");

  // A task's row with no date is of the person's own day, where it is
  // another day than in UTC.
  {
    const quorvel::testing::ZoneOfAnotherDay zone;
    const auto dated = add(R"({"app_id":"bills","record":{"vendor":"Kiosk","amount":3}})");
    ASSERT_TRUE(dated.has_value());
    EXPECT_EQ((*dated)["appended_record"]["date"], zone.day()) << zone.zone();
  }

  struct Amount {
    std::string record;
    std::string amount;
  };
  // A comma can be the decimal mark: "12,50" is 12.5, and in "1.250,50" the dot groups thousands,
  // giving 1250.5. Words without a figure give 0, and a whole number still prints as "12.0"
  // because amounts are kept as floating point. The final record shows that a note alone is enough
  // for a row.
  const Amount amounts[] = {
      {R"({"vendor":"v","amount":"about twelve"})", "0.0"}, {R"({"vendor":"v","amount":12})", "12.0"},
      {R"({"vendor":"v","amount":"12,50"})", "12.5"},       {R"({"vendor":"v","amount":"1.250,50"})", "1250.5"},
      {R"({"vendor":"v","amount":"-$5"})", "-5.0"},         {R"({"notes":"only a note","amount":0})", "0.0"}};
  for (const Amount& a : amounts) {
    const auto r = add(R"({"app_id":"bills","record":)" + a.record + "}");
    ASSERT_TRUE(r.has_value()) << a.record;
    EXPECT_EQ(text_of((*r)["appended_record"]["amount"]), a.amount) << a.record;
  }
  // The third entry names a tool that does not exist yet gets the same message: the record is
  // judged empty before the tool is looked for. With a vendor, as below, the missing tool is what
  // is reported.
  for (std::string_view settings : {R"({"app_id":"bills"})", R"({"app_id":"bills","record":[1]})",
                                    R"({"app_id":"nope","record":{"amount":"n/a"}})"})
    EXPECT_EQ(failure(add(std::string(settings)), "app.mutate_state"),
              "There was nothing to add: no supplier, amount or note was found.")
        << settings;
  EXPECT_EQ(failure(add(R"({"app_id":"nope","record":{"vendor":"v"}})"), "app.mutate_state"),
            "That tool no longer exists (nope).");
}

// A row read from a paper in another currency than its table's keeps that
// currency; one in the table's own money (AUD when it names none) keeps
// none, and a table with a currency column has it filled as the record says.
TEST_F(ToolRows, ARowReadInAnotherCurrencyKeepsIt) {
  // The first table names no currency and counts as AUD, the second names its own in lower case,
  // and the third has a currency column.
  tool("aud", "Plain", j(R"({"expenses":[]})"), {grid("expenses", j(R"({"columns":[]})"))});
  tool("eur", "Euros", j(R"({"expenses":[]})"), {grid("expenses", j(R"({"currency":"eur"})"))});
  tool("own", "Own", j(R"({"jobs":[]})"), {grid("jobs", j(R"({"columns":["job","cost","currency"]})"))});
  struct Case {
    std::string app_id;
    std::string record;   // besides the vendor
    json::Value reading;  // what the earlier step read
    json::Value currency;
  };
  // Read from the paper, EUR stays on a row of the AUD table but is left out where it matches the
  // table's own. A code in the record wins over the reading, trimmed and in capitals: " gbp "
  // gives GBP. "euros" is no code, so the reading's GBP is taken.
  const Case cases[] = {
      {"aud", R"("amount":480)", {{"currency", "EUR"}}, "EUR"},
      {"aud", R"("amount":480)", {{"currency", "AUD"}}, nullptr},
      {"aud", R"("amount":480)", nullptr, nullptr},
      {"aud", R"("amount":480,"currency":" gbp ")", {{"currency", "EUR"}}, "GBP"},
      {"aud", R"("amount":480,"currency":"euros")", {{"currency", "GBP"}}, "GBP"},
      {"eur", R"("amount":480)", {{"currency", "EUR"}}, nullptr},
      {"eur", R"("amount":480)", {{"currency", "AUD"}}, "AUD"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.app_id + " " + c.record + " " + text_of(c.reading));
    // The file's name carries the case's number, so that no two cases appear to come from the same
    // paper.
    const connectors::TaskStepOrigin origin{.task = "Add the bills",
                                            .source_file = "/nowhere/bill-" + std::to_string(i) + ".txt",
                                            .source_reading = c.reading};
    // The reading reaches the connector through the origin, which is why this goes through
    // execute_for_task and not add().
    const auto out = core::block_on(mutate->execute_for_task(
        j(R"({"app_id":")" + c.app_id + R"(","record":{"vendor":"Atelier",)" + c.record + "}}"), origin));
    ASSERT_TRUE(out.has_value()) << core::format_core_error(out.error());
    const json::Value& row = (*out)["appended_record"];
    // A missing key is compared as null, so a row holding an empty currency would fail here.
    EXPECT_EQ(row.contains("currency") ? row["currency"] : json::Value(), c.currency);
  }
  const connectors::TaskStepOrigin read_in_euros{
      .task = "Add the jobs", .source_file = "/nowhere/job.txt", .source_reading = {{"currency", "EUR"}}};
  const auto own = core::block_on(
      mutate->execute_for_task(j(R"({"app_id":"own","record":{"job":"Tiling","cost":480}})"), read_in_euros));
  ASSERT_TRUE(own.has_value()) << core::format_core_error(own.error());
  // A currency column is one of the row's own fields: the record left it out, so it is empty, and
  // the EUR of the reading is not put in it.
  EXPECT_EQ((*own)["appended_record"]["currency"], "");
}

TEST_F(ToolRows, RowsOfATablesOwnColumns) {
  // Formulas run in the order written: "ratio" divides "pay", itself worked out just before. "odd"
  // adds a text and can give no figure, and neither of the two is among the columns.
  tool("jobs", "Jobs", j(R"({"records":[{"id":"old"}]})"),
       {grid("records", j(R"({"columns":["job","hours","rate","paid","paid_on","pay"],"number_columns":["hours","rate"],
                             "tick_columns":["paid"],"worked_out":[{"key":"pay","op":"multiply","of":["hours","rate"]},
                             {"key":"ratio","op":"divide","of":["pay","hours"]},{"key":"odd","op":"add","of":["job","hours"]}]})"))});
  // "nowhere" is no table of this tool, so the row goes to its one table, "records".
  const auto out = add(
      R"({"app_id":"jobs","list":"nowhere","record":{"job":" Tiling ","hours":"about 1,200.50 hours","rate":3,"paid":false}})");
  ASSERT_TRUE(out.has_value()) << core::format_core_error(out.error());
  EXPECT_EQ((*out)["list"], "records");
  const json::Value row = (*out)["appended_record"];
  // Hours are read out of the words as 1200.5, so pay is 1200.5 * 3 = 3601.5 and ratio 3601.5 /
  // 1200.5 = 3.0. The tick is kept as the text "false", and what was not given or cannot be worked
  // out is an empty text. The id is made by the step, so the expected text takes it from the row.
  EXPECT_EQ(text_of(row),
            R"({"hours":1200.5,"id":")" + row["id"].get<std::string>() +
                R"(","job":"Tiling","odd":"","paid":"false","paid_on":"","pay":3601.5,"rate":3.0,"ratio":3.0})");
  EXPECT_EQ(data_of("jobs")["records"].size(), 2u);
  // A figure is read as every way in reads it: "7,5" hours is 7.5, not 75.
  const auto comma = add(R"({"app_id":"jobs","record":{"job":"Paint","hours":"7,5","rate":"$1.250,50"}})");
  ASSERT_TRUE(comma.has_value()) << core::format_core_error(comma.error());
  EXPECT_EQ(text_of((*comma)["appended_record"]["hours"]), "7.5");
  EXPECT_EQ(text_of((*comma)["appended_record"]["rate"]), "1250.5");

  // Results are rounded to two decimals: 3 * 3.333333 = 9.999999 becomes 10.0, and a third of that
  // 3.33.
  const auto thirds = add(R"({"app_id":"jobs","record":{"hours":3,"rate":3.333333}})");
  ASSERT_TRUE(thirds.has_value());
  EXPECT_EQ(text_of((*thirds)["appended_record"]["pay"]), "10.0");
  EXPECT_EQ(text_of((*thirds)["appended_record"]["ratio"]), "3.33");
  const auto zero = add(R"({"app_id":"jobs","record":{"job":"x","hours":0,"rate":2}})");
  EXPECT_EQ(text_of((*zero)["appended_record"]["ratio"]), "\"\"");  // a division by 0

  // Neither a date by itself nor a figure that cannot be read makes a row; otherwise a step that
  // found nothing would add an almost blank one.
  for (std::string_view record : {R"({"paid_on":"2024-01-02","hours":"none"})", "{}"})
    EXPECT_EQ(failure(add(R"({"app_id":"jobs","record":)" + std::string(record) + "}"), "app.mutate_state"),
              "There was nothing to add: every column of the row was empty.");
  EXPECT_TRUE(add(R"({"app_id":"jobs","record":{"paid":false}})").has_value());  // a tick counts

  // A candidate's name is content of the row, and no date.
  tool("hiring", "Hiring", j(R"({"records":[]})"),
       {grid("records", j(R"({"columns":["candidate","interview_date"]})"))});
  const auto hired = add(R"({"app_id":"hiring","record":{"candidate":"Jane Roe"}})");
  ASSERT_TRUE(hired.has_value()) << core::format_core_error(hired.error());
  EXPECT_EQ((*hired)["appended_record"]["candidate"], "Jane Roe");
  EXPECT_EQ(failure(add(R"({"app_id":"hiring","record":{"interview_date":"2024-05-01"}})"), "app.mutate_state"),
            "There was nothing to add: every column of the row was empty.");
}

TEST_F(ToolRows, WhereTheRowGoesAndWhatIsAnnounced) {
  // Data that is no tool's data (a list) gets no row, and stays as it is.
  tool("list", "List", j("[1,2]"));
  EXPECT_EQ(failure(add(R"({"app_id":"list","record":{"vendor":"v"}})"), "app.mutate_state"),
            "The tool's data file (data.json) cannot be read: it holds a list, and a tool's data is one JSON object of "
            "its lists and values. It is left as it is; a save in its place keeps it aside first.");
  EXPECT_EQ(j(quorvel::testing::read_file(store->find_app("list").value().storage_dir / "data.json")), j("[1,2]"));
  tool("acts", "Acts", j(R"({"activities":[],"expenses":"text"})"));
  ASSERT_TRUE(add(R"({"app_id":"acts","record":{"vendor":"v"}})").has_value());
  EXPECT_EQ(data_of("acts")["activities"].size(), 1u);  // the first of the keys that holds a list
  EXPECT_EQ(data_of("acts")["expenses"], "text");
  // A value that is not a list of rows is never put out of the tool for the
  // row: the step says so and the data stays as it is. Nothing there (or
  // null) starts the list.
  tool("sum", "Sum", j(R"({"expenses":1234.5,"budget":5000})"));
  EXPECT_EQ(failure(add(R"({"app_id":"sum","record":{"vendor":"v"}})"), "app.mutate_state"),
            "The tool keeps something other than a list of rows under \"expenses\", so the row was not added there.");
  EXPECT_TRUE(json::json_equal(data_of("sum"), j(R"({"expenses":1234.5,"budget":5000})")));
  tool("trips", "Trips", j(R"({"trips":{"first":"Rome"},"notes":null})"),
       {grid("trips", j(R"({"columns":["place","nights"]})")), grid("notes", j(R"({"columns":["what","when"]})"))});
  EXPECT_EQ(failure(add(R"({"app_id":"trips","list":"trips","record":{"place":"Oslo","nights":"2"}})"),
                    "app.mutate_state"),
            "The tool keeps something other than a list of rows under \"trips\", so the row was not added there.");
  EXPECT_TRUE(json::json_equal(data_of("trips")["trips"], j(R"({"first":"Rome"})")));
  // The step's "list" picks "notes" over "trips", the tool's first table, whose own contents would
  // refuse a row; the null there becomes a list of one.
  ASSERT_TRUE(add(R"({"app_id":"trips","list":"notes","record":{"what":"pack"}})").has_value());
  EXPECT_EQ(data_of("trips")["notes"].size(), 1u);
  // Of these two keys "records" is preferred to "items", and null data gives "expenses".
  EXPECT_EQ(connectors::default_row_list(j(R"({"items":[],"records":[]})")), "records");
  EXPECT_EQ(connectors::default_row_list(j("null")), "expenses");

  bool announced = false;
  // Empties the channel, waiting up to 50 ms for a further event, and so ends once none follows in
  // that time. Other tools of this test are written to as well, hence the check on the id, and the
  // source must be the one that marks the step's own write.
  while (auto next = events.next_event_for(std::chrono::milliseconds(50))) {
    if (auto* e = std::get_if<core::SystemEvent>(&*next)) {
      if (auto* m = std::get_if<core::events::MiniAppStateMutated>(e)) {
        if (m->app_id == "acts") announced = m->source == "pipe-runtime";
      }
    }
  }
  EXPECT_TRUE(announced);

  // A step that is never run adds nothing; without a factory nothing is kept.
  { auto never = mutate->execute(j(R"({"app_id":"acts","record":{"vendor":"never"}})")); }
  EXPECT_EQ(data_of("acts")["activities"].size(), 1u);
  // Taken by position, so it depends on the order in which builtin_connectors returns them.
  // Without a store the step still succeeds and says "mutated": false.
  auto alone = connectors::builtin_connectors(nullptr)[5];
  EXPECT_EQ(text_of(run(*alone, j(R"({"app_id":"x","record":{"vendor":"v"}})")).value()["mutated"]), "false");
}

TEST_F(ToolRows, ATableThatKeepsNoCostsGetsItsRowsInItsOwnListAndColumns) {
  // Tools start with empty lists of the usual names; a reading log keeps
  // its rows under a list of its own.
  const json::Value started = j(R"({"activities":[],"expenses":[],"records":[],"books":[]})");
  tool("declared", "Reading log", started,
       {grid("books", j(R"({"columns":["title","author","pages"],"number_columns":["pages"]})"))});
  // The second tool declares no columns; they have to be taken from the row it holds, where "id"
  // and "__at" are no columns.
  json::Value shown = started;
  shown["books"] = j(R"([{"id":"row-1","title":"Dune","author":"Frank Herbert","pages":412,"finished":true,"__at":1}])");
  tool("shown", "Books read", shown, {grid("books", j(R"({"page":"p1"})"))});

  // Two tools exist, so the goal's words must choose: they name "Books read", the one whose
  // columns come from its row.
  const json::Value schema = connectors::app_mutate_state_goal_schema(store.get(), "Add the book to Books read");
  EXPECT_EQ(text_of(schema["properties"]["record"]["required"]), R"(["author","finished","pages","title"])")
      << text_of(schema);
  EXPECT_EQ(schema["properties"]["record"]["properties"]["finished"]["type"], "boolean");
  EXPECT_EQ(schema["properties"]["record"]["properties"]["pages"]["type"], "number");

  // Declared or seen in a row, the columns must lead to the same list and the same fields.
  for (const char* id : {"declared", "shown"}) {
    SCOPED_TRACE(id);
    const auto out = add(std::string(R"({"app_id":")") + id +
                         R"(","record":{"title":"Emma","author":"Jane Austen","pages":"474 pages","finished":false}})");
    ASSERT_TRUE(out.has_value()) << core::format_core_error(out.error());
    EXPECT_EQ((*out)["list"], "books");
    const json::Value data = data_of(id);
    ASSERT_EQ(data["books"].size(), std::string(id) == "shown" ? 2u : 1u);
    const json::Value& row = data["books"][0];
    EXPECT_EQ(row["title"], "Emma");
    EXPECT_EQ(row["author"], "Jane Austen");
    EXPECT_EQ(text_of(row["pages"]), "474.0");
    EXPECT_FALSE(row.contains("vendor"));
    // The usual lists exist and are empty, yet the table decides, so the row must not land in one
    // of them.
    for (const char* list : {"activities", "expenses", "records"}) EXPECT_TRUE(data[list].empty()) << list;
  }
}

TEST_F(ToolRows, RowsAndThePagesOwnSavesAreNeitherLost) {
  tool("shared", "Shared", j(R"({"expenses":[]})"));
  constexpr int kEach = 10;
  std::vector<std::future<bool>> done;
  for (int i = 0; i < kEach; ++i) {
    // The number is copied, since the loop moves on while the thread runs; the rest may be held by
    // reference because all the futures are waited for below.
    done.push_back(std::async(std::launch::async, [&, i] {
      return add(R"({"app_id":"shared","record":{"vendor":"row )" + std::to_string(i) + R"("}})").has_value();
    }));
    done.push_back(std::async(std::launch::async, [&, i] {
      // A writer that changes the data as the tool's page does, under the
      // same lock.
      auto change = store->change_data(
          "shared",
          [i](core::Result<json::Value> current, factory::IntakeRecord&) -> core::Result<json::Value> {
            json::Value data = std::move(*current);
            // A key of its own for this writer, so a save overwritten by another leaves a gap that
            // the last loop names.
            data["page_" + std::to_string(i)] = true;
            return data;
          },
          "desktop-app");
      return core::block_on(std::move(change)).has_value();
    }));
  }
  for (auto& d : done) EXPECT_TRUE(d.get());
  const json::Value data = data_of("shared");
  // If two writers had read the same data and both saved, a row or a page key would be missing
  // here.
  EXPECT_EQ(data["expenses"].size(), static_cast<std::size_t>(kEach));
  for (int i = 0; i < kEach; ++i) EXPECT_TRUE(data.contains("page_" + std::to_string(i))) << i;
}

TEST_F(ToolRows, NotesAndSchemasForThePlanner) {
  EXPECT_EQ(connectors::app_mutate_state_note(store.get()), "The user has no tools yet, so this cannot be used.");
  EXPECT_EQ(mutate->planner_note(), "The user has no tools yet, so this cannot be used.");
  const json::Value none = connectors::app_mutate_state_schema(store.get());
  EXPECT_FALSE(none["properties"]["app_id"].contains("enum"));
  EXPECT_EQ(none["properties"]["app_id"]["description"], "The id of the tool to add the row to.");

  tool("jobs", "Jobs to jobs", json::Value::object(), {grid("records", j(R"({"columns":["job","paid_on"]})"))});
  // One tool: the step is narrowed to it whatever its words.
  const json::Value one = connectors::app_mutate_state_goal_schema(store.get(), "something else");
  EXPECT_EQ(text_of(one["properties"]["app_id"]["enum"]), R"(["jobs"])");
  EXPECT_EQ(one["properties"]["record"]["properties"]["paid_on"]["description"],
            "The paid on as YYYY-MM-DD, copied from the goal or an earlier result. Leave empty if it is not given.");

  tool("costs", "Renovation costs", json::Value::object(),
       {grid("expenses", j(R"({"columns":["job","cost"],"number_columns":["cost"],"page":"a"})")),
        grid("quotes", j(R"({"page":"b"})"))},
       {{"a", "Expenses", "tab"}, {"b", "Quotes", "tab"}});
  // The note follows the store's own order, which the test does not fix, so the expected text is
  // built in the order of list_apps.
  const auto apps = store->list_apps().value();
  ASSERT_EQ(apps.size(), 2u);
  std::string entries;
  for (const auto& app : apps) {
    // One table is described by its rows; with several, each is named by its page. "quotes"
    // declares no columns and is described by the five of an expense row.
    const std::string entry = app.app_id == "jobs" ? R"("Jobs to jobs" (app_id jobs; its rows hold job, paid on))"
                                                   : R"("Renovation costs" (app_id costs; it has a table on the )"
                                                     R"(Expenses page: job, cost; and one on the Quotes page: vendor, )"
                                                     R"(amount, category, date, notes))";
    entries += (entries.empty() ? "" : "; ") + entry;
  }
  EXPECT_EQ(connectors::app_mutate_state_note(store.get()),
            "The user's tools are: " + entries + ". It cannot post, send or publish anything.");

  // Two tools: the words choose, the step's first line before the goal.
  const json::Value general = connectors::app_mutate_state_goal_schema(store.get(), "add a row");
  EXPECT_EQ(general["properties"]["app_id"]["enum"].size(), 2u);
  EXPECT_EQ(general["properties"]["app_id"]["description"],
            "The id of the tool to add the row to: the one the goal means.");
  // "costs" on the first line decides before "jobs" on the second is considered, and "expense" on
  // the same line picks the table, so the list is narrowed too.
  const json::Value costs =
      connectors::app_mutate_state_goal_schema(store.get(), "log the expense for costs\nfrom jobs");
  EXPECT_EQ(text_of(costs["properties"]["app_id"]["enum"]), R"(["costs"])");
  EXPECT_EQ(costs["description"], "a row for the Expenses page: job, cost");
  EXPECT_EQ(text_of(costs["properties"]["list"]["enum"]), R"(["expenses"])");
  EXPECT_EQ(costs["properties"]["record"]["properties"]["cost"]["type"], "number");
  // "renovation" settles the tool, but no word points to a page, so there is one alternative for
  // each of the two tables and nothing beside them.
  const json::Value either = connectors::app_mutate_state_goal_schema(store.get(), "renovation item");
  ASSERT_TRUE(either.contains("anyOf"));
  EXPECT_EQ(either.size(), 1u);
  EXPECT_EQ(either["anyOf"].size(), 2u);
}

TEST(ToolWords, PluralEndingsAndChoosingByWords) {
  struct Strip {
    std::string_view word, stripped;
  };
  // These are keys for comparing, not words: "notes" loses "es" and leaves "not". "ies" goes from
  // "categories", but the four-letter "lies" and "ties" lose just the "s"; "bus" is left whole,
  // and the result is in lower case.
  const Strip strips[] = {{"categories", "categor"}, {"expenses", "expens"}, {"notes", "not"},
                          {"jobs", "job"},           {"bus", "bus"},         {"Lies", "lie"},
                          {"ties", "tie"},           {"Passes", "pass"}};
  for (const Strip& s : strips) EXPECT_EQ(connectors::strip_plural_ending(s.word), s.stripped) << s.word;

  const std::vector<connectors::ToolName> tools{{"a", "Expenses"}, {"b", "Jobs to jobs"}, {"c", "Go to it"}};
  struct Pick {
    std::string_view text;
    std::optional<std::size_t> tool;
  };
  // A tool is picked when one title alone shares a word after stripping: "job" meets "jobs", while
  // two titles matched give none.
  const Pick picks[] = {
      {"add an expense", std::nullopt},  // expens is not expense
      {"add the expenses", 0},
      {"log a job", 1},
      {"go to it", std::nullopt},  // words of two letters never count
      {"jobs and expenses", std::nullopt},
  };
  for (const Pick& p : picks) EXPECT_EQ(connectors::pick_tool_for_goal(tools, p.text), p.tool) << p.text;

  const std::vector<connectors::ToolTable> tables{
      {"e", "Expenses", std::nullopt}, {"c", "Categories", std::nullopt}, {"n", "", std::nullopt}};
  // Pages are matched more loosely than tools: "expense" does find "Expenses" here, though it
  // found no tool above.
  EXPECT_EQ(connectors::pick_table_for_goal(tables, "an expense"), 0u);
  EXPECT_EQ(connectors::pick_table_for_goal(tables, "the category"), 1u);
  EXPECT_EQ(connectors::pick_table_for_goal(tables, "expense category"), std::nullopt);
  // The first line settles it with "expense"; the two mentions on the second do not count against
  // it.
  EXPECT_EQ(connectors::pick_table_for_goal(tables, "expense\ncategory category"), 0u);

  // "done" stands in two of the lists that follow the columns; the boolean below is the kind that
  // must win.
  connectors::RowColumns both{{"done", "when", "last_updated", "update", "title"}, {"done"}, {}, {"done"}};
  const json::Value record = connectors::row_record_schema(both);
  EXPECT_EQ(record["properties"]["done"]["type"], "boolean");
  EXPECT_EQ(record["properties"]["when"]["description"],
            "The when as YYYY-MM-DD, copied from the goal or an earlier result. Leave empty if it is not given.");
  // A name that speaks of a date is a date; "date" inside a word that names
  // none (an update, a candidate) makes no date of it.
  for (const char* name : {"last_updated"})
    EXPECT_NE(record["properties"][name]["description"].get<std::string>().find("YYYY-MM-DD"), std::string::npos)
        << name;
  EXPECT_EQ(record["properties"]["update"]["description"],
            "The update, copied from the goal or an earlier result. Leave empty if it is not given.");
  struct Named {
    std::string_view name;
    bool date;
  };
  // What counts is a word of the name, set off by an underscore or a capital: "dueDate" holds
  // "date", while "candidate" and "update" hold it merely inside another word. Endings such as
  // "_on" and "_at" speak of a date too, and so do "birthdate", "when" and "due".
  const Named names[] = {{"date", true},          {"due_date", true},     {"dueDate", true},   {"birthdate", true},
                         {"dates_booked", true},  {"paid_on", true},      {"when", true},      {"due", true},
                         {"updated_at", true},    {"candidate", false},   {"candidates", false}, {"update", false},
                         {"validated", false},    {"mandate", false},     {"accommodation", false}, {"role", false}};
  for (const Named& n : names) EXPECT_EQ(connectors::date_like_column(n.name), n.date) << n.name;
  EXPECT_EQ(record["properties"]["title"]["description"],
            "The title, copied from the goal or an earlier result. Leave empty if it is not given.");
  EXPECT_EQ(connectors::describe_table({"n", "", both}), "done, when, last updated, update, title");
}

TEST(ToolWords, TheGeneralSchemaAsWritten) {
  // Object keys print sorted, but "required" keeps the order of an expense row. With no store
  // there is no enum on the id.
  EXPECT_EQ(
      text_of(connectors::app_mutate_state_schema(nullptr)),
      R"({"additionalProperties":false,"properties":{"app_id":{"description":"The id of the tool to add the row )"
      R"(to.","type":"string"},"record":{"additionalProperties":false,"properties":{"amount":{"description":)"
      R"("The total as a plain number, copied from the goal or an earlier result. Use 0 if there is no amount.",)"
      R"("type":"number"},"category":{"description":"One or two words, for example Plumbing. Copy it from an )"
      R"(earlier result if one is given.","type":"string"},"date":{"description":"YYYY-MM-DD, copied from an )"
      R"(earlier result, or today's date.","type":"string"},"notes":{"description":"One short sentence saying )"
      R"(what this is (for an email, its subject).","type":"string"},"vendor":{"description":"The supplier or )"
      R"(person, copied from the goal or an earlier result (for an email, the sender's name).","type":"string"}},)"
      R"("required":["vendor","amount","category","date","notes"],"type":"object"}},"required":["app_id",)"
      R"("record"],"type":"object"})");
}

}  // namespace
}  // namespace connectors_test
