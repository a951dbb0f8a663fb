// The same words read the same way however they come in: as a text file
// dropped on a tool (through the real document reader under Node) and as a
// note sent from the phone (through the outbox), with no model, on the
// example renovation tracker. Each wording ends as the same rows; a file's
// dates are kept as ISO dates.

#include <algorithm>
#include <utility>

#include "quorvel/bridge/outbox_processing.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/intake_record.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/shell/testing/stand_in_server_app.hpp"
#include "quorvel/testing/fake_nolk.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace ingest = quorvel::ingest;
namespace testing_kit = quorvel::testing;

constexpr std::string_view kTool = "app-renovation-tracker";

struct Row {
  Row(std::string v, double a, std::string d = "") : vendor(std::move(v)), amount(a), date(std::move(d)) {}
  std::string vendor;
  double amount = 0;
  std::string date;  // "" for any

  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.vendor << ", " << row.amount << ", " << row.date << "}";
}

class IntakeWordingsTest : public shell::testing::StandInServerApp {
 protected:
  std::optional<ingest::NolkPool> pool;

  void SetUp() override {
    const fs::path reader = testing_kit::real_nolk_folder();
    ASSERT_TRUE(fs::exists(reader / "node_modules")) << reader / "node_modules"
                                                     << " is missing: run scripts/front-end-deps.sh";
    pool.emplace(ingest::NolkPaths{testing_kit::test_node(), testing_kit::nolk_script_in(reader)},
                 ingest::NolkPoolLimits{.max_workers = 1, .call_limit = 60s});
    ingest::use_nolk_pool(&*pool);
    shell::AppStateOptions options = state_options();
    options.install_examples = true;
    build_state(std::move(options));
    ASSERT_TRUE(state);
  }
  void TearDown() override { ingest::use_nolk_pool(nullptr); }

  json::Value data() { return state->factory->load_data(std::string(kTool)).value(); }

  // The rows of the tool's expenses that are not among `before`, in the
  // order the list holds them (dates only when asked for).
  std::vector<Row> rows_since(const std::vector<std::string>& before, const std::vector<Row>& want) {
    std::vector<Row> added;
    const json::Value now = data();
    for (const json::Value& row : now["expenses"]) {
      if (std::find(before.begin(), before.end(), row["id"].get<std::string>()) != before.end()) continue;
      Row got{row.value("vendor", std::string()), row.value("amount", 0.0), row.value("date", std::string())};
      added.push_back(std::move(got));
    }
    for (std::size_t i = 0; i < added.size() && i < want.size(); ++i)
      if (want[i].date.empty()) added[i].date.clear();
    return added;
  }

  // Drops `text` as a file named `name`; answers the drop's sentence.
  std::string drop(const std::string& name, const std::string& text) {
    shell::InvokePayload payload;
    payload.args = json::Value{{"appId", kTool}, {"filename", name}, {"content", text}};
    auto reply = dispatcher->call_blocking("ingest_into_mini_app", std::move(payload), {"main", true});
    EXPECT_TRUE(reply.has_value()) << name << ": " << (reply ? "" : reply.error());
    if (!reply) return {};
    const json::Value answer = j(reply->json_text());
    return answer[std::string(quorvel::factory::kAddedMember)].value("note", std::string());
  }

  // Sends `text` from the phone; answers the phone's line for it.
  std::string send(const std::string& text) {
    shell::InvokePayload payload;
    payload.args =
        json::Value{{"targetAppId", kTool}, {"mediaType", "text_note"}, {"payload", text}, {"autoFlush", true}};
    auto reply = dispatcher->call_blocking("enqueue_outbox_item", std::move(payload), {"main", true});
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error());
    if (!reply) return {};
    for (const json::Value& item : j(reply->json_text()))
      if (item["payload"] == text)
        return item["extracted_summary"].is_string() ? item["extracted_summary"].get<std::string>() : "";
    return {};
  }
};

