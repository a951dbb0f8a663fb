// Tasks as a person runs them with a capable model: the real engine asks the
// stand-in model server, which plans, checks and fills every step as a good
// model would, over the built-in connectors, a sandboxed home folder and a
// real tool.

#include <map>
#include <thread>
#include <tuple>

#include "quorvel/engine/testing/fake_server.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

// A verdict that finds no fault with the plan. It is JSON text held as a string, and answer_rule
// sends a string as it stands, so the model's answer is exactly this text.
const char* const kReviewPasses =
    R"({"missing":"nothing","missing_what":"","out_of_order_step":"none","wrong_use_step":"none"})";

// The model's answers: the plan, the check's verdict, and each connector's
// settings in turn (the last one repeats).
struct ModelAnswers {
  // The steps as step() builds them. Their depends_on numbers count from 1 in plan order, so {1}
  // means the first step.
  json::Value plan_steps;
  std::string review = kReviewPasses;
  std::vector<std::pair<std::string, std::vector<json::Value>>> settings;
  // How long the model takes over an answer: {connector, its n-th answer from 0} to milliseconds.
  std::map<std::pair<std::string, std::size_t>, int> slow = {};
  // Settings the model gives a connector's step when its request holds a
  // text (what an earlier step read), before those of `settings`.
  std::vector<std::tuple<std::string, std::string, json::Value>> settings_when = {};
};

// JSON text of a value, or an empty string when it cannot be written, so a failure shows up as a
// mismatch in the test and not as an error here.
std::string compact(const json::Value& value) { return json::to_text(value).value_or(""); }

json::Value answer_rule(std::string name, json::Value when, const std::vector<json::Value>& contents,
                        const std::map<std::pair<std::string, std::size_t>, int>& slow = {}) {
  json::Value answers = json::Value::array();
  for (std::size_t i = 0; i < contents.size(); ++i) {
    // A string goes out unchanged; anything else is written as JSON first. Passing a string
    // through compact() would wrap it in quotes and escape it, and kReviewPasses would no longer
    // read as an object.
    json::Value answer{{"content", contents[i].is_string() ? contents[i].get<std::string>() : compact(contents[i])}};
    // The index counts from 0: {"app.mutate_state", 1} set to 400 delays the second row's answer
    // by 400 ms and leaves the first and third alone.
    if (const auto delay = slow.find({name, i}); delay != slow.end()) answer["delay_ms"] = delay->second;
    answers.push_back(std::move(answer));
  }
  return json::Value{{"name", std::move(name)}, {"when", std::move(when)}, {"answers", std::move(answers)}};
}

// The shell fixture with the engine pointed at a scripted model server. A test lays out files with
// invoice(), makes its tool, calls model_answers() and then plan() and run() or ran().
// model_answers() has to come before plan(), since planning already asks the model.
struct CapableModel : ShellFixture {
  std::optional<EnvGuard> home;
  std::optional<engine::testing::FakeLlamaServer> server;

  void SetUp() override {
    ShellFixture::SetUp();
    // The base set-up comes first. This points the home folder into the test's temporary folder,
    // so "Downloads" in a step's settings means the folder invoice() fills, not the real one of
    // whoever runs the tests.
    home.emplace("QUORVEL_HOME_DIR", (dir / "home").string());
  }

  // The stand-in, started afresh, answering as `answers` say.
  void model_answers(const ModelAnswers& answers) {
    // One rule for the plan, one for its review, then one for each connector. The schema a request
    // asks for tells the three kinds apart; the connector's name in the user text tells the tool
    // calls apart.
    json::Value rules = json::Value::array();
    const json::Value plan{{"approach", "As planned."}, {"can_do", true}, {"reason", ""}, {"steps", answers.plan_steps}};
    rules.push_back(answer_rule("plan", {{"schema", "plan_blueprint"}}, {plan}));
    rules.push_back(answer_rule("review", {{"schema", "superintendent_verdict"}}, {answers.review}));
    for (const auto& [connector, list] : answers.settings)
      rules.push_back(answer_rule(connector, {{"schema", "tool_call"}, {"user", "Connector: " + connector + "\n"}},
                                  list, answers.slow));
    // These rules ask for two texts in the same request: the connector's line and a text from what
    // was read before. That lets one connector get different settings for each paper, whatever
    // order the papers come in.
    for (const auto& [connector, holds, settings] : answers.settings_when)
      rules.push_back(answer_rule(
          connector, {{"schema", "tool_call"}, {"user", json::Value::array({"Connector: " + connector + "\n", holds})}},
          {settings}));
    // The old server is ended before the new one starts. A fresh server counts its answers from
    // the first again and has an empty request list, which tests that call this in a loop rely on.
    server.reset();
    auto started = engine::testing::FakeLlamaServer::start(
        QUORVEL_FAKE_LLAMA_SERVER, {.script = compact(json::Value{{"rules", rules}}), .api_key = ""});
    ASSERT_TRUE(started.has_value()) << started.error().text();
    server.emplace(std::move(*started));
    // The port is asked from each new server, so the engine must be told the address again after
    // every restart.
    ASSERT_TRUE(state->engine->set_llama_server_url("http://localhost:" + std::to_string(server->port())));
  }

