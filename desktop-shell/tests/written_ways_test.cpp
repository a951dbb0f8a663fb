// Every way a person's words come in, each read against the one table of
// what people write (testing/data/written-values.json), through the real
// dispatcher, the real document reader under Node and the application's own
// engine with no model: the note box of this computer, the phone, rows
// pasted into a tool, a dropped file's line, and a dropped CSV's cells.

#include <algorithm>
#include <map>

#include "quorvel/bridge/outbox_processing.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/core/base64.hpp"
#include "quorvel/media/capture.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/testing/tiny_documents.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/ingest/pool.hpp"
#include "quorvel/shell/testing/stand_in_server_app.hpp"
#include "quorvel/testing/fake_nolk.hpp"
#include "quorvel/testing/written_cases.hpp"
#include "shell_support.hpp"

namespace written_ways {
namespace {

namespace core = quorvel::core;
namespace json = quorvel::core::json;
namespace fs = std::filesystem;
namespace ingest = quorvel::ingest;
namespace shell = quorvel::shell;
using namespace std::chrono_literals;
using quorvel::testing::WrittenCase;
using quorvel::testing::written_table;
using shell_test::j;

class WrittenWays : public shell::testing::StandInServerApp {
 protected:
  std::optional<ingest::NolkPool> pool;
  std::map<std::string, std::string> tools;  // the table's tool: its app id

  void SetUp() override {
    const fs::path reader = quorvel::testing::real_nolk_folder();
    ASSERT_TRUE(fs::exists(reader / "node_modules")) << reader / "node_modules"
                                                     << " is missing: run scripts/front-end-deps.sh";
    pool.emplace(ingest::NolkPaths{quorvel::testing::test_node(), quorvel::testing::nolk_script_in(reader)},
                 ingest::NolkPoolLimits{.max_workers = 1, .call_limit = 60s});
    ingest::use_nolk_pool(&*pool);
    build_state();
    ASSERT_TRUE(state);
    core::written::set_today_for_test(core::written::iso_date(written_table().today));
  }
  void TearDown() override {
    core::written::set_today_for_test(std::nullopt);
    ingest::use_nolk_pool(nullptr);
  }

  shell::CommandReply call(std::string command, const json::Value& args) {
    shell::InvokePayload payload;
    payload.args = args;
    return dispatcher->call_blocking(std::move(command), std::move(payload), {"main", true});
  }

  // A tool whose parts show the table's lists of `tool`, each as the table
  // says, made once.
  std::string tool_for(const std::string& tool) {
    if (const auto made = tools.find(tool); made != tools.end()) return made->second;
    const std::string id = "app-" + tool;
    quorvel::factory::MiniAppDraft draft;
    draft.title = "Tool of " + tool;
    draft.html = "<!DOCTYPE html><html><body>page</body></html>";
    draft.data = json::Value::object();
    draft.state_schema = json::Value{{"type", "object"}};
    for (const auto& list : written_table().lists_of(tool)) draft.data[list.at("list").get<std::string>()] = json::Value::array();
    auto made = state->factory->create_app(id, core::LifespanTier::Project, draft);
    EXPECT_TRUE(made.has_value());
    auto blueprint = state->factory->load_blueprint(id);
    EXPECT_TRUE(blueprint.has_value());
    blueprint->widgets.clear();
    const std::string currency = written_table().tools.at(tool).value("currency", std::string());
    for (const auto& list : written_table().lists_of(tool)) {
      core::WidgetNode part;
      part.id = "w_" + list.at("list").get<std::string>();
      part.widget_type = list.at("part").get<std::string>();
      part.binding_key = list.at("list").get<std::string>();
      part.props = json::Value::object();
      for (const char* key : {"columns", "money_columns", "number_columns", "date_columns"})
        if (list.contains(key)) part.props[key] = list.at(key);
      if (!currency.empty()) part.props["currency"] = currency;
      blueprint->widgets.push_back(std::move(part));
    }
    auto saving = state->factory->save_blueprint(id, *blueprint);
    EXPECT_TRUE(core::block_on(std::move(saving)).has_value());
    tools[tool] = id;
    return id;
  }

  json::Value data_of(const std::string& id) { return state->factory->load_data(id).value(); }

