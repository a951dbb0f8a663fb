// A file dropped on a tool, through the real dispatcher, the real document
// reader under Node and the application's own engine with no model: the
// reading the page is answered, the rows the tool's data ends with, which
// windows may have a file of this computer read, and what a failed
// extraction or an unknown tool leaves behind; the same words dropped as a
// file and sent from the phone end as the same rows.

#include "quorvel/commands/extraction_commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <utility>

#include "quorvel/bridge/outbox_processing.hpp"
#include "quorvel/core/base64.hpp"
#include "quorvel/core/input_limits.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/examples.hpp"
#include "quorvel/factory/intake_record.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/media/capture.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/shell/testing/stand_in_server_app.hpp"
#include "quorvel/testing/fake_nolk.hpp"
#include "quorvel/testing/tiny_documents.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace ingest = quorvel::ingest;
namespace testing_kit = quorvel::testing;

class ExtractionCommandsTest : public shell::testing::StandInServerApp {
 protected:
  EnvGuard no_whisper{"WHISPER_CLI_PATH", (dir / "no-whisper-cli").string()};
  std::optional<ingest::NolkPool> pool;

  void SetUp() override {
    const fs::path reader = testing_kit::real_nolk_folder();
    ASSERT_TRUE(fs::exists(reader / "node_modules")) << reader / "node_modules"
                                                     << " is missing: run scripts/front-end-deps.sh";
    pool.emplace(ingest::NolkPaths{testing_kit::test_node(), testing_kit::nolk_script_in(reader)},
                 ingest::NolkPoolLimits{.max_workers = 1, .call_limit = 60s});
    ingest::use_nolk_pool(&*pool);

    build_state();
    ASSERT_TRUE(state);
    state->media.whisper_cli.reset();
  }
  void TearDown() override { ingest::use_nolk_pool(nullptr); }

  shell::CommandReply call(std::string command, const json::Value& args, shell::CallingWindow window = {"main", true}) {
    shell::InvokePayload payload;
    payload.args = args;
    return dispatcher->call_blocking(std::move(command), std::move(payload), std::move(window));
  }
  json::Value ok(std::string command, const json::Value& args, shell::CallingWindow window = {"main", true}) {
    auto reply = call(command, args, std::move(window));
    EXPECT_TRUE(reply.has_value()) << command << ": " << (reply ? "" : quorvel::core::shown_text(reply.error()));
    return reply ? j(reply->json_text()) : json::Value();
  }

  std::string make_tool(const std::string& id) {
    quorvel::factory::MiniAppDraft draft;
    draft.title = "Costs " + id;
    draft.description = "What the work costs";
    draft.html = "<!DOCTYPE html><html><body>page</body></html>";
    draft.data = json::Value::object();
    draft.state_schema = json::Value{{"type", "object"}};
    auto made = state->factory->create_app(id, core::LifespanTier::Project, draft);
    EXPECT_TRUE(made.has_value()) << (made ? "" : core::format_core_error(made.error()));
    return id;
  }

  // How many changes of the tool's data were published since `events` began.
  static int mutations_of(core::EventReceiver& events, const std::string& app_id) {
    int n = 0;
    // Publishing never waits, so every event of a finished call is there.
    while (auto next = events.next_event_for(0s)) {
      const auto* event = std::get_if<core::SystemEvent>(&*next);
      if (event == nullptr) break;
      const auto* mutated = std::get_if<core::events::MiniAppStateMutated>(event);
      if (mutated != nullptr && mutated->app_id == app_id) ++n;
    }
    return n;
  }

  // The amounts of the tool's expense rows, newest first.
  static std::vector<double> amounts(const json::Value& data) {
    std::vector<double> out;
    if (!data.contains("expenses") || !data["expenses"].is_array()) return out;
    for (const json::Value& row : data["expenses"])
      if (row.contains("amount") && row["amount"].is_number()) out.push_back(row["amount"].get<double>());
    return out;
  }
};

std::string data_url(std::string_view mime, const std::string& bytes) {
  return "data:" + std::string(mime) + ";base64," + quorvel::core::encode_base64(bytes);
}

// The keys of a compact JSON object's own members, in the order written.
std::vector<std::string> top_level_keys(std::string_view text) {
  std::vector<std::string> keys;
  int depth = 0;
  bool key_next = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      std::size_t end = i + 1;
      while (text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      if (depth == 1 && key_next) keys.emplace_back(text.substr(i + 1, end - i - 1));
      key_next = false;
      i = end;
    } else if (c == '{' || c == '[') {
      ++depth;
      key_next = depth == 1;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',') {
      key_next = depth == 1;
    }
  }
  return keys;
}