  // The rules of the stand-in that answered, in order.
  std::vector<std::string> asked() {
    // Rule names since the last model_answers(). Requests that no rule matched carry no name and
    // are left out, so the list can be shorter than the number of requests.
    std::vector<std::string> out;
    for (const auto& request : server->requests())
      if (request.rule) out.push_back(*request.rule);
    return out;
  }

  // Makes the plan without running it. A plan that fails its check is still a successful answer
  // here, with the reason under "status"; the refusal comes when it is run.
  json::Value plan(std::string_view goal) {
    return ok_value("create_program_blueprint", compact(json::Value{{"goal", goal}}));
  }
  // Approves each connector the plan asks for, so a run is not held up by a missing approval and a
  // refusal in a test has another cause.
  json::Value approved_ids(const json::Value& planned) {
    json::Value ids = json::Value::array();
    for (const json::Value& entry : planned["required_manifest"]) ids.push_back(entry["connector_id"]);
    return ids;
  }
  // Gives back the reply as it is, for tests that expect a refusal. ran() is the one for runs that
  // must succeed.
  shell::CommandReply run(const json::Value& planned) {
    return call("approve_and_execute_program",
                compact(json::Value{{"programId", planned["program_id"]}, {"approvedConnectorIds", approved_ids(planned)}}));
  }
  // Like run(), but a refusal fails the test with its shown text and gives a null value.
  json::Value ran(const json::Value& planned) {
    auto reply = run(planned);
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : quorvel::core::shown_text(reply.error()));
    return reply ? j(reply->json_text()) : json::Value();
  }

  // Puts a file into Downloads with a set age. The age decides its place in the scan, which lists
  // newest first: minutes_old 1 comes before 2.
  void invoice(const std::string& name, const std::string& text, int minutes_old) {
    const fs::path file = dir / "home" / "Downloads" / name;
    fs::create_directories(file.parent_path());
    write_file(file, text);
    // Set after the text is written, because writing stamps the file with the present time and
    // would undo the age.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_old));
  }
};

// One plan step as the model words it. The same text serves as intent and summary, and the summary
// comes back in progress notes, as in "Item 2 of 3: Add it to Home renovation."
json::Value step(std::string connector, std::vector<int> depends_on, std::string summary) {
  return json::Value{{"connector_id", std::move(connector)},
                     {"depends_on", std::move(depends_on)},
                     {"raw_intent", summary},
                     {"summary", summary}};
}

// Scan Downloads, go through each file, read it, add it to the tool.
json::Value invoices_plan() {
  // Each step uses the one before it. Step 2 is the loop, so steps 3 and 4 run once for each file
  // found. The places matter: the settings refer to them as $_OUTPUT_2 and $_OUTPUT_3, and the
  // Stop test expects the row to be step 4.
  return json::Value::array({step("fs.scan_directory", {}, "Look in Downloads for invoices."),
                             step("core.loop_items", {1}, "Go through each invoice."),
                             step("doc.extract_invoice", {2}, "Read the invoice."),
                             step("app.mutate_state", {3}, "Add it to Home renovation.")});
}

