// Archiving: the Markdown and HTML exports and the guarded folder removal.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include <set>
#include <string>

#include "quorvel/factory/archive.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using Archive = StoreFixture;

// The whole export when the data holds no list it knows. "T" and "S" are the title and the
// saved-on text that the cases below pass in.
constexpr const char* kHead = "# Saved Summary: T\n\n- **Saved on:** `S`\n\n";

TEST(ArchiveMarkdown, Sections) {
  struct Case {
    const char* name;
    const char* data;
    std::string expected;
  };
  const std::string items_head =
      "## Recorded Items\n\n| Date | Item / Supplier | Category | Amount | Notes |\n| :--- | :--- | :--- | :--- | :--- |\n";
  const std::string stops_head =
      "## Schedule & Stops\n\n| Day | Time | Activity | Location | Cost |\n| :--- | :--- | :--- | :--- | :--- |\n";
  // A row is written for each element, whatever its kind. In "expense values" the amounts count as
  // 12.50, 0 for the text "12", 7.00 and 0 for the element that is no object, so the total is
  // 19.50. A missing or non-text field becomes "-", except notes, whose cell stays empty. Expenses
  // end in a total even when the list is empty; activities have none.
  const Case cases[] = {
      {"no lists", R"({"other": [1]})", kHead},
      {"not an object", R"([1, 2])", kHead},
      {"lists of another kind", R"({"expenses": {}, "activities": "x"})", kHead},
      {"empty expenses", R"({"expenses": []})", std::string(kHead) + items_head + "\n**Total:** **$0.00**\n\n"},
      {"expense values",
       R"({"expenses": [{"date": "2025-03-01", "vendor": "Hardware & Co", "category": "Tools", "amount": 12.5, "notes": "drill"},
                        {"amount": "12"}, {"amount": 7, "vendor": 5}, "not a row"]})",
       std::string(kHead) + items_head + "| 2025-03-01 | Hardware & Co | Tools | $12.50 | drill |\n" +
           "| - | - | - | $0.00 |  |\n| - | - | - | $7.00 |  |\n| - | - | - | $0.00 |  |\n" +
           "\n**Total:** **$19.50**\n\n"},
      {"activities",
       R"({"activities": [{"day": "Sat", "time": "09:00", "title": "Market", "location": "Queen Vic", "cost": 20}, {}]})",
       std::string(kHead) + stops_head + "| Sat | 09:00 | Market | Queen Vic | $20.00 |\n| - | - | - | - | $0.00 |\n\n"},
  };
  for (const auto& c : cases) {
    auto data = json::parse(c.data);
    // Guards the dereference below against a mistyped literal in the table.
    ASSERT_TRUE(data.has_value()) << c.name;
    EXPECT_EQ(factory::archive_markdown("T", "S", *data), c.expected) << c.name;
  }
}