TEST_F(ExtractionCommandsTest, ADroppedDocumentEndsAsRowsOfTheTool) {
  struct Case {
    std::string name;
    std::string content;  // as the page sends it: a data URL of the file
    std::string text;     // what the reader reads in it
    std::vector<double> amounts;
  };
  const std::vector<std::string> lines = {"Paint $45.00", "Tiles $120.50"};
  const Case cases[] = {
      {"quote.pdf",
       data_url("application/pdf", testing_kit::tiny_pdf(lines)),
       "Paint $45.00\nTiles $120.50",
       {45.0, 120.5}},
      {"quote.docx",
       data_url("application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                testing_kit::tiny_docx(lines)),
       "Paint $45.00\nTiles $120.50",
       {45.0, 120.5}},
  };
  for (const Case& c : cases) {
    const std::string tool = make_tool("tool-" + c.name.substr(c.name.find('.') + 1));
    // The page asks for the reading first ...
    auto reading = call("extract_file_via_nolk", json::Value{{"filename", c.name}, {"content", c.content}});
    ASSERT_TRUE(reading.has_value()) << c.name << ": " << quorvel::core::shown_text(reading.error());
    const std::string text = reading->json_text();
    EXPECT_TRUE(text.starts_with(R"({"status":"ok","text":)")) << text;
    const json::Value read = j(text);
    EXPECT_EQ(read["text"], c.text) << c.name;
    const std::vector<std::string> keys = top_level_keys(text);
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "text", "kind", "family", "label", "mime", "meta", "notices",
                                              "stats", "parts", "uses", "readers"}))
        << text;

    // ... then hands its text to the tool, whose data ends with the rows.
    const json::Value data =
        ok("ingest_into_mini_app", json::Value{{"appId", tool}, {"filename", c.name}, {"content", read["text"]}});
    EXPECT_EQ(amounts(data), c.amounts) << data.dump();
    auto loaded = call("load_mini_app_data", json::Value{{"appId", tool}});
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(amounts(j(loaded->json_text())), c.amounts);
  }

  // A tool's own page hands the file itself: the command reads it.
  const std::string sheet = make_tool("tool-xlsx");
  const json::Value data = ok(
      "ingest_into_mini_app",
      json::Value{{"appId", sheet},
                  {"filename", "costs.xlsx"},
                  {"content", data_url("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                                       testing_kit::tiny_xlsx("Costs", {{"Paint", "$45.00"}, {"Tiles", "$120.50"}}))}},
      {"miniapp-" + sheet, true, sheet});
  EXPECT_EQ(amounts(data), (std::vector<double>{45.0, 120.5})) << data.dump();
}

TEST_F(ExtractionCommandsTest, OnlyTheMainWindowHasAFileOfThisComputerRead) {
  const fs::path file = dir / "statement.txt";
  write_file(file, "Coffee $4.50\nLunch $12.00\n");
  EXPECT_TRUE(quorvel::commands::may_read_local_files({"main", true}));
  EXPECT_FALSE(quorvel::commands::may_read_local_files({"main", false}));
  EXPECT_FALSE(quorvel::commands::may_read_local_files({"miniapp-a", true, "a"}));

  // The main window: the file is read where it lies.
  const json::Value reading =
      ok("extract_file_via_nolk", json::Value{{"filename", ""}, {"content", " " + file.string() + "\n"}});
  EXPECT_EQ(reading["text"], "Coffee $4.50\nLunch $12.00\n");
  const std::string mine = make_tool("mine");
  EXPECT_EQ(
      amounts(ok("ingest_into_mini_app", json::Value{{"appId", mine}, {"filename", ""}, {"content", file.string()}})),
      (std::vector<double>{4.5, 12.0}));

  // A tool's window may drop on its own tool, but a path it sends is only
  // the text of that path.
  const std::string other = make_tool("other");
  const json::Value data =
      ok("ingest_into_mini_app", json::Value{{"appId", other}, {"filename", ""}, {"content", file.string()}},
         {"miniapp-" + other, true, other});
  EXPECT_EQ(data.dump().find("Coffee"), std::string::npos) << data.dump();
  EXPECT_NE(data.dump().find(file.filename().string()), std::string::npos) << data.dump();
}

TEST_F(ExtractionCommandsTest, FailuresOfTheCommands) {
  // A recording with no speech program here: the person is told what is
  // missing, and the tool is left as it was, with no word of a change.
  const std::string tool = make_tool("notes");
  core::EventReceiver events = core::subscribe_events(state->events);
  const std::string recording = data_url("audio/mp4", "Call the plumber $80");
  auto unheard =
      call("ingest_into_mini_app", json::Value{{"appId", tool}, {"filename", "memo.M4A"}, {"content", recording}});
  ASSERT_FALSE(unheard.has_value()) << unheard->json_text();
  EXPECT_EQ(quorvel::core::shown_text(unheard.error()), quorvel::media::kNoSpeechProgramText);
  EXPECT_EQ(mutations_of(events, tool), 0);
  EXPECT_EQ(*state->factory->load_data(tool), json::Value::object());

  // An unknown tool is a failure of the command, after the reading.
  auto unknown =
      call("ingest_into_mini_app", json::Value{{"appId", "nowhere"}, {"filename", "a.txt"}, {"content", "x"}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(quorvel::core::shown_text(unknown.error()), "There is no tool nowhere on this computer.");

  // A file that would take the tool past what it may hold is refused in a
  // sentence with the limit, and nothing is kept.
  const std::string full = make_tool("full");
  const json::Value big{
      {"notes", json::Value::array({json::Value{{"id", "n0"}, {"text", std::string(core::kToolDataBytes - 100, 'x')}}})}};
  ASSERT_TRUE(core::block_on(state->factory->save_data(full, big, "page")).has_value());
  auto over = call("ingest_into_mini_app", json::Value{{"appId", full}, {"filename", "a.txt"}, {"content", "Call the plumber"}});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(quorvel::core::shown_text(over.error()),
            "Nothing was kept: with this the tool's data would take 16.1 MB, and a tool's data may take at most 16 MB. "
            "Remove some rows, or keep the new ones in a tool of their own.");
  EXPECT_TRUE(json::json_equal(*state->factory->load_data(full), big));

  // A file longer than the reader reads from one file (its text, or the
  // rows of a sheet) is refused whole: the part it read would be added as
  // if it were all of it, its last row cut short.
  std::string statement = "date,vendor,amount\n";
  for (int i = 0; statement.size() <= ingest::kDocumentMaxChars; ++i)
    statement += "2026-11-03,Vendor number " + std::to_string(100000 + i) + " Pty Ltd,346.50\n";
  std::vector<std::vector<std::string>> sheet_rows;
  for (int i = 0; i < static_cast<int>(ingest::kDocumentTableRows) + 50; ++i)
    sheet_rows.push_back({"Vendor " + std::to_string(i), "12.50"});
  // An archive of more files than are read from one: its first ones are not
  // all of it either.
  std::vector<std::pair<std::string, std::string>> receipts;
  for (int i = 1; i <= 13; ++i) receipts.emplace_back("receipt-" + std::to_string(i) + ".txt", "Shop 12.50");
  const std::pair<std::string, std::string> too_long[] = {
      {"statement.csv", statement},
      {"statement.xlsx", data_url("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                                  testing_kit::tiny_xlsx("Sheet1", sheet_rows))},
      {"receipts.zip", data_url("application/zip", testing_kit::tiny_zip(receipts))},
  };
  for (const auto& [name, content] : too_long) {
    auto cut = call("ingest_into_mini_app", json::Value{{"appId", tool}, {"filename", name}, {"content", content}});
    ASSERT_FALSE(cut.has_value()) << name << ": " << cut->json_text().substr(0, 300);
    EXPECT_EQ(quorvel::core::shown_text(cut.error()),
              "Nothing was added: " + name +
                  " is longer than Quorvel reads from one file (250,000 characters, 250 rows of a sheet, or 12 "
                  "files of an archive), so only a part of it could be read. Split it into smaller files and add "
                  "each one.");
    EXPECT_EQ(*state->factory->load_data(tool), json::Value::object());
  }
  // An archive some of whose files are not in its reading, or a document
  // whose pages are pictures, is refused with the reader's reasons: the
  // rest of the archive was added unsaid, and the scan was "could not be
  // read" with no word of why.
  const std::pair<std::string, std::string> unread[] = {
      {"bundle.zip",
       "Nothing was added: not all of bundle.zip could be read. scan.png was left out: a picture inside an archive "
       "is not read. broken.pdf was left out: it could not be read (the PDF could not be opened: "},
      {"scan.pdf",
       "Nothing was added: scan.pdf could not be read. This PDF has no text layer: its pages are pictures."},
  };
  const std::string bundle =
      testing_kit::tiny_zip({{"receipt.txt", "Shop 12.50"},
                             {"scan.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0')},
                             {"broken.pdf", "%PDF-1.4\nno"}});
  for (const auto& [name, shown] : unread) {
    const std::string content = name == "bundle.zip" ? data_url("application/zip", bundle)
                                                     : data_url("application/pdf", testing_kit::tiny_pdf({}));
    auto refused = call("ingest_into_mini_app", json::Value{{"appId", tool}, {"filename", name}, {"content", content}});
    ASSERT_FALSE(refused.has_value()) << name << ": " << refused->json_text().substr(0, 300);
    EXPECT_TRUE(quorvel::core::shown_text(refused.error()).starts_with(shown))
        << quorvel::core::shown_text(refused.error());
    EXPECT_EQ(*state->factory->load_data(tool), json::Value::object());
  }
  EXPECT_EQ(mutations_of(events, tool), 0);

  // The reader's failure is its display text.
  auto damaged = call("extract_file_via_nolk", json::Value{{"filename", "broken.pdf"},
                                                           {"content", data_url("application/pdf", "%PDF-1.4\nno")}});
  ASSERT_FALSE(damaged.has_value());
  EXPECT_TRUE(quorvel::core::shown_text(damaged.error()).starts_with("Nolk Viewer reader failed: "))
      << quorvel::core::shown_text(damaged.error());
  // Dropped on a tool, a file nothing could read is not kept as its bytes.
  auto unreadable = call("ingest_into_mini_app", json::Value{{"appId", tool},
                                                             {"filename", "broken.pdf"},
                                                             {"content", data_url("application/pdf", "%PDF-1.4\nno")}});
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(quorvel::core::shown_text(unreadable.error()), quorvel::media::kFileUnreadableText);
  EXPECT_EQ(*state->factory->load_data(tool), json::Value::object());

  // Arguments as the frame reads them.
  auto missing = call("extract_file_via_nolk", json::Value{{"filename", "a.txt"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(
      quorvel::core::shown_text(missing.error()),
      "invalid args `content` for command `extract_file_via_nolk`: command extract_file_via_nolk missing required "
      "key content");
  auto typed = call("ingest_into_mini_app", json::Value{{"appId", tool}, {"filename", 3}, {"content", "x"}});
  ASSERT_FALSE(typed.has_value());
  EXPECT_EQ(quorvel::core::shown_text(typed.error()),
            "invalid args `filename` for command `ingest_into_mini_app`: invalid type: integer `3`, expected a string");
}

TEST_F(ExtractionCommandsTest, AVoiceNoteIsKeptAsWhatWasSaid) {
  const fs::path models = dir / "models";
  fs::create_directories(models);
  EnvGuard models_dir("QUORVEL_MODELS_DIR", models.string());
  // The stand-in speech program says the same words whatever it hears.
  const fs::path speech = dir / "whisper-cli";
  write_file(speech, "#!/bin/sh\necho 'Call the plumber $80'\n");
  ::chmod(speech.c_str(), 0755);
  state->media.whisper_cli = speech;
  const std::string tool = make_tool("voice");
  const json::Value memo = {
      {"appId", tool}, {"filename", "memo.wav"}, {"content", data_url("audio/wav", "RIFF" + std::string(40, '\1'))}};

  // Without its model the program is not run.
  auto unheard = call("ingest_into_mini_app", memo);
  ASSERT_FALSE(unheard.has_value());
  EXPECT_EQ(quorvel::core::shown_text(unheard.error()), quorvel::media::kNoSpeechModelText);
  EXPECT_EQ(*state->factory->load_data(tool), json::Value::object());

  write_file(models / std::string(quorvel::media::kSpeechModelFile), "weights");
  const json::Value data = ok("ingest_into_mini_app", memo);
  EXPECT_EQ(amounts(data), std::vector<double>{80.0}) << data.dump();
  EXPECT_EQ(data.dump().find("base64"), std::string::npos) << data.dump();
}

TEST_F(ExtractionCommandsTest, APictureIsKeptAsTheWordsReadInIt) {
  const std::optional<fs::path> tesseract = quorvel::platform::find_on_path("tesseract");
  if (!tesseract) GTEST_SKIP() << "tesseract is not installed (scripts/install-deps.sh installs it)";
  const std::string picture =
      data_url("image/png", read_file(quorvel::testing::source_path("media-pipeline/tests/data/receipt.png")));
  const json::Value drop = {{"appId", make_tool("receipts")}, {"filename", "receipt.png"}, {"content", picture}};

  // The tesseract PATH leads to reads what the page sends.
  const json::Value data = ok("ingest_into_mini_app", drop);
  ASSERT_EQ(data["expenses"].size(), 1u) << data.dump();
  const json::Value& row = data["expenses"][0];
  EXPECT_EQ(row["amount"], 12.5) << row.dump();
  EXPECT_NE(row.dump().find("Corner Shop"), std::string::npos) << row.dump();
  EXPECT_EQ(data.dump().find("data:image"), std::string::npos);
  EXPECT_EQ(data.dump().find("base64"), std::string::npos);

  // A till's print without "$": the total is its amount (not the year, the
  // time, the phone or the business number), the day is the one printed.
  const std::string till = data_url(
      "image/png", read_file(quorvel::testing::source_path("media-pipeline/tests/data/till_receipt.png")));
  const json::Value read =
      ok("ingest_into_mini_app", {{"appId", make_tool("till")}, {"filename", "till.png"}, {"content", till}});
  ASSERT_EQ(read["expenses"].size(), 1u) << read.dump();
  EXPECT_EQ(read["expenses"][0]["amount"], 13.7) << read.dump();
  EXPECT_EQ(read["expenses"][0]["date"], "2026-12-01") << read.dump();
  EXPECT_EQ(read["expenses"][0]["vendor"], "Corner Shop") << read.dump();

  // With no picture reader at all: told so, and nothing kept.
  const std::string empty = make_tool("empty");
  EnvGuard no_setting("TESSERACT_CLI_PATH", std::nullopt);
  EnvGuard no_path("PATH", (dir / "nothing-here").string());
  state->media.tesseract_cli.reset();
  core::EventReceiver events = core::subscribe_events(state->events);
  json::Value refused_drop = drop;
  refused_drop["appId"] = empty;
  auto refused = call("ingest_into_mini_app", refused_drop);
  ASSERT_FALSE(refused.has_value()) << refused->json_text();
  EXPECT_EQ(quorvel::core::shown_text(refused.error()), quorvel::media::kNoPictureReaderText);
  EXPECT_EQ(mutations_of(events, empty), 0);
  EXPECT_EQ(*state->factory->load_data(empty), json::Value::object());
}

// The same file dropped again: its rows are in the tool already and are not
// added again, also after a restart; every drop says what it added. Once its
// rows are gone (an undo), or the file says something else, it adds again.
TEST_F(ExtractionCommandsTest, AFileDroppedTwiceAddsItsRowsOnce) {
  const std::string tool = make_tool("costs");
  const std::string csv = "vendor,amount\nTile Depot,120\nPaint World,45.50\nBunnings,300\n";
  const json::Value drop = {{"appId", tool}, {"filename", "costs.csv"}, {"content", csv}};
  const auto total = [this, &tool] {
    double sum = 0;
    for (const json::Value& row : state->factory->load_data(tool)->value("expenses", json::Value::array()))
      sum += row.value("amount", 0.0);
    return sum;
  };
  const auto added_of = [](json::Value answer) { return answer[std::string(quorvel::factory::kAddedMember)]; };

  const json::Value first = added_of(ok("ingest_into_mini_app", drop));
  EXPECT_EQ(first["rows"], 3);
  EXPECT_EQ(first["note"], "Added 3 rows from costs.csv.");
  EXPECT_EQ(first["already"], false);
  EXPECT_DOUBLE_EQ(total(), 465.5);

  for (int round = 0; round < 2; ++round) {
    core::EventReceiver events = core::subscribe_events(state->events);
    const json::Value answer = ok("ingest_into_mini_app", drop);
    const json::Value again = added_of(answer);
    EXPECT_EQ(again["rows"], 0) << round;
    EXPECT_EQ(again["already"], true);
    EXPECT_EQ(again["note"], "Nothing was added: costs.csv was added before, and its 3 rows are in the tool still.");
    EXPECT_EQ(again["ids"], first["ids"]);
    EXPECT_EQ(answer["expenses"].size(), 3u);
    EXPECT_DOUBLE_EQ(total(), 465.5) << round;
    EXPECT_EQ(mutations_of(events, tool), 0);
    // What was dropped is kept beside the data: a restart knows it.
    dispatcher.reset();
    state.reset();
    build_state();
    ASSERT_TRUE(state);
  }
  // The tool's stored data never holds the answer's note.
  EXPECT_FALSE(state->factory->load_data(tool)->contains(std::string(quorvel::factory::kAddedMember)));

  // Its rows taken out again (as the page's Undo does): it adds again.
  ok("save_mini_app_data", json::Value{{"appId", tool}, {"data", {{"expenses", json::Value::array()}}}});
  EXPECT_EQ(added_of(ok("ingest_into_mini_app", drop))["rows"], 3);
  // Another file of the same name adds its rows.
  json::Value changed = drop;
  changed["content"] = "vendor,amount\nGlass Co,80\nTiler,410\n";
  EXPECT_EQ(added_of(ok("ingest_into_mini_app", changed))["note"], "Added 2 rows from costs.csv.");
  EXPECT_DOUBLE_EQ(total(), 955.5);
  // A file that brings no row says so.
  const json::Value words = {{"appId", tool}, {"filename", "ask.txt"}, {"content", "please show tax"}};
  EXPECT_EQ(added_of(ok("ingest_into_mini_app", words))["note"],
            "No row was added from ask.txt: Quorvel read it but found no row in it.");
}

// The example tools: a file dropped on a tool whose parts show one list.
class DropOnExampleTest : public ExtractionCommandsTest {
 protected:
  void SetUp() override {
    ExtractionCommandsTest::SetUp();
    if (HasFatalFailure()) return;
    auto installed = quorvel::factory::install_example_tools(state->factory->folders(), true);
    ASSERT_TRUE(installed.has_value()) << core::format_core_error(installed.error());
  }
};

const std::vector<std::string> kInvoiceLines = {
    "Acme Plumbing Pty Ltd", "Tax invoice 1042",   "Date: 12/03/2026", "Labour $540.00",
    "Materials $872.50",     "Subtotal $1,412.50", "GST $141.25",      "TOTAL DUE: $1,412.50",
};

TEST_F(DropOnExampleTest, AnInvoiceIsOneEntryOfItsTotal) {
  const std::string tool = "app-renovation-tracker";
  const json::Value before = *state->factory->load_data(tool);
  const json::Value data =
      ok("ingest_into_mini_app",
         json::Value{{"appId", tool},
                     {"filename", "invoice-1042.pdf"},
                     {"content", data_url("application/pdf", testing_kit::tiny_pdf(kInvoiceLines))}},
         {"miniapp-" + tool, true, tool});
  ASSERT_EQ(data["expenses"].size(), before["expenses"].size() + 1) << data.dump();
  const json::Value& row = data["expenses"][0];
  EXPECT_EQ(row["amount"], 1412.5) << row.dump();
  EXPECT_EQ(row["vendor"], "Acme Plumbing Pty Ltd") << row.dump();
  EXPECT_EQ(row["category"], "Plumbing") << row.dump();
  EXPECT_EQ(row["date"], "2026-03-12") << row.dump();
  // Only the columns the tool has, and the old rows as they were.
  for (const auto& [key, value] : row.items())
    EXPECT_TRUE(before["expenses"][0].contains(key) || key == "source") << key << " in " << row.dump();
  EXPECT_EQ(json::Value(std::vector<json::Value>(data["expenses"].begin() + 1, data["expenses"].end())),
            before["expenses"]);
}

TEST_F(DropOnExampleTest, ADocumentGoesIntoTheOneListTheToolShows) {
  const std::string tool = make_tool("jobs");
  ASSERT_TRUE(
      ok("save_mini_app_data", json::Value{{"appId", tool}, {"data", {{"jobs", json::Value::array()}}}}).is_object());
  auto blueprint = state->factory->load_blueprint(tool);
  ASSERT_TRUE(blueprint.has_value());
  core::WidgetNode grid;
  grid.id = "w_jobs";
  grid.widget_type = "data.grid";
  grid.binding_key = "jobs";
  grid.props = {{"columns", {"job", "fee"}}, {"money_columns", {"fee"}}};
  blueprint->widgets = {grid};
  auto saving = state->factory->save_blueprint(tool, *blueprint);
  ASSERT_TRUE(core::block_on(std::move(saving)).has_value());

  const json::Value data =
      ok("ingest_into_mini_app",
         json::Value{
             {"appId", tool}, {"filename", "quote.txt"}, {"content", "Paint $45.00\nTiles $120.50\nTotal $165.50"}});
  EXPECT_FALSE(data.contains("expenses")) << data.dump();
  ASSERT_EQ(data["jobs"].size(), 2u) << data.dump();
  std::vector<std::pair<std::string, double>> rows;
  for (const json::Value& row : data["jobs"]) {
    EXPECT_FALSE(row.contains("amount") || row.contains("vendor") || row.contains("cost")) << row.dump();
    rows.emplace_back(row.value("job", std::string()), row.value("fee", 0.0));
  }
  std::ranges::sort(rows);
  // Each line's words go to the job, its amount to the fee.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, double>>{{"Paint", 45.0}, {"Tiles", 120.5}}));
}

// ---- the same words as a file or from the phone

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

// The same words dropped as a file on the example renovation tracker and
// sent to it from the phone.
class DroppedOrSentTest : public DropOnExampleTest {
 protected:
  json::Value data() { return state->factory->load_data(std::string(kTool)).value(); }

  // The rows of the tool's expenses that are not among `before`, in the
  // order the list holds them (dates only where `want` names one).
  std::vector<Row> rows_since(const std::vector<std::string>& before, const std::vector<Row>& want) {
    std::vector<Row> added;
    const json::Value now = data();
    for (const json::Value& row : now["expenses"]) {
      if (std::find(before.begin(), before.end(), row["id"].get<std::string>()) != before.end()) continue;
      added.emplace_back(row.value("vendor", std::string()), row.value("amount", 0.0),
                         row.value("date", std::string()));
    }
    for (std::size_t i = 0; i < added.size() && i < want.size(); ++i)
      if (want[i].date.empty()) added[i].date.clear();
    return added;
  }

  // Drops `text` as a file named `name`; answers the drop's sentence.
  std::string drop(const std::string& name, const std::string& text) {
    const json::Value answer =
        ok("ingest_into_mini_app", json::Value{{"appId", kTool}, {"filename", name}, {"content", text}});
    return answer[std::string(quorvel::factory::kAddedMember)].value("note", std::string());
  }
  std::string send(const std::string& text) { return send_from_phone(*dispatcher, std::string(kTool), text); }
};

// Each wording gives these rows (vendor, amount, and the date where one is
// written), first row first, dropped as a file and sent from the phone.
TEST_F(DroppedOrSentTest, EachWordingIsTheSameRowsDroppedOrSent) {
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
      {"2 coffees at 4.50 each", {{"2 coffees", 9}}},
      {"3 pies 5.50 apiece", {{"3 pies", 16.5}}},
      // Neither a currency nor a date is a part of a name.
      {"Plumber \u20ac320", {{"Plumber", 320}}},
      {"Electrician 85 AUD", {{"Electrician", 85}}},
      {"Paint 1/11/2024 $80", {{"Paint", 80, "2024-11-01"}}},
      // Money back is negative; thousands and each-prices as written.
      {"Refund shoes -15.00", {{"Refund shoes", -15}}},
      {"Kettle returned (15.00)", {{"Kettle returned", -15}}},
      {"Hotel 1'250.50 CHF", {{"Hotel", 1250.5}}},
      {"2x Beer @ 6.50", {{"2x Beer", 13}}},
      {"Coffee 3,80 / Lunch 12,40", {{"Coffee", 3.8}, {"Lunch", 12.4}}},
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
TEST_F(DroppedOrSentTest, ABlankNoteAddsNothingAndSaysSo) {
  const json::Value before = data();
  EXPECT_EQ(drop("blank.txt", "   \n  "), "Nothing was added from blank.txt: it holds no words.");
  EXPECT_EQ(send("   "), std::string(quorvel::bridge::kNoRowAddedText));
  EXPECT_EQ(data()["expenses"], before["expenses"]);
}

// A file's dates are kept as ISO dates, day and month told apart for the
// file as a whole: a first number above 12 says day first, a second one
// above 12 month first, and a file that tells neither is read as the tool's
// region writes dates (day first) and the answer says so.
TEST_F(DroppedOrSentTest, AFilesDatesAreKeptAsIsoDates) {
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