// Answers for invoices_plan() over the three standard invoices. `notes` goes into each row, so a
// test can change the wording and nothing else.
ModelAnswers invoice_answers(std::string_view notes) {
  const json::Value scan{{"directory", "Downloads"}, {"only_files_with_amounts", true}, {"pattern", "*"}};
  // $_OUTPUT_2.item is the file the loop is at, so this one answer, repeated, serves each invoice.
  const json::Value read{{"currency", "AUD"}, {"source_file", "$_OUTPUT_2.item"}};
  std::vector<json::Value> rows;
  // Newest first, as the folder scan lists them.
  for (const double amount : {1200.0, 450.5, 3745.0}) {
    // The amount is a plain number where the other fields point at step 3. The amounts therefore
    // have to stand in scan order: 1200 for the newest file, then 450.5, then 3745.
    rows.push_back(json::Value{{"app_id", "reno"},
                               {"record",
                                {{"vendor", "$_OUTPUT_3.vendor"},
                                 {"amount", amount},
                                 {"category", "$_OUTPUT_3.category"},
                                 {"date", "$_OUTPUT_3.date"},
                                 {"notes", std::string(notes)}}}});
  }
  // The row settings stay last in this list: the test with many currencies takes them off with
  // pop_back().
  return ModelAnswers{.plan_steps = invoices_plan(),
                      .settings = {{"fs.scan_directory", {scan}},
                                   {"doc.extract_invoice", {read}},
                                   {"app.mutate_state", rows}}};
}