  // The rows of the list that are not among `before`, in the list's order.
  static json::Value added(const json::Value& data, const std::string& list, const std::vector<std::string>& before) {
    json::Value rows = json::Value::array();
    if (!data.contains(list)) return rows;
    for (const json::Value& row : data.at(list))
      if (std::find(before.begin(), before.end(), row.value("id", std::string())) == before.end()) rows.push_back(row);
    return rows;
  }

  using Way = std::function<std::string(const std::string& id, const WrittenCase& c, int n)>;

  // Each case of the table on `way`, sent by `send` to its tool: the rows
  // it adds, and the words said of it.
  void expect_each_case(std::string_view way, const Way& send) {
    int read = 0;
    for (const WrittenCase& c : written_table().cases) {
      if (!c.on(way) || c.rows.is_null()) continue;
      SCOPED_TRACE(std::string(way) + ": " + c.name());
      const std::string id = tool_for(c.tool);
      const std::string list = c.list.empty() ? written_table().place_of(c.tool).list : c.list;
      const std::vector<std::string> before = quorvel::factory::row_ids_of(data_of(id));
      const std::string said = send(id, c, ++read);
      EXPECT_EQ(quorvel::testing::rows_differ(c, added(data_of(id), list, before), written_table().today), "")
          << said;
      if (c.said) {
        EXPECT_NE(said.find(*c.said), std::string::npos) << said;
      }
      if (c.kept) {
        EXPECT_TRUE(said.starts_with("Kept ")) << said;
        EXPECT_EQ(said.find("Added"), std::string::npos) << said;
      }
    }
    EXPECT_GT(read, 10);
  }

