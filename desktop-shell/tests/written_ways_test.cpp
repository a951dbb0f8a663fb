// Every way a person's words come in, each read against the one table of
// what people write (testing/data/written-values.json), through the real
// dispatcher, the real document reader under Node and the application's own
// engine with no model: the note box of this computer, the phone, rows
// pasted into a tool, a dropped file's line, and a dropped CSV's cells.

#include <algorithm>
#include <map>

#include "quorvel/bridge/outbox_processing.hpp"
#include "quorvel/core/runtime.hpp"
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
      if (c.said) EXPECT_NE(said.find(*c.said), std::string::npos) << said;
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

}  // namespace
}  // namespace written_ways