// Runs the same three invoices three times. The first run adds three rows; the later ones must add
// none, which shows that an invoice is known again by something other than the goal or the model's
// note.
TEST_F(CapableModel, InvoicesAddedOnceWhateverTheGoalsWordsOrTheNotesWording) {
  invoice("rapid-flow.txt", "Rapid Flow Plumbing Pty Ltd\nTax invoice\nDate: 2025-03-03\nTotal $1,200.00\n", 1);
  invoice("sparky.txt", "Sparky & Co Electrical\nCall-out and repairs\n2025-03-01\nTotal $450.50\n", 2);
  invoice("tiles.txt", "Tile World\nFloor tiles\n2025-02-27\nAmount due $3,745.00\n", 3);
  make_tool("reno", j(R"({"expenses":[]})"));
  const auto rows = [this] { return ok_value("load_mini_app_data", R"({"appId":"reno"})")["expenses"]; };
  // What became of each row, in run order: "added", or the note that says why not. A trace without
  // a note gives "?", which matches no expected text.
  const auto mutations = [](const json::Value& run) {
    std::vector<std::string> out;
    for (const json::Value& trace : run["traces"]) {
      if (trace["connector_id"] != "app.mutate_state") continue;
      out.push_back(trace["step_output"]["mutated"] == true ? "added" : trace.value("note", "?"));
    }
    return out;
  };

  model_answers(invoice_answers("Plumbing invoice"));
  const json::Value first = ran(plan("Add the invoices in my Downloads folder to my Home renovation tool"));
  EXPECT_EQ(mutations(first), (std::vector<std::string>{"added", "added", "added"})) << compact(first);
  ASSERT_EQ(rows().size(), 3u);

  // The same job in other words, and the model words each note otherwise.
  struct Case {
    const char* goal;
    const char* notes;
  };
  // Each case changes one thing against the first run: the first has a new goal and the same note,
  // the second the same goal and a new note.
  const Case cases[] = {
      {"Put every invoice from Downloads into Home renovation", "Plumbing invoice"},
      {"Add the invoices in my Downloads folder to my Home renovation tool", "Invoice read from Downloads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goal);
    // Restarting the model also puts its row answers back to 1200. Without it the second run would
    // get 3745, the repeated last answer, for each invoice.
    model_answers(invoice_answers(c.notes));
    const json::Value again = ran(plan(c.goal));
    EXPECT_EQ(mutations(again),
              (std::vector<std::string>{"Item 1 of 3: Already added from rapid-flow.txt, so it was not added again.",
                                        "Item 2 of 3: Already added from sparky.txt, so it was not added again.",
                                        "Item 3 of 3: Already added from tiles.txt, so it was not added again."}))
        << compact(again);
    EXPECT_EQ(rows().size(), 3u);
  }
}


// A folder of invoices as they come: in dollars, euros, pounds and US
// dollars, a credit note, one downloaded twice, and a file with no money in
// it. Each paper is added once, in its own currency and with its own sign,
// and what was left out is named.
TEST_F(CapableModel, InvoicesInEveryCurrencyAreAddedOnceEachAsTheyAreWritten) {
  // One file and what should come of it. A null known_by marks a file that is left out of the
  // scan, so no row is scripted for it.
  struct Paper {
    const char* file;
    const char* text;
    const char* known_by;  // what the model sees of it when it fills the row
    double amount;         // the total a good model copies
  };
  // Both downloads share this text, so they are the same paper under two names. The table keeps
  // pointers into the string, so it must outlive the table.
  const std::string timber = "Harbour Timber Pty Ltd\nTax Invoice 2041\nDate: 2025-03-04\nTotal AUD 1,250.00\n";
  const Paper papers[] = {
      // The second download of the same invoice is the newer file.
      {"harbour-timber-2041 (1).txt", timber.c_str(), "Tax Invoice 2041", 1250},
      {"harbour-timber-2041.txt", timber.c_str(), "Tax Invoice 2041", 1250},
      {"atelier-lumiere.txt", "Atelier Lumi\u00e8re\nFacture n\u00b0 F-118\n12/03/2025\nTotal TTC 480,00 \u20ac\n",
       "Atelier Lumi", 480},
      {"camden-paint.txt", "Camden Paint Co\nInvoice No. 5521\n2025-02-20\nAmount due: \u00a3312.40\n", "Camden Paint",
       312.4},
      {"rapid-flow.txt", "Rapid Flow Plumbing Pty Ltd\nTax invoice\nDate: 2025-03-03\nTotal $1,200.00\n", "Rapid Flow",
       1200},
      {"shopping-list.txt", "Milk, eggs, bread\nCall Sam about Saturday\n", nullptr, 0},
      {"harbour-credit.txt", "Harbour Timber Pty Ltd\nCredit note CN-12\n2025-03-10\nTotal -$150.00\n", "CN-12", -150},
      {"pacific-tools.txt", "Pacific Tools Inc\nInvoice #PT-9001\n2025-03-03\nTotal US$ 89.99\n", "Pacific Tools",
       89.99},
  };
  ModelAnswers answers = invoice_answers("Invoice");
  // Takes off the row answers that go by order. Rows now get their settings by the text of the
  // paper, so the repeated invoice cannot shift the amounts of those after it.
  answers.settings.pop_back();
  int minutes = 1;
  for (const Paper& paper : papers) {
    // The table order becomes the scan order: the first paper is 1 minute old, the eighth 8. The
    // shopping list takes its minute too, though it is left out.
    invoice(paper.file, paper.text, minutes++);
    if (paper.known_by == nullptr) continue;
    answers.settings_when.emplace_back("app.mutate_state", paper.known_by,
                                       json::Value{{"app_id", "reno"},
                                                   {"record",
                                                    {{"vendor", "$_OUTPUT_3.vendor"},
                                                     {"amount", paper.amount},
                                                     {"category", "$_OUTPUT_3.category"},
                                                     {"date", "$_OUTPUT_3.date"},
                                                     {"notes", "$_OUTPUT_3.summary"}}}});
  }
  make_tool("reno", j(R"({"expenses":[]})"));
  model_answers(answers);

  const json::Value run = ran(plan("Add the invoices in my Downloads folder to my Home renovation tool"));
  ASSERT_EQ(run["traces"][0]["connector_id"], "fs.scan_directory") << compact(run);
  EXPECT_EQ(run["traces"][0]["step_output"]["left_out_files"], j(R"(["shopping-list.txt"])"));
  std::vector<std::string> said;
  for (const json::Value& trace : run["traces"])
    if (trace["connector_id"] == "app.mutate_state")
      said.push_back(trace["step_output"]["mutated"] == true ? "added" : trace.value("note", "?"));
  // Eight files less the shopping list make seven items. The copy named "(1)" is newer and is read
  // first, so it is added and the plain name is the one turned away.
  EXPECT_EQ(said, (std::vector<std::string>{"added",
                                            "Item 2 of 7: harbour-timber-2041.txt is the same as harbour-timber-2041 "
                                            "(1).txt, which was added before, so it was not added again.",
                                            "added", "added", "added", "added", "added"}))
      << compact(run);

  // Newest first: the last paper read is the top row.
  struct Row {
    std::string vendor;
    double amount;
    json::Value currency;  // null: the tool's own
    std::string date;
  };
  // The papers from last to first, without the shopping list and the second copy: 8 - 2 = 6 rows.
  // The date 12/03/2025 is read day first and stored as 2025-03-12. A bare $ sign leaves the
  // currency null, as does AUD.
  const Row rows[] = {
      {"Pacific Tools Inc", 89.99, "USD", "2025-03-03"},
      {"Harbour Timber Pty Ltd", -150, nullptr, "2025-03-10"},
      {"Rapid Flow Plumbing Pty Ltd", 1200, nullptr, "2025-03-03"},
      {"Camden Paint Co", 312.4, "GBP", "2025-02-20"},
      {"Atelier Lumi\u00e8re", 480, "EUR", "2025-03-12"},
      {"Harbour Timber Pty Ltd", 1250, nullptr, "2025-03-04"},
  };
  const json::Value stored = ok_value("load_mini_app_data", R"({"appId":"reno"})")["expenses"];
  ASSERT_EQ(stored.size(), std::size(rows)) << compact(stored);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].vendor);
    EXPECT_EQ(stored[i]["vendor"], rows[i].vendor);
    EXPECT_DOUBLE_EQ(stored[i]["amount"].get<double>(), rows[i].amount);
    // A row without a currency and one with a null currency count as the same.
    EXPECT_EQ(stored[i].contains("currency") ? stored[i]["currency"] : json::Value(), rows[i].currency);
    EXPECT_EQ(stored[i]["date"], rows[i].date);
  }
  // What each paper was read as: the invoice reader's own currency and sign.
  std::vector<std::string> read;
  for (const json::Value& trace : run["traces"]) {
    if (trace["connector_id"] != "doc.extract_invoice") continue;
    const json::Value& out = trace["step_output"];
    read.push_back(out["currency"].get<std::string>() + " " + compact(out["amount"]) + " " +
                   out["invoice_number"].get<std::string>());
  }
  // Seven entries, as the second copy is read too and turned away only at the row step. The
  // settings say AUD each time, yet the paper's own sign wins: 480,00 € gives "EUR 480.0". "AUD
  // 1200.0 " ends in a space because that invoice has no number.
  EXPECT_EQ(read, (std::vector<std::string>{"AUD 1250.0 2041", "AUD 1250.0 2041", "EUR 480.0 F-118", "GBP 312.4 5521",
                                            "AUD 1200.0 ", "AUD -150.0 CN-12", "USD 89.99 PT-9001"}));

  // The task run again adds none of them again.
  model_answers(answers);
  const json::Value again = ran(plan("Add the invoices in my Downloads folder to my Home renovation tool"));
  for (const json::Value& trace : again["traces"]) {
    if (trace["connector_id"] == "app.mutate_state") {
      EXPECT_EQ(trace["step_output"]["mutated"], false);
    }
  }
  EXPECT_EQ(ok_value("load_mini_app_data", R"({"appId":"reno"})")["expenses"].size(), std::size(rows));
}