  std::string dropped(const std::string& id, const std::string& name, const std::string& content) {
    auto reply = call("ingest_into_mini_app", json::Value{{"appId", id}, {"filename", name}, {"content", content}});
    if (!reply) return core::shown_text(reply.error());
    const json::Value answer = j(reply->json_text());
    return answer[std::string(quorvel::factory::kAddedMember)].value("note", std::string());
  }
};

// The note box of this computer: a note added to a tool as its page sends
// it.
TEST_F(WrittenWays, TheNoteBox) {
  expect_each_case("note", [&](const std::string& id, const WrittenCase& c, int) {
    shell::InvokePayload payload;
    payload.args = json::Value{{"targetAppId", id}, {"mediaType", "TextNote"}, {"payload", c.text}, {"autoFlush", true}};
    auto reply = dispatcher->call_blocking("enqueue_outbox_item", std::move(payload), {"main", true});
    if (!reply) return core::shown_text(reply.error());
    for (const json::Value& item : j(reply->json_text()))
      if (item["payload"] == c.text) return item.value("extracted_summary", std::string());
    return std::string();
  });
}

// A paired phone's note, as its capture page sends it.
TEST_F(WrittenWays, ThePhone) {
  expect_each_case("note", [&](const std::string& id, const WrittenCase& c, int) {
    auto item = quorvel::bridge::enqueue_outbox(state->bridge, id, "text_note", c.text,
                                                quorvel::bridge::OutboxSender::Phone);
    if (!item) return core::shown_text(item.error());
    auto flushing = quorvel::bridge::flush_outbox(state->bridge);
    auto listed = core::block_on(std::move(flushing));
    if (!listed) return core::shown_text(listed.error());
    for (const auto& done : *listed)
      if (done.id == item->id) return done.extracted_summary.value_or("");
    return std::string();
  });
}

// Rows pasted into a tool's paste box: the page hands them over as the
// file of what was pasted.
TEST_F(WrittenWays, PastedRows) {
  expect_each_case("paste", [&](const std::string& id, const WrittenCase& c, int n) {
    return dropped(id, "pasted-rows-" + std::to_string(n) + ".txt", c.text);
  });
}

// A dropped file of one line.
TEST_F(WrittenWays, ADroppedFilesLine) {
  expect_each_case("file", [&](const std::string& id, const WrittenCase& c, int n) {
    return dropped(id, "note-" + std::to_string(n) + ".txt", c.text);
  });
}

// A dropped CSV whose cell holds what the table says a typed cell holds:
// its column in the CSV's first line, the cell quoted as a sheet writes it.
TEST_F(WrittenWays, ADroppedCsvsCells) {
  int read = 0;
  for (const WrittenCase& c : written_table().cases) {
    if (!c.cell) continue;
    SCOPED_TRACE(c.name());
    const std::string id = tool_for(c.tool);
    const std::string list = written_table().place_of(c.tool).list;
    const std::string column = c.cell->at("column").get<std::string>();
    std::string quoted = c.text;
    if (quoted.find_first_of(",\"") != std::string::npos) {
      std::string escaped;
      for (char ch : quoted) escaped += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      quoted = "\"" + escaped + "\"";
    }
    // Two rows, so that the file is a table.
    const std::string csv = c.tool == "costs" && column == "amount" ? "vendor,amount\nThing," + quoted + "\nOther,1.00\n"
                            : column == "date" ? "date,vendor,amount\n" + quoted + ",Thing,1.00\n2026-01-01,Other,1.00\n"
                                               : "date," + column + "\n2026-01-01," + quoted + "\n2026-01-02,1\n";
    const std::vector<std::string> before = quorvel::factory::row_ids_of(data_of(id));
    const std::string said = dropped(id, "cells-" + std::to_string(++read) + ".csv", csv);
    const json::Value rows = added(data_of(id), list, before);
    ASSERT_EQ(rows.size(), 2u) << said << " " << rows.dump();
    const json::Value& row = rows[0];
    const json::Value& want = c.cell->at("value");
    ASSERT_TRUE(row.contains(column)) << row.dump();
    if (want.is_number()) {
      ASSERT_TRUE(row.at(column).is_number()) << row.dump();
      EXPECT_DOUBLE_EQ(row.at(column).get<double>(), want.get<double>()) << row.dump();
    } else {
      EXPECT_EQ(row.at(column), want) << row.dump();
    }
    EXPECT_EQ(row.value("currency", std::string()), c.cell->value("currency", std::string())) << row.dump();
  }
  EXPECT_GT(read, 10);
}

// ---- the person's day

// A note sent with no date, or naming a day by words, is of the person's
// own day, the computer's local date: a note sent at 8 in the morning in
// Melbourne (22:00 UTC the day before) is of that morning, from every way
// in.
TEST_F(WrittenWays, ADayIsThePersonsLocalDay) {
  core::written::set_today_for_test(std::nullopt);
  const quorvel::testing::ZoneOfAnotherDay zone;
  ASSERT_FALSE(zone.zone().empty());
  const std::string today = zone.day();
  const std::string yesterday = core::written::iso_text(
      core::written::Date{std::chrono::sys_days{*core::written::iso_date(today)} - std::chrono::days{1}});
  const std::string id = tool_for("costs");
  const auto date_of = [&](std::string_view vendor) {
    const json::Value data = data_of(id);
    for (const json::Value& row : data.at("expenses"))
      if (row.value("vendor", std::string()) == vendor) return row.value("date", std::string());
    return std::string("(no row)");
  };
  const auto note = [&](const std::string& text) {
    shell::InvokePayload payload;
    payload.args = json::Value{{"targetAppId", id}, {"mediaType", "TextNote"}, {"payload", text}, {"autoFlush", true}};
    auto reply = dispatcher->call_blocking("enqueue_outbox_item", std::move(payload), {"main", true});
    ASSERT_TRUE(reply.has_value()) << core::shown_text(reply.error());
  };
  note("Taxi 18.40");
  EXPECT_EQ(date_of("Taxi"), today) << zone.zone();
  note("Lunch yesterday 12.00");
  EXPECT_EQ(date_of("Lunch"), yesterday) << zone.zone();
  auto item = quorvel::bridge::enqueue_outbox(state->bridge, id, "text_note", "Bakery 7.80",
                                              quorvel::bridge::OutboxSender::Phone);
  ASSERT_TRUE(item.has_value());
  auto flushing = quorvel::bridge::flush_outbox(state->bridge);
  ASSERT_TRUE(core::block_on(std::move(flushing)).has_value());
  EXPECT_EQ(date_of("Bakery"), today) << zone.zone();
  dropped(id, "line.txt", "Hardware 45.00");
  EXPECT_EQ(date_of("Hardware"), today) << zone.zone();
}

// ---- a dropped file's own kinds, and the tasks' invoice step

std::string data_url(std::string_view mime, const std::string& bytes) {
  return "data:" + std::string(mime) + ";base64," + core::encode_base64(bytes);
}

// A Word quote whose lines stand in a table: one entry of what it comes to,
// never a row for each of its cells.
const std::vector<std::string> kQuoteHead = {"Quote", "Hardware House"};
const std::vector<std::vector<std::string>> kQuoteLines = {{"Item", "Qty", "Price", "Line total"},
                                                           {"Paint", "2", "15.99", "31.98"},
                                                           {"Brushes", "1", "12.00", "12.00"},
                                                           {"Tape", "2", "11.00", "22.00"}};

TEST_F(WrittenWays, AWordQuotesTableIsOneEntryOfWhatItComesTo) {
  const std::string id = tool_for("costs");
  const std::string docx = quorvel::testing::tiny_docx(kQuoteHead, kQuoteLines, {"Total $65.98"});
  const std::string said =
      dropped(id, "kitchen-quote.docx",
              data_url("application/vnd.openxmlformats-officedocument.wordprocessingml.document", docx));
  const json::Value rows = data_of(id).at("expenses");
  ASSERT_EQ(rows.size(), 1u) << said << " " << rows.dump();
  EXPECT_DOUBLE_EQ(rows[0].value("amount", 0.0), 65.98) << rows.dump();
  EXPECT_EQ(rows[0].value("vendor", std::string()), "Hardware House") << rows.dump();
}

// A workbook under a merged title, its lines and a total: a row for each
// line at what the line comes to; neither the title nor the total is one.
TEST_F(WrittenWays, AWorkbooksTitleAndTotalAreNoRows) {
  const std::string id = tool_for("costs");
  std::vector<std::vector<std::string>> sheet = {{"Kitchen quote"}};
  sheet.insert(sheet.end(), kQuoteLines.begin(), kQuoteLines.end());
  sheet.push_back({"Total", "", "", "65.98"});
  const std::string xlsx = quorvel::testing::tiny_xlsx("Quote", sheet, {"A1:D1"});
  const std::string said =
      dropped(id, "kitchen.xlsx", data_url("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", xlsx));
  const json::Value rows = data_of(id).at("expenses");
  std::vector<std::pair<std::string, double>> got;
  for (const json::Value& row : rows) got.emplace_back(row.value("vendor", std::string()), row.value("amount", 0.0));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, double>>{{"Paint", 31.98}, {"Brushes", 12.0}, {"Tape", 22.0}}))
      << said << " " << rows.dump();
}