// Each wording gives these rows (vendor, amount, and the date where one is
// written), first row first, dropped as a file and sent from the phone.
TEST_F(IntakeWordingsTest, EachWordingIsTheSameRowsDroppedOrSent) {
  struct Case {
    std::string text;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      // Note lines with decimal commas are notes; a table cut at its commas
      // stays a table.
      {"Milk 3,20\nBread 4,50", {{"Milk", 3.2}, {"Bread", 4.5}}},
      {"Milk 3,20, bread 4,50\nEggs 6,00", {{"Milk", 3.2}, {"bread", 4.5}, {"Eggs", 6}}},
      {"Glass Co,80\nTiler,410", {{"Glass Co", 80}, {"Tiler", 410}}},
      {"vendor,amount\nGlass Co,80.50\nTiler,410", {{"Glass Co", 80.5}, {"Tiler", 410}}},
      // An invoice's, a quote's or an order's number is no amount.
      {"Acme Plumbing\nInvoice 4521\nDate 12/04/2025\nLabour 150.00", {{"Acme Plumbing", 150, "2025-04-12"}}},
      {"Hardware House\nQuote 20931\nTimber 2400x90 45.00\nScrews 12.50", {{"Hardware House", 57.5}}},
      {"Acme Plumbing\nOrder 88231\nPhone 0412 345 678", {{"Acme Plumbing", 0}}},
      {"TAX INVOICE\nInvoice 1234\nSparky Electrical\nCall-out 95.00", {{"Sparky Electrical", 95}}},
      // A seat, a room or a count beside an amount is none of its own.
      {"Flight $450, seat 12", {{"Flight", 450}}},
      {"Hotel $180, room 305", {{"Hotel", 180}}},
      {"Dinner $120, 14 guests", {{"Dinner", 120}}},
      // A dot-grouped amount with a decimal comma; so many at a price each.
      {"Couch 1.250,50", {{"Couch", 1250.5}}},
      {"2 coffees at 4.50 each", {{"2 coffees at 4.50 each", 9}}},
      {"3 pies 5.50 apiece", {{"3 pies 5.50 apiece", 16.5}}},
      // A currency is no part of a name; a date in the words stays there.
      {"Plumber \u20ac320", {{"Plumber", 320}}},
      {"Electrician 85 AUD", {{"Electrician", 85}}},
      {"Paint 1/11/2024 $80", {{"Paint 1/11/2024", 80, "2024-11-01"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> before_drop = quorvel::factory::row_ids_of(data());
    drop("note-" + std::to_string(++n) + ".txt", c.text);
    EXPECT_EQ(rows_since(before_drop, c.rows), c.rows) << "dropped as a file";
    const std::vector<std::string> before_send = quorvel::factory::row_ids_of(data());
    send(c.text);
    EXPECT_EQ(rows_since(before_send, c.rows), c.rows) << "sent from the phone";
  }
}

// A blank note adds no row, and says so either way.
TEST_F(IntakeWordingsTest, ABlankNoteAddsNothingAndSaysSo) {
  const json::Value before = data();
  EXPECT_EQ(drop("blank.txt", "   \n  "), "Nothing was added from blank.txt: it holds no words.");
  EXPECT_EQ(send("   "), std::string(quorvel::bridge::kNoRowAddedText));
  EXPECT_EQ(data()["expenses"], before["expenses"]);
}

// A file's dates are kept as ISO dates, day and month told apart for the
// file as a whole: a first number above 12 says day first, a second one
// above 12 month first, and a file that tells neither is read as the tool's
// region writes dates (day first) and the answer says so.
TEST_F(IntakeWordingsTest, AFilesDatesAreKeptAsIsoDates) {
  struct Case {
    std::string name;
    std::string csv;
    std::vector<Row> rows;
    std::string note;
  };
  const Case cases[] = {
      {"day-first.csv",
       "date,vendor,amount\n05/11/2026,Glass Co,80\n28/10/2026,Tiler,410\n",
       {{"Glass Co", 80, "2026-11-05"}, {"Tiler", 410, "2026-10-28"}},
       "Added 2 rows from day-first.csv."},
      {"month-first.csv",
       "date,vendor,amount\n11/05/2026,Glass Co,80\n10/28/2026,Tiler,410\n",
       {{"Glass Co", 80, "2026-11-05"}, {"Tiler", 410, "2026-10-28"}},
       "Added 2 rows from month-first.csv."},
      {"named-months.csv",
       "date,vendor,amount\n2026-11-05,Glass Co,80\n28 Oct 2026,Tiler,410\n",
       {{"Glass Co", 80, "2026-11-05"}, {"Tiler", 410, "2026-10-28"}},
       "Added 2 rows from named-months.csv."},
      {"unsure.csv",
       "date,vendor,amount\n05/11/2026,Glass Co,80\n03/10/2026,Tiler,410\n",
       {{"Glass Co", 80, "2026-11-05"}, {"Tiler", 410, "2026-10-03"}},
       "Added 2 rows from unsure.csv. Its dates were read day first (05/11/2026 as 5 November 2026): nothing in it "
       "tells the day from the month."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = quorvel::factory::row_ids_of(data());
    EXPECT_EQ(drop(c.name, c.csv), c.note);
    EXPECT_EQ(rows_since(before, c.rows), c.rows);
  }
}

}  // namespace
}  // namespace shell_test