// The scripted review passes each of these plans, so the refusal has to come from the program's
// own check of the step numbers. It must hold both at planning and when the plan is run anyway.
TEST_F(CapableModel, PlansWhoseStepsUseWhatNoEarlierStepFindsAreRefusedBeforeAnyStepRuns) {
  invoice("sparky.txt", "Sparky & Co Electrical\nTotal $450.50\n", 1);
  make_tool("reno", j(R"({"expenses":[]})"));
  struct Case {
    const char* name;
    json::Value steps;
    std::string reason;
  };
  const Case cases[] = {
      {"a step that uses what a later step finds",
       json::Value::array({step("doc.extract_invoice", {2}, "Read the newest invoice."),
                           step("fs.scan_directory", {}, "Look in Downloads."),
                           step("app.mutate_state", {1}, "Add it to Home renovation.")}),
       "Step 1 uses what step 2 finds, but step 2 runs after it."},
      {"a step that uses a step the plan does not have",
       json::Value::array({step("fs.scan_directory", {}, "Look in Downloads."),
                           step("doc.extract_invoice", {4}, "Read the newest invoice."),
                           step("app.mutate_state", {2}, "Add it to Home renovation.")}),
       "Step 2 uses what step 4 finds. There is no step 4."},
      {"a loop over nothing",
       json::Value::array({step("core.loop_items", {}, "Go through each invoice."),
                           step("doc.extract_invoice", {1}, "Read the invoice."),
                           step("app.mutate_state", {2}, "Add it to Home renovation.")}),
       "Step 1 goes through a list, but no step before it finds one."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings of a good run are kept and only the steps replaced. If a step did run, its
    // connector's rule would answer and show up in asked().
    ModelAnswers answers = invoice_answers("Invoice");
    answers.plan_steps = c.steps;
    model_answers(answers);
    const json::Value planned = plan("Add the newest invoice in my Downloads folder to my Home renovation tool");
    EXPECT_EQ(planned["status"], (json::Value{{"Failed", {{"reason", c.reason}}}})) << compact(planned);
    EXPECT_EQ(planned["superintendent"]["is_valid"], false);
    // All connectors are approved here, so the refusal is due to the failed check and not to a
    // missing approval.
    auto refused = run(planned);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(quorvel::core::shown_text(refused.error()),
              "Validation error: This task did not pass its check, so Quorvel will not run it. Change the task and "
              "show the steps again.");
    // The model planned and checked; no step's settings were asked for.
    EXPECT_EQ(asked(), (std::vector<std::string>{"plan", "review"}));
    EXPECT_EQ(ok_value("load_mini_app_data", R"({"appId":"reno"})")["expenses"].size(), 0u);
  }
}


// The tool really holds 5395.5, which is over 5000, but the plan has no step that reads it.
// Comparing the model's made-up 0 would quietly answer no, so the run must stop with an error that
// names the figure.
TEST_F(CapableModel, AConditionOverAFigureNoStepReadStopsThereAndSaysWhy) {
  make_tool("reno", j(R"({"expenses":[{"id":"exp-1","vendor":"Tile World","amount":5395.5,"category":"Tiling",)"
                      R"("date":"2025-02-27","notes":""}]})"));
  ModelAnswers answers;
  answers.plan_steps = json::Value::array({step("core.conditional_branch", {}, "Check the total is over $5,000."),
                                           step("calendar.schedule_event", {1}, "Make a calendar event.")});
  // The check notices the missing part, as the model's review does.
  answers.review =
      R"({"missing":"something","missing_what":"the total spent in Home renovation","out_of_order_step":"none",)"
      R"("wrong_use_step":"none"})";
  // Told to use 0 for a number it does not know, the model does.
  answers.settings = {
      {"core.conditional_branch", {j(R"({"left_operand":"0","operator":"greater_than","right_operand":"5000"})")}},
      {"calendar.schedule_event",
       {j(R"({"attendee_email":"","title":"Renovation budget","slot":"2025-03-04 10:00"})")}}};
  model_answers(answers);

  const json::Value planned =
      plan("If the total spent in Home renovation is over $5,000, make a calendar event to review the budget");
  // The review names a missing part, yet the plan is still shown with both steps. It is the run
  // that stops.
  ASSERT_EQ(planned["steps"].size(), 2u) << compact(planned);
  auto stopped = run(planned);
  ASSERT_FALSE(stopped.has_value()) << stopped->json_text();
  EXPECT_EQ(quorvel::core::shown_text(stopped.error()),
            "Validation error: Step 1 would compare 0 with 5000, but no step before it found that 0, so the task "
            "stopped here: no step of this task reads that figure.");
  const std::vector<std::string> rules = asked();
  // The calendar step depends on the condition, and the model was not even asked for its settings.
  EXPECT_EQ(std::count(rules.begin(), rules.end(), "calendar.schedule_event"), 0);
}


// A goal with a repeat in it is planned and run as usual, with a note that quotes its words. The
// note must be on the plan, before the person approves, and again on the result.
TEST_F(CapableModel, AGoalForEveryMondayIsToldOnThePlanAndTheResultThatItRunsOnce) {
  invoice("sparky.txt", "Sparky & Co Electrical\nTotal $450.50\n", 1);
  make_tool("reno", j(R"({"expenses":[]})"));
  model_answers(invoice_answers("Invoice"));
  const std::string note =
      "Quorvel does not repeat tasks: this runs once each time you press Run task, not \u201Cevery Monday\u201D, and "
      "Quorvel forgets the task when it closes.";
  const json::Value planned = plan("every Monday, add the invoices in my Downloads folder to my Home renovation tool");
  EXPECT_EQ(planned["status"], "AwaitingManifestApproval");
  EXPECT_EQ(planned["schedule_note"], note) << compact(planned);
  const json::Value done = ran(planned);
  EXPECT_EQ(done["blueprint"]["schedule_note"], note) << compact(done);
  EXPECT_EQ(done["final_output"]["completed"], 1);
}


TEST_F(CapableModel, StopEndsARunAfterItsStepKeepingItsRowsAndTheLastRunIsThereToAskFor) {
  invoice("rapid-flow.txt", "Rapid Flow Plumbing Pty Ltd\nTotal $1,200.00\n", 1);
  invoice("sparky.txt", "Sparky & Co Electrical\nTotal $450.50\n", 2);
  invoice("tiles.txt", "Tile World\nAmount due $3,745.00\n", 3);
  make_tool("reno", j(R"({"expenses":[]})"));
  EXPECT_EQ(ok("last_program_run"), "null");
  // The model takes its time over the second invoice's row.
  ModelAnswers answers = invoice_answers("Invoice");
  // Index 1 is the second row. The 400 ms hold the run inside that step, so that Stop can arrive
  // while the step is still going.
  answers.slow[{"app.mutate_state", 1}] = 400;
  model_answers(answers);
  const json::Value planned = plan("Add the invoices in my Downloads folder to my Home renovation tool");
  const std::string id = planned["program_id"].get<std::string>();
  // A plan that has been made but not started counts as not running, so there is nothing to stop
  // yet.
  EXPECT_EQ(fails("stop_program", compact(json::Value{{"programId", id}})),
            "That task is not running (" + id + ").");

  // Subscribed before the run starts, so that its first events are not missed.
  core::EventReceiver events = core::subscribe_events(state->events);
  std::optional<shell::CommandReply> answered;
  // run() blocks until the task ends, so it needs its own thread for Stop to be sent meanwhile.
  // `answered` is written there and may be read only after join().
  std::thread running([&] { answered = run(planned); });
  // The run reaches the second invoice's row.
  bool there = false;
  while (!there) {
    auto next = events.next_event_for(10s);
    ASSERT_TRUE(next.has_value());
    if (!std::holds_alternative<core::SystemEvent>(*next)) continue;
    const json::Value e = j(core::system_event_to_json(std::get<core::SystemEvent>(*next)).value_or("{}"));
    // The text is the loop's prefix plus the summary of step 4 in invoices_plan(). If that summary
    // changes, this must change with it, or the wait ends in a time-out.
    there = e["event_type"] == "StepExecuting" && e["payload"]["summary"] == "Item 2 of 3: Add it to Home renovation.";
  }
  const json::Value going = ok_value("last_program_run");
  EXPECT_EQ(going["running"], true);
  EXPECT_EQ(going["program"]["program_id"], id);
  EXPECT_EQ(going["note"], "Item 2 of 3: Add it to Home renovation.");
  // Step 4 is the row step. The answer says "stopping", not stopped: the step under way is
  // finished first, and its row is kept.
  EXPECT_EQ(ok_value("stop_program", compact(json::Value{{"programId", id}})), j(R"({"step":4,"stopping":true})"));

  // Coming back to it: the run as it ended, once it has.
  const json::Value ended = ok_value("last_program_run", R"({"wait":true})");
  running.join();
  // A stopped run is a normal answer to the caller, not an error. That it was cut short is told in
  // final_output and in the blueprint's status.
  ASSERT_TRUE(answered && answered->has_value());
  EXPECT_EQ(ended["running"], false);
  EXPECT_EQ(ended["stopping"], false);
  EXPECT_EQ(ended["error"], nullptr);
  EXPECT_EQ(ended["run"], j((*answered)->json_text()));
  // The counts add up to the items: 2 completed and 1 not done make 3. The second invoice counts
  // as completed because its step was let finish.
  EXPECT_EQ(ended["run"]["final_output"],
            j(R"({"completed":2,"failed":0,"items":3,"not_done":1,"not_processed":0,"reason":"Stopped when you )"
              R"(pressed Stop: what was done before stays, and the rest did not run.","skipped":0,"stopped":true})"));
  EXPECT_EQ(ended["run"]["blueprint"]["status"], j(R"({"Failed":{"reason":"Stopped before it finished."}})"));
  // The rows added before Stop stay; the third invoice was not read.
  EXPECT_EQ(ok_value("load_mini_app_data", R"({"appId":"reno"})")["expenses"].size(), 2u);
  // Asking again without waiting gives the same ended run, so the result stays there after it has
  // been fetched once.
  EXPECT_EQ(ok_value("last_program_run"), ended);
}

}  // namespace
}  // namespace shell_test