// A bank's export: its debits are what was spent, a credit is no spending,
// and a line of its balance is no row; what was left out is said.
TEST_F(WrittenWays, ABanksExportIsItsDebits) {
  const std::string id = tool_for("costs");
  const std::string csv =
      "Date,Description,Debit,Credit,Balance\n"
      "01/06/2026,Opening balance,,,1000.00\n"
      "02/06/2026,Coffee Club,4.50,,995.50\n"
      "03/06/2026,Salary,,2000.00,2995.50\n"
      "04/06/2026,Rent,\"1,200.00\",,1795.50\n"
      "05/06/2026,Woolworths,62.10,,1733.40\n";
  const std::string said = dropped(id, "statement.csv", data_url("text/csv", csv));
  const json::Value rows = data_of(id).at("expenses");
  std::vector<std::tuple<std::string, double, std::string>> got;
  for (const json::Value& row : rows)
    got.emplace_back(row.value("vendor", std::string()), row.value("amount", 0.0), row.value("date", std::string()));
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, double, std::string>>{{"Coffee Club", 4.5, "2026-06-02"},
                                                                            {"Rent", 1200.0, "2026-06-04"},
                                                                            {"Woolworths", 62.1, "2026-06-05"}}))
      << said << " " << rows.dump();
  for (const json::Value& row : rows) EXPECT_FALSE(row.contains("balance") || row.contains("credit")) << row.dump();
  EXPECT_NE(said.find("1 line of money that came in (a credit) was left out"), std::string::npos) << said;
  EXPECT_NE(said.find("1 line of the account's balance was left out"), std::string::npos) << said;
}