// The cells of a table line as a Markdown reader splits it: at every "|"
// that no backslash escapes (a doubled backslash escapes nothing).
std::vector<std::string> table_cells(const std::string& line) {
  // Text before the first bar and after the last counts as a cell too, so "| a |" gives three:
  // empty, " a " and empty.
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Takes the backslash and the next character as a pair. In "\\|" the pair is the two
    // backslashes, so the bar after them still splits; in "\|" the bar is part of the pair and
    // does not. A backslash that ends the line has no partner and is kept as plain text.
    if (line[i] == '\\' && i + 1 < line.size()) {
      cell += line.substr(i, 2);
      ++i;
    } else if (line[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  // Adds the rest after the last bar, which is empty for a line that ends in one.
  cells.push_back(cell);
  return cells;
}

// A value holding a "|", a line break or a backslash stays in its own cell,
// and the title stays on its heading's line.
TEST(ArchiveMarkdown, ValuesStayInTheirCells) {
  const json::Value data = json::Value{
      {"expenses", json::Value::array({json::Value{{"date", "2025-03-01"},
                                                   {"vendor", "A|B"},
                                                   {"category", "C:\\|D\\"},
                                                   {"amount", 5},
                                                   {"notes", "line one\nline two\r\nthree\rfour"}}})},
      {"activities",
       json::Value::array({json::Value{
           {"day", "Sat|Sun"}, {"time", "9\\"}, {"title", "Walk\n| x | y |"}, {"location", "Pier\\\\"}, {"cost", 1}}})},
  };
  // In the heading the line break turns into a space and the bars stay as they are, since a
  // heading has no cells; in table cells a break becomes <br>.
  const std::string md = factory::archive_markdown("Trip\n| :--- |", "S", data);
  EXPECT_TRUE(md.starts_with("# Saved Summary: Trip | :--- |\n\n- **Saved on:** `S`\n\n")) << md;
  EXPECT_NE(md.find("| 2025-03-01 | A\\|B | C:\\\\\\|D\\\\ | $5.00 | line one<br>line two<br>three<br>four |\n"),
            std::string::npos)
      << md;
  EXPECT_NE(md.find("| Sat\\|Sun | 9\\\\ | Walk<br>\\| x \\| y \\| | Pier\\\\\\\\ | $1.00 |\n"), std::string::npos)
      << md;
  // Every line of a table has as many cells as its head.
  std::size_t lines = 0;
  std::size_t from = 0;
  while (from < md.size()) {
    const std::size_t end = md.find('\n', from);
    const std::string line = md.substr(from, end - from);
    // Steps past the newline. This relies on the text ending in one, as the sections expected
    // above do.
    from = end + 1;
    // Heads, separator rows and data rows begin with "| "; headings, the saved-on line and the
    // total do not.
    if (!line.starts_with("| ")) continue;
    ++lines;
    // Five columns plus the empty pieces before the first bar and after the last make seven.
    EXPECT_EQ(table_cells(line).size(), 7u) << line;
  }
  // Two tables of three lines each: head, separator and one row. A break left inside a value would
  // change this number.
  EXPECT_EQ(lines, 6u);
}

TEST_F(Archive, ExportsThenRemovesTheFolderOnce) {
  auto meta = make("arch", core::LifespanTier::Flash, json::Value{{"expenses", json::Value::array()}});
  store->page_maker = factory::default_page_maker();
  std::vector<std::string> removed;
  // Notes the id and then throws, to show that a failure while removing the tool's app does not
  // stop the archiving or turn its result into an error.
  store->remove_tool_app = [&removed](std::string_view id) {
    removed.emplace_back(id);
    throw std::runtime_error("its shortcut is gone already");
  };
  auto archived = run(store->archive_app("arch"));
  ASSERT_TRUE(archived.has_value()) << core::format_core_error(archived.error());
  // One entry shows that the hook was called once, and with the id of the tool.
  EXPECT_EQ(removed, (std::vector<std::string>{"arch"}));
  EXPECT_EQ(archived->markdown_path, folders().archives / "arch_archive.md");
  EXPECT_EQ(archived->html_path, folders().archives / "arch_archive.html");
  // The preview handed to the caller is the exact text of the file, so other tests here can check
  // the preview in its place.
  EXPECT_EQ(read_file(archived->markdown_path), archived->markdown_preview);
  EXPECT_FALSE(fs::exists(meta.storage_dir));
  auto text = factory::archived_app_to_json(*archived);
  ASSERT_TRUE(text.has_value());
  // Compared as text because the order of the keys is part of what is checked.
  EXPECT_TRUE(text->starts_with(R"({"app_id":"arch","title":"Tool arch","markdown_path":")")) << *text;

  // The folder went with the first call, so the second finds no tool and reports that instead of
  // writing another pair of exports.
  auto twice = run(store->archive_app("arch"));
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().kind(), core::CoreError::Kind::NotFound);
}

TEST_F(Archive, HtmlShowsMarkupAsText) {
  // The value tries to close a surrounding pre element and open a script, which works if the data
  // goes into the page unescaped.
  make("h", core::LifespanTier::Project, json::Value{{"note", "</pre><script>x()</script>"}});
  // The lambda is called on the spot: it loads the stored blueprint, changes just the title and
  // hands it to the save. The archive is then expected to show that title.
  ASSERT_TRUE(run(store->save_blueprint("h", [&] {
                auto bp = *store->load_blueprint("h");
                bp.title = "A <b>bold</b> & plan";
                return bp;
              }())).has_value());
  auto archived = run(store->archive_app("h"));
  ASSERT_TRUE(archived.has_value());
  const std::string html = read_file(archived->html_path);
  EXPECT_NE(html.find("<title>Saved Summary \u2014 A &lt;b&gt;bold&lt;/b&gt; &amp; plan</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>A &lt;b&gt;bold&lt;/b&gt; &amp; plan</h1>"), std::string::npos);
  // The bare tag may not occur anywhere in the page, so the search needs no position. This holds
  // as long as the export has no script or b element of its own.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST_F(Archive, OnlyTheToolsOwnFolderIsDeleted) {
  // Records whose storage_dir names another place: the lifespan folder, its
  // parent, a folder outside, a link to a folder outside. The tool's files
  // are those of its own folder, which alone is archived and deleted.
  const fs::path outside = dir / "outside";
  fs::create_directories(outside / "keep");
  write_file(outside / "keep" / "precious.txt", "x");
  // A link inside project_apps whose target lies outside. It serves as a storage_dir in the
  // "to-link" case and as a would-be tool folder at the end.
  fs::create_directory_symlink(outside / "keep", folders().project_apps / "link");
  struct Case {
    std::string id;
    fs::path storage_dir;
  };
  // The "dotdot" path climbs from project_apps through data to the test directory and ends in the
  // same outside/keep, so comparing the beginnings of paths would take it for a place inside.
  const Case cases[] = {
      {"root", folders().project_apps},
      {"parent", dir / "data"},
      {"outside", outside / "keep"},
      {"dotdot", folders().project_apps / ".." / ".." / "outside" / "keep"},
      {"to-link", folders().project_apps / "link"},
  };
  for (const auto& c : cases) {
    auto meta = make(c.id, core::LifespanTier::Project, json::Value{{"expenses", json::Value::array()}});
    meta.storage_dir = c.storage_dir;
    // Each tool is created in the normal way and its record then overwritten, so storage_dir is
    // the one thing wrong with it.
    write_file(folders().project_apps / c.id / "manifest.json", *core::mini_app_metadata_to_json_pretty(meta));
    auto archived = run(store->archive_app(c.id));
    ASSERT_TRUE(archived.has_value()) << c.id << ": " << core::format_core_error(archived.error());
    EXPECT_FALSE(fs::exists(folders().project_apps / c.id)) << c.id;
    // Checked in each round, since a single deletion at the wrong place would also take away what
    // the later cases need.
    EXPECT_TRUE(fs::exists(c.storage_dir)) << c.id;
  }
  EXPECT_EQ(read_file(outside / "keep" / "precious.txt"), "x");
  EXPECT_TRUE(fs::is_directory(folders().project_apps));
  // A tool folder that is itself a link is no tool: nothing is archived.
  EXPECT_EQ(run(store->archive_app("link")).error().kind(), core::CoreError::Kind::NotFound);
  // The link has to survive as well, not just the files behind it.
  EXPECT_TRUE(fs::is_symlink(folders().project_apps / "link"));
}

TEST_F(Archive, AnIdThatCannotNameAFileIsNotArchived) {
  // Built by hand because create_app refuses an id with a space.
  core::MiniAppMetadata meta;
  meta.app_id = "bad id";
  meta.title = "T";
  meta.created_at = meta.updated_at = "2025-01-01T00:00:00+00:00";
  meta.storage_dir = folders().flash_apps / "bad id";
  fs::create_directories(meta.storage_dir);
  write_file(meta.storage_dir / "manifest.json", *core::mini_app_metadata_to_json_pretty(meta));
  auto archived = run(store->archive_app("bad id"));
  ASSERT_FALSE(archived.has_value());
  // Storage and not NotFound: the refusal is about the id, which would become part of the export
  // names.
  EXPECT_EQ(archived.error().kind(), core::CoreError::Kind::Storage);
  // Refusing has to come before any change, so the tool is still in place and the archives are
  // empty.
  EXPECT_TRUE(fs::exists(meta.storage_dir / "manifest.json"));
  EXPECT_TRUE(fs::is_empty(folders().archives));
}

// A tool whose data.json cannot be read as data is removed with the file's
// bytes kept as they were beside its exports, and the summary says so.
TEST_F(Archive, DataThatCannotBeReadIsKeptAsItWas) {
  const auto cases = damaged_forms_of(rows_text(31));
  for (const DamagedBytes& c : cases) {
    SCOPED_TRACE(c.name);
    // The position in the list, found by subtracting pointers, gives ids d-0, d-1 and so on. Ids
    // that differ keep the export names free of the number that a repeated id gets.
    const std::string id = std::string("d-") + std::to_string(&c - cases.data());
    auto meta = make(id, core::LifespanTier::Project, json::Value::object());
    // Written straight to the file, because saving through the store would not leave such bytes
    // there.
    write_file(meta.storage_dir / "data.json", c.bytes);
    auto archived = run(store->archive_app(id));
    ASSERT_TRUE(archived.has_value()) << core::format_core_error(archived.error());
    const fs::path kept = folders().archives / (id + "_archive_data.json");
    EXPECT_EQ(read_file(kept), c.bytes);
    // Stops at the opening bracket because the reason inside it depends on the kind of damage; the
    // rest of the sentence is matched on its own.
    EXPECT_NE(archived->markdown_preview.find("- **Data:** The tool's data file could not be read ("),
              std::string::npos)
        << archived->markdown_preview;
    EXPECT_NE(archived->markdown_preview.find("so its bytes are kept as they were in " + id + "_archive_data.json."),
              std::string::npos);
    EXPECT_NE(read_file(archived->html_path).find(id + "_archive_data.json"), std::string::npos);
    EXPECT_FALSE(fs::exists(meta.storage_dir));
  }
}

// The files a tool kept aside (a data file a save replaced, a blueprint
// made afresh) go into the archives with it, as they were, and the summary
// names each and where it is; a second archive of the id keeps its own.
TEST_F(Archive, FilesTheToolKeptAsideAreArchivedAndNamed) {
  // The first round's archive removes the folder, so the second can create the same id again and
  // meets the archives of the first.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const auto meta = make("aside", core::LifespanTier::Flash, json::Value::object());
    // The first 40 bytes of a longer text, so the JSON breaks off and cannot be parsed.
    const std::string lost_rows = rows_text(12).substr(0, 40);
    write_file(meta.storage_dir / "data.json", lost_rows);
    // Saving over data that cannot be read sets the old file aside and reports its path under
    // __kept_aside in the answer.
    auto saved = run(store->save_data("aside", json::Value{{"expenses", json::Value::array()}}, "test"));
    ASSERT_TRUE(saved.has_value());
    const fs::path data_kept = saved->at("__kept_aside").at("file").get<std::string>();
    write_file(meta.storage_dir / "blueprint.json", "{\"title\": ");
    // Called for its side effect: loading the cut-off blueprint sets it aside and writes a fresh
    // one.
    ASSERT_TRUE(store->load_blueprint("aside").has_value());
    std::vector<std::string> kept;
    for (const std::string& name : names_in(meta.storage_dir))
      if (name.find(".unreadable-") != std::string::npos) kept.push_back(name);
    // One file from the save and one from the blueprint load; the indexing and the "2 files" in
    // the summary rest on this number.
    ASSERT_EQ(kept.size(), 2u);

    auto archived = run(store->archive_app("aside"));
    ASSERT_TRUE(archived.has_value()) << core::format_core_error(archived.error());
    // The second archive of an id takes "-2" after the id, and the files kept aside follow the
    // same stem, so the two rounds do not share a name.
    const std::string stem = round == 1 ? "aside" : "aside-2";
    const std::string& summary = archived->markdown_preview;
    EXPECT_NE(summary.find("## Kept Aside\n\nThe tool had kept aside 2 files that it could not read; they are kept "
                           "as they were:\n\n"),
              std::string::npos)
        << summary;
    const std::string html = read_file(archived->html_path);
    for (const std::string& name : kept) {
      const fs::path in_archives = folders().archives / (stem + "_archive_" + name);
      EXPECT_NE(summary.find("- `" + name + "` in `" + in_archives.filename().string() + "`\n"), std::string::npos)
          << summary;
      EXPECT_NE(html.find(in_archives.filename().string()), std::string::npos);
    }
    EXPECT_EQ(read_file(folders().archives / (stem + "_archive_" + data_kept.filename().string())), lost_rows);
    // names_in returns a sorted set, so the blueprint's copy comes before the data's and is
    // kept[0].
    EXPECT_EQ(read_file(folders().archives / (stem + "_archive_" + kept[0])), "{\"title\": ");
    EXPECT_FALSE(fs::exists(meta.storage_dir));
  }
  // A tool that kept nothing aside says nothing of it.
  make("plain");
  auto plain = run(store->archive_app("plain"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->markdown_preview.find("Kept Aside"), std::string::npos);
}

// What the person kept in a tool's folder goes into the archives with it, as
// it was: their own files (a hard link to the data among them), a folder of
// theirs with all it holds, links as links (never followed out of the
// folder), a named pipe; a socket, which holds no bytes, is named as not
// kept. The summary and the answer name each; the tool's own files are not
// among them. A second archive of the id keeps its own.
TEST_F(Archive, ThePersonsOwnFilesInTheFolderAreArchivedAndNamed) {
  const fs::path outside = dir / "outside.txt";
  write_file(outside, "not the tool's");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const auto meta = make("own", core::LifespanTier::Project, json::Value{{"expenses", json::Value::array()}});
    const fs::path folder = meta.storage_dir;
    write_file(folder / "seed-order.txt", "6 trays of basil");
    // A second name for the same file as data.json. The name has to decide what is the person's:
    // data.json is the tool's, while backup.json must be archived although both share one inode.
    ASSERT_EQ(::link((folder / "data.json").c_str(), (folder / "backup.json").c_str()), 0);
    const std::string data_bytes = read_file(folder / "data.json");
    fs::create_directories(folder / "photos" / "2024");
    write_file(folder / "photos" / "shed.txt", "the shed");
    write_file(folder / "photos" / "2024" / "roof.txt", "the roof");
    write_file(folder / ".notes", "hidden");
    // Differs from the 0600 the store gives its own files, so the mode found in the archives shows
    // whether it was carried over.
    ASSERT_EQ(::chmod((folder / "seed-order.txt").c_str(), 0640), 0);
    // A relative target, which still resolves in the archives because photos is kept beside it.
    fs::create_symlink("photos/shed.txt", folder / "latest");
    fs::create_symlink(outside, folder / "elsewhere");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sock_path = (folder / "sock").string();
    // sun_path has a fixed size, and strictly less leaves room for the closing zero that address{}
    // already put there.
    ASSERT_LT(sock_path.size(), sizeof address.sun_path);
    std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
    // Binding is what creates the socket file. Closing the descriptor afterwards leaves the file
    // in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
    // The tool's own bookkeeping is the tool's, not the person's.
    write_file(folder / "intake.json", "{}");

    auto archived = run(store->archive_app("own"));
    ASSERT_TRUE(archived.has_value()) << core::format_core_error(archived.error());
    EXPECT_FALSE(fs::exists(folder));
    // The whole folder of kept files gets the number in the second round, so the names inside it
    // stay as the person gave them.
    const fs::path files = folders().archives / (round == 1 ? "own_archive_files" : "own-2_archive_files");
    std::vector<std::pair<std::string, std::string>> named;
    for (const factory::KeptFile& kept : archived->kept_files)
      named.emplace_back(kept.name, kept.kept_as ? kept.kept_as->string() : "(not kept)");
    // Sorted by name, with a slash after a folder. data.json, intake.json and the tool's other
    // files are missing from the list, and photos is named once, not file by file.
    EXPECT_EQ(named, (std::vector<std::pair<std::string, std::string>>{
                         {".notes", (files / ".notes").string()},
                         {"backup.json", (files / "backup.json").string()},
                         {"elsewhere", (files / "elsewhere").string()},
                         {"latest", (files / "latest").string()},
                         {"photos/", (files / "photos").string()},
                         {"pipe", (files / "pipe").string()},
                         {"seed-order.txt", (files / "seed-order.txt").string()},
                         {"sock", "(not kept)"}}));
    EXPECT_EQ(read_file(files / "seed-order.txt"), "6 trays of basil");
    struct stat st {};
    ASSERT_EQ(::stat((files / "seed-order.txt").c_str(), &st), 0);
    // Masks off the file type so that just the permission bits are compared.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(files / "backup.json"), data_bytes);
    EXPECT_EQ(read_file(files / "photos" / "2024" / "roof.txt"), "the roof");
    EXPECT_EQ(fs::read_symlink(files / "latest"), fs::path("photos/shed.txt"));
    // Reading through the link shows that it works at its new place too, not just that its target
    // text was copied.
    EXPECT_EQ(read_file(files / "latest"), "the shed");
    EXPECT_EQ(fs::read_symlink(files / "elsewhere"), outside);
    EXPECT_EQ(read_file(outside), "not the tool's");
    // symlink_status looks at the entry without opening it; reading a pipe that has no writer
    // would block the test.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(files / "pipe")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(files / "sock")));
    EXPECT_FALSE(fs::exists(files / "intake.json"));

    const std::string& summary = archived->markdown_preview;
    // The 8 counts all names in the list above, the socket included, although that one is not
    // kept.
    EXPECT_NE(summary.find("## Your Files\n\nThe tool's folder held 8 things of your own besides the tool; they are "
                           "kept as they were in " + files.filename().string() + ":\n\n- `.notes`\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("- `photos/`\n"), std::string::npos);
    EXPECT_NE(summary.find("- `sock` (not kept: it holds no bytes to keep)\n"), std::string::npos);
    EXPECT_NE(read_file(archived->html_path).find("seed-order.txt"), std::string::npos);
    const std::string text = factory::archived_app_to_json(*archived).value();
    EXPECT_NE(text.find(R"(,"kept_files":[{"name":".notes","kept_as":")" + (files / ".notes").string() + "\"}"),
              std::string::npos)
        << text;
    // A thing that was not kept has null for its path, and the socket comes last in the sorted
    // list.
    EXPECT_TRUE(text.ends_with(R"({"name":"sock","kept_as":null}]})")) << text;
  }
  // A tool with nothing of the person's says so.
  make("plain");
  auto plain = run(store->archive_app("plain"));
  ASSERT_TRUE(plain.has_value());
  // The field is there as an empty array, so a reader need not handle its absence.
  EXPECT_TRUE(factory::archived_app_to_json(*plain).value().ends_with(R"(,"kept_files":[]})"));
  EXPECT_EQ(plain->markdown_preview.find("Your Files"), std::string::npos);
  // The folder for kept files is made when there is something to put in it, not for each archive.
  EXPECT_FALSE(fs::exists(folders().archives / "plain_archive_files"));
}

// Archiving a tool of an id archived before adds an archive of its own; the
// earlier one keeps its rows.
TEST_F(Archive, AnArchiveNeverTakesThePlaceOfAnother) {
  make("again", core::LifespanTier::Project, json::parse(R"({"expenses": [{"vendor": "First", "amount": 5}]})").value());
  auto first = run(store->archive_app("again"));
  ASSERT_TRUE(first.has_value());
  // Read before the second archive is made, so that a change to the first file would show in the
  // comparison further down.
  const std::string first_text = read_file(first->markdown_path);
  // Made without rows, so the two exports differ and one written over the other could not go
  // unnoticed.
  make("again", core::LifespanTier::Project, json::Value::object());
  auto second = run(store->archive_app("again"));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->markdown_path, folders().archives / "again-2_archive.md");
  EXPECT_EQ(second->html_path, folders().archives / "again-2_archive.html");
  EXPECT_EQ(read_file(first->markdown_path), first_text);
  // Makes sure that the unchanged text really held the row.
  EXPECT_NE(first_text.find("| First |"), std::string::npos);
}

// When the exports cannot be written the tool is put back as it was, and
// the person is told in a sentence.
TEST_F(Archive, AFailedArchivePutsTheToolBack) {
  auto meta = make("kept", core::LifespanTier::Project, json::Value{{"n", 1}});
  // The names before the attempt, to be compared with those found after it.
  const auto names = names_in(meta.storage_dir);
  ::chmod(folders().archives.c_str(), 0500);
  // Mode 0500 on the archives lets them be read and entered but not written, so the exports cannot
  // be created. The mode is set back right after the call, ahead of any check that could end the
  // test.
  auto archived = run(store->archive_app("kept"));
  ::chmod(folders().archives.c_str(), 0700);
  // Root is not bound by the permission bits, so the failure this test needs does not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes in a read-only folder";
  ASSERT_FALSE(archived.has_value());
  EXPECT_EQ(factory::failure_text(archived.error()),
            "Quorvel may not write in the folder of its tools, so the tool was not removed. Nothing was changed.");
  EXPECT_EQ(names_in(meta.storage_dir), names);
  EXPECT_EQ(store->load_data("kept").value(), (json::Value{{"n", 1}}));
  // Just the tool's own folder may be here; a working copy or a folder under another name left by
  // the attempt would show.
  EXPECT_EQ(names_in(folders().project_apps), (std::set<std::string>{"kept"}));
  // No half-written export may stay behind either.
  EXPECT_TRUE(fs::is_empty(folders().archives));
}

}  // namespace
}  // namespace store_test