// Bytes that are no text, named .csv: the reader says so, and nothing is
// added, whether the page sends the file's bytes or the text it made of
// them.
TEST_F(WrittenWays, BytesThatAreNoTextAddNothing) {
  const std::string id = tool_for("costs");
  std::string bytes;
  std::uint32_t seed = 86;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(seed >> 24));
  }
  const json::Value before = data_of(id);
  const std::string as_bytes = dropped(id, "random.csv", data_url("text/csv", bytes));
  EXPECT_EQ(as_bytes, quorvel::media::kFileUnreadableText);
  // What a page made of them as text: the bytes that are no UTF-8 as U+FFFD.
  const std::string as_text = dropped(id, "random-text.csv", core::unicode::lossy_utf8(bytes));
  EXPECT_EQ(as_text, quorvel::media::kNotTextText);
  EXPECT_EQ(data_of(id), before);
}

// A file longer than Quorvel reads from one file is refused in words, never
// a part of it added as if it were the whole.
TEST_F(WrittenWays, AFileTooLongToReadWholeIsRefusedInWords) {
  const std::string id = tool_for("costs");
  std::string csv = "date,vendor,amount\n";
  for (int i = 0; csv.size() < (20u << 20); ++i) csv += "2026-06-01,Shop " + std::to_string(i) + ",12.50\n";
  const json::Value before = data_of(id);
  const std::string said = dropped(id, "big.csv", data_url("text/csv", csv));
  EXPECT_TRUE(said.starts_with("Nothing was added: big.csv is longer than Quorvel reads from one file")) << said;
  EXPECT_EQ(data_of(id), before);
}

// A bank app's screen, read from its picture by the picture program: its
// three payments, and not its balance.
TEST_F(WrittenWays, ABankAppsScreenIsItsPayments) {
  if (!quorvel::platform::find_on_path("tesseract")) GTEST_SKIP() << "tesseract is not installed";
  core::written::set_today_for_test(core::written::iso_date("2026-06-15"));
  const std::string id = tool_for("costs");
  const std::string picture =
      data_url("image/png", quorvel::testing::read_file(quorvel::testing::source_path("media-pipeline/tests/data/bank_screen.png")));
  const std::string said = dropped(id, "screen.png", picture);
  const json::Value rows = data_of(id).at("expenses");
  std::vector<std::pair<std::string, double>> got;
  for (const json::Value& row : rows) got.emplace_back(row.value("vendor", std::string()), row.value("amount", 0.0));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, double>>{
                     {"Coffee Club", 4.5}, {"Woolworths", 62.1}, {"Uber trip", 18.4}}))
      << said << " " << rows.dump();
  EXPECT_EQ(rows.at(0).value("date", std::string()), "2026-06-12") << rows.dump();
  EXPECT_NE(said.find("Its balance was left out"), std::string::npos) << said;
}

// The tasks' invoice step reads a receipt's picture as a dropped picture is
// read, and a Word quote's table as its total.
TEST_F(WrittenWays, TheInvoiceStepReadsAPictureAndAQuotesTable) {
  const fs::path home = dir / "home";
  fs::create_directories(home);
  quorvel::testing::EnvGuard sandbox("QUORVEL_HOME_DIR", home.string());
  std::shared_ptr<const quorvel::connectors::ConnectorService> reader;
  for (auto& c : quorvel::connectors::builtin_connectors(nullptr))
    if (c->descriptor().connector_id == "doc.extract_invoice") reader = c;
  ASSERT_TRUE(reader);
  const auto read = [&](const fs::path& file) {
    auto task = reader->execute(json::Value{{"source_file", file.string()}, {"currency", "AUD"}});
    return core::block_on(std::move(task));
  };
  quorvel::testing::write_file(home / "quote.docx", quorvel::testing::tiny_docx(kQuoteHead, kQuoteLines, {"Total $65.98"}));
  const auto quote = read(home / "quote.docx");
  ASSERT_TRUE(quote.has_value()) << core::shown_text(quote.error());
  EXPECT_DOUBLE_EQ(quote->at("amount").get<double>(), 65.98);
  if (!quorvel::platform::find_on_path("tesseract")) GTEST_SKIP() << "tesseract is not installed";
  fs::copy_file(quorvel::testing::source_path("media-pipeline/tests/data/receipt.png"), home / "receipt.png");
  const auto receipt = read(home / "receipt.png");
  ASSERT_TRUE(receipt.has_value()) << core::shown_text(receipt.error());
  EXPECT_DOUBLE_EQ(receipt->at("amount").get<double>(), 12.5);
  EXPECT_EQ(receipt->at("vendor"), "Corner Shop");
}

}  // namespace
}  // namespace written_ways
