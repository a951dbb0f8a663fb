// Folders named as people name them, and the folder scan: its patterns,
// limits, amount filter and messages, and the folders it will not enter.

#include <atomic>

#include "connectors_support.hpp"
#include "quorvel/connectors/builtin.hpp"

namespace connectors_test {
namespace {

TEST(FolderNaming, UnderTheHomeSetting) {
  TempDir dir;
  const std::string d = (dir / "sandbox").string();
  // The sandbox folder is never created, so the paths expected below do not depend on anything
  // existing on disk.
  EnvGuard home("QUORVEL_HOME_DIR", d);
  struct Case {
    std::string_view named;
    std::string path;
  };
  // Case, quotes, outer spaces, "my ... folder" and "~/" are seen through only for the well-known
  // folders. Other names are joined to the home as written, so "my Quotes folder" keeps all its
  // words, and "~" or "home" alone become plain names under it. An absolute path is left alone.
  const Case cases[] = {
      {"Downloads", d + "/Downloads"},
      {"my downloads folder", d + "/Downloads"},
      {"~/downloads", d + "/Downloads"},
      {" 'Documents' ", d + "/Documents"},
      {"photos", d + "/Pictures"},
      {"Downloads/2024", d + "/Downloads/2024"},
      {"Quotes", d + "/Quotes"},
      {"my Quotes folder", d + "/my Quotes folder"},
      {"Down loads", d + "/Down loads"},
      {"~", d + "/~"},
      {"home", d + "/home"},
      {"/srv/invoices", "/srv/invoices"},
  };
  for (const Case& c : cases) EXPECT_EQ(connectors::resolve_named_folder(c.named).string(), c.path) << c.named;
  EnvGuard empty("QUORVEL_HOME_DIR", "");
  // This test does not set HOME, so the answer depends on the machine. All that can be checked is
  // that an empty setting no longer leads to the sandbox.
  EXPECT_NE(connectors::resolve_named_folder("Downloads").string(), d + "/Downloads");
}

TEST(FolderNaming, UnderTheDesktopsUserFolders) {
  TempDir dir;
  const std::string h = (dir / "me").string();
  // These two exist so that their names resolve into the home. "Invoices" has no such folder and
  // comes back unchanged, as a relative path.
  fs::create_directories(dir / "me" / "Quotes");
  fs::create_directories(dir / "me" / "my Quotes folder");
  fs::create_directories(dir / "config");
  // The names on disk differ from the usual ones, so an answer such as Fetched can come only from
  // this file. It holds both kinds of value, one under $HOME and one absolute.
  write_file(dir / "config" / "user-dirs.dirs",
             "# written by the desktop\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
             "XDG_PICTURES_DIR=\"/elsewhere/Pics\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
  // With this set, names would resolve under it, as in the test above, and neither HOME nor the
  // desktop's file would show in the answers.
  EnvGuard no_sandbox("QUORVEL_HOME_DIR", std::nullopt);
  EnvGuard home("HOME", h);
  EnvGuard config("XDG_CONFIG_HOME", (dir / "config").string());
  struct Case {
    std::string_view named;
    std::string path;
  };
  // Only the first part of a path is translated: "Documents/Quotes/2024" becomes Docs/Quotes/2024
  // under the home. "Down loads" finds Downloads here, unlike under the home setting, and a
  // backslash separates parts too. "music" stays as written although the desktop's file has a line
  // for it.
  const Case cases[] = {
      {"Downloads", h + "/Fetched"},
      {"DOWNLOADS", h + "/Fetched"},
      {"download", h + "/Fetched"},
      {"my downloads", h + "/Fetched"},
      {"my Downloads folder", h + "/Fetched"},
      {"~/Downloads", h + "/Fetched"},
      {"./Downloads", h + "/Fetched"},
      {"\"Downloads\"", h + "/Fetched"},
      {"Down loads", h + "/Fetched"},
      {"My Documents", h + "/Docs"},
      {"docs", h + "/Docs"},
      {"photos", "/elsewhere/Pics"},
      {"Pictures", "/elsewhere/Pics"},
      {"Desktop", h + "/Desktop"},
      {"Documents/Quotes", h + "/Docs/Quotes"},
      {"Documents\\Quotes", h + "/Docs/Quotes"},
      {"Documents/Quotes/2024", h + "/Docs/Quotes/2024"},
      {"~", h},
      {"~/", h},
      {"home", h},
      {"Home", h},
      {"Quotes", h + "/Quotes"},
      {"my Quotes folder", h + "/my Quotes folder"},
      {"Invoices", "Invoices"},
      {"music", "music"},
      {"/srv/x", "/srv/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(connectors::resolve_named_folder(c.named).string(), c.path) << c.named;

  // Without the desktop's file, or for a folder it does not name, the usual
  // folders of the home.
  const Case usual[] = {
      {"my Downloads folder", h + "/Downloads"}, {"downloads", h + "/Downloads"}, {"docs", h + "/Documents"},
      {"Documents/Quotes", h + "/Documents/Quotes"}, {"photos", h + "/Pictures"}, {"Desktop", h + "/Desktop"},
  };
  // The same process got Fetched a moment ago and must now get Downloads, so the file's contents
  // cannot be remembered from one call to the next.
  fs::remove(dir / "config" / "user-dirs.dirs");
  for (const Case& c : usual) EXPECT_EQ(connectors::resolve_named_folder(c.named).string(), c.path) << c.named;
  // A download entry that is just the home counts as no entry. Otherwise "downloads" would mean
  // the whole home folder.
  write_file(dir / "config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n");
  for (const Case& c : usual) EXPECT_EQ(connectors::resolve_named_folder(c.named).string(), c.path) << c.named;
}

// Finds the fs.scan_directory connector and replaces the document reader for the length of one
// test. A test prepares its folders with folder_with and then reads the outcome through scan_with
// or listed.
class FolderScan : public FolderFixture {
 protected:
  std::shared_ptr<const connectors::ConnectorService> scan;
  std::atomic<int> reads{0};

  void SetUp() override {
    // Must come first: it points the data and home settings at this test's temporary folders.
    FolderFixture::SetUp();
    // The copied shared pointer keeps the connector alive after the returned list is gone.
    for (auto& c : connectors::builtin_connectors(nullptr))
      if (c->descriptor().connector_id == "fs.scan_directory") scan = c;
    // A reader that finds a dollar amount in files whose name says so.
    connectors::set_document_path_reader([this](const fs::path& path, std::string_view, std::size_t, std::size_t,
                                                std::size_t max_parts) -> std::optional<quorvel::ingest::Reading> {
      // The scan must ask for no more than two parts of each document.
      EXPECT_EQ(max_parts, 2u);
      ++reads;
      quorvel::ingest::Reading r;
      r.status = "ok";
      r.text = path.filename().string().find("amount") != std::string::npos ? "Total $ 12.00" : "no money here";
      return r;
    });
  }
  // The reader set above captures this fixture, so it has to be taken away before the fixture is
  // destroyed.
  void TearDown() override { connectors::set_document_path_reader(nullptr); }

  // Files of one folder, the first given the newest.
  fs::path folder_with(const std::string& name, const std::vector<std::string>& files) {
    const fs::path folder = dir / "home" / name;
    // Makes missing parents as well, so a name such as ".config/app" works.
    fs::create_directories(folder);
    // Taken once, so the ages differ by exact minutes: file 0 is dated now, file 1 a minute
    // earlier, file 2 two minutes earlier.
    const auto now = fs::file_time_type::clock::now();
    for (std::size_t i = 0; i < files.size(); ++i) {
      write_file(folder / files[i], "x");
      // Files written this quickly could share a time, which would leave the newest-first order
      // undecided.
      fs::last_write_time(folder / files[i], now - std::chrono::minutes(static_cast<int>(i)));
    }
    return folder;
  }

  // Runs the step without a goal, so no person's words can open a hidden folder.
  core::Result<json::Value> scan_with(const json::Value& settings) { return run(*scan, settings); }
  // Gives bare file names in the order the scan returned them. A failure becomes a single entry in
  // angle brackets, so tables can expect names or a message in the same column.
  std::vector<std::string> listed(const json::Value& settings) {
    auto out = scan_with(settings);
    std::vector<std::string> names;
    if (!out) {
      names.push_back("<" + out.error().message() + ">");
      return names;
    }
    for (const auto& f : (*out)["files"]) names.push_back(fs::path(f.get<std::string>()).filename().string());
    return names;
  }
};

TEST_F(FolderScan, PatternsKeepTheNamesTheyName) {
  // Written newest first, which is also the order of the expected lists. .hidden.pdf and
  // Desktop.INI are missing from every, so they stay out even when no pattern is given.
  folder_with("Mixed", {"report.PDF", "a.docx", "report.pdf.bak", "March-Invoice-2.pdf", "report_final.pdf",
                        "notes.txt", ".hidden.pdf", "Desktop.INI"});
  // A folder whose name fits *.pdf, to show that only files are listed.
  fs::create_directories(dir / "home" / "Mixed" / "sub.pdf");
  using names = std::vector<std::string>;
  const names every{"report.PDF", "a.docx", "report.pdf.bak", "March-Invoice-2.pdf", "report_final.pdf", "notes.txt"};
  // report.pdf.bak is not here: a pattern with a wildcard has to fit the whole name, in any case.
  const names pdf_docx{"report.PDF", "a.docx", "March-Invoice-2.pdf", "report_final.pdf"};
  struct Case {
    json::Value pattern;
    names expected;
  };
  // A blank pattern, a lone comma or a number counts as no pattern. Braces expand first, so
  // report{,_final}.pdf gives report.pdf and report_final.pdf; with no wildcard these match
  // anywhere in a name, which lets report.pdf.bak in. "report?pdf" has a wildcard and leaves it
  // out. Parentheses are ordinary characters, so (a).docx does not find a.docx.
  const Case cases[] = {
      {nullptr, every},
      {"*", every},
      {"*.*", every},
      {"", every},
      {"   ", every},
      {",", every},
      {5, every},
      {"*.pdf", {"report.PDF", "March-Invoice-2.pdf", "report_final.pdf"}},
      {"*.pdf|*.docx", pdf_docx},
      {"*.pdf;*.docx", pdf_docx},
      {"*.pdf *.docx", pdf_docx},
      {"*.pdf, *.docx", pdf_docx},
      {"*.{pdf,docx}", pdf_docx},
      {"report{,_final}.pdf", {"report.PDF", "report.pdf.bak", "report_final.pdf"}},  // no wildcard: anywhere
      {"invoice", {"March-Invoice-2.pdf"}},
      {"report?pdf", {"report.PDF"}},
      {"(a).docx", {"<No files matching (a).docx in " + (dir / "home" / "Mixed").string() + ".>"}},
  };
  for (const Case& c : cases) {
    json::Value settings = {{"directory", "Mixed"}};
    // Null stands for leaving the key out, not for sending a null.
    if (!c.pattern.is_null()) settings["pattern"] = c.pattern;
    EXPECT_EQ(listed(settings), c.expected) << text_of(c.pattern);
  }
  const json::Value out = scan_with(json::Value{{"directory", "Mixed"}, {"pattern", " *.pdf "}}).value();
  // The spaces around the pattern are ignored for matching but returned as they were given.
  EXPECT_EQ(out["pattern"], " *.pdf ");
  EXPECT_EQ(out["directory"], (dir / "home" / "Mixed").string());
  EXPECT_EQ(out["latest_file"], out["files"][0]);
  EXPECT_EQ(out["left_out_without_amounts"], 0);
  EXPECT_EQ(reads.load(), 0);  // no file is opened without the amount filter
}

TEST_F(FolderScan, LimitsAndMessages) {
  std::vector<std::string> thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back("f" + std::to_string(100 + i) + ".txt");
  folder_with("Thirty", thirty);
  struct Case {
    json::Value max;
    std::size_t count;
  };
  // Without a usable whole number the limit is 25, and that includes -3, 2.5 and the text "10".
  // Zero is raised to 1 instead. 500 gives 30 because the folder holds no more.
  const Case cases[] = {{nullptr, 25}, {0, 1}, {500, 30}, {-3, 25}, {2.5, 25}, {"10", 25}, {7, 7}};
  for (const Case& c : cases) {
    json::Value settings = {{"directory", "Thirty"}};
    if (!c.max.is_null()) settings["max_results"] = c.max;
    const json::Value out = scan_with(settings).value();
    EXPECT_EQ(out["count"].get<std::size_t>(), c.count) << text_of(c.max);
    // The total counts the matches before the limit cuts the list.
    EXPECT_EQ(out["total_matching"], 30) << text_of(c.max);
    EXPECT_EQ(out["files"][0], (dir / "home" / "Thirty" / "f100.txt").string());
  }

  // Holds only another folder, and a folder does not count as a file.
  fs::create_directories(dir / "home" / "Folders" / "inner");
  write_file(dir / "home" / "a-file.txt", "x");
  const std::string folders = (dir / "home" / "Folders").string();
  struct Message {
    json::Value settings;
    std::string message;
  };
  // Settings that are not an object are answered like a blank folder name, and a file's path like
  // a missing folder. The pattern is quoted untrimmed, hence the double spaces around *.pdf. "*"
  // gets the message for no pattern, and with the amount filter on even a folder without files
  // gets the amount message.
  const Message messages[] = {
      {{{"directory", "   "}}, "No folder was named. Say which folder to look in, for example Downloads."},
      {j("[\"Thirty\"]"), "No folder was named. Say which folder to look in, for example Downloads."},
      {{{"directory", "Nowhere"}}, "There is no folder at " + (dir / "home" / "Nowhere").string() + "."},
      {{{"directory", "a-file.txt"}}, "There is no folder at " + (dir / "home" / "a-file.txt").string() + "."},
      {{{"directory", "Folders"}}, "There are no files in " + folders + "."},
      {{{"directory", "Folders"}, {"pattern", "*"}}, "There are no files in " + folders + "."},
      {{{"directory", "Folders"}, {"pattern", " *.pdf "}}, "No files matching  *.pdf  in " + folders + "."},
      {{{"directory", "Folders"}, {"only_files_with_amounts", true}},
       "None of the files in " + folders + " has an amount of money in it."},
  };
  for (const Message& m : messages)
    EXPECT_EQ(failure(scan_with(m.settings), "fs.scan_directory"), m.message) << text_of(m.settings);
}

TEST_F(FolderScan, TheAmountFilterOpensFewFilesNewestFirst) {
  std::vector<std::string> eighty;
  for (int i = 0; i < 80; ++i) eighty.push_back("plain" + std::to_string(100 + i) + ".pdf");
  const fs::path plain = folder_with("Plain", eighty);
  EXPECT_EQ(failure(scan_with({{"directory", "Plain"}, {"only_files_with_amounts", true}}), "fs.scan_directory"),
            "None of the files in " + plain.string() + " has an amount of money in it.");
  // Of 80 files without money only 60 are opened, so a large folder cannot make the scan read
  // everything.
  EXPECT_EQ(reads.load(), 60);

  // The count still holds the 60 reads from the first scan.
  reads = 0;
  // Newest first, the scan opens x, amount-1, y and amount-2, then has its two files. amount-3 is
  // never opened, so it counts neither as kept nor as left out.
  folder_with("Bills", {"x.pdf", "amount-1.pdf", "y.pdf", "amount-2.pdf", "amount-3.pdf"});
  const json::Value out =
      scan_with({{"directory", "Bills"}, {"only_files_with_amounts", true}, {"max_results", 2}}).value();
  EXPECT_EQ(reads.load(), 4);  // stops once two files with an amount are found
  EXPECT_EQ(out["count"], 2);
  // With the filter on, the total covers the files kept, not the five in the folder.
  EXPECT_EQ(out["total_matching"], 2);
  EXPECT_EQ(out["left_out_without_amounts"], 2);
  EXPECT_EQ(out["left_out_files"], j(R"(["x.pdf","y.pdf"])"));
  // x.pdf is newer but was left out, so the latest file is the newest one kept.
  EXPECT_EQ(fs::path(out["latest_file"].get<std::string>()).filename(), "amount-1.pdf");
  // Anything but true leaves the filter off.
  EXPECT_EQ(scan_with({{"directory", "Bills"}, {"only_files_with_amounts", "true"}}).value()["count"], 5);
}

// An invoice is kept for an invoice goal in whatever currency it is written,
// and a file without money is named among those left out.
TEST_F(FolderScan, TheAmountFilterKeepsMoneyInEveryCurrency) {
  // The files' own texts, as the plain-text road reads them.
  connectors::set_document_path_reader([](const fs::path&, std::string_view, std::size_t, std::size_t, std::size_t) {
    // No reading at all from the reader makes the scan fall back on the text of the file itself.
    return std::optional<quorvel::ingest::Reading>();
  });
  struct Case {
    const char* text;
    bool kept;
  };
  // The rows left out are full of figures that are not money: a time, a phone number, an invoice
  // number and a year. "European" begins with the letters of EUR but is not a currency mark.
  const Case cases[] = {
      {"Harbour Timber\nTotal AUD 1,250.00\n", true},
      {"Atelier Lumiere\nTotal TTC 480,00 \u20ac\n", true},
      {"Camden Paint Co\nAmount due: \u00a3312.40\n", true},
      {"Berlin Fliesen\nEUR 1.250,50\n", true},
      {"Kiwi Supplies\n75.00 NZD\n", true},
      {"Rapid Flow Plumbing\nTotal $1,200.00\n", true},
      {"Call-out fee 95 dollars\n", true},
      // A till's print writes no currency, but states its total.
      {"CORNER SHOP\nMilk 3.20\nTOTAL 5.30\n", true},
      {"Meeting notes\nRoom 12 at 10:30 with 4 people\n", false},
      {"Phone 0412 345 678\nInvoice 2041\n", false},
      {"European tour, 2025\n", false},
  };
  const fs::path folder = dir / "home" / "Mixed money";
  fs::create_directories(folder);
  std::vector<std::string> kept;
  std::vector<std::string> left;
  const auto now = fs::file_time_type::clock::now();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "paper-" + std::to_string(10 + i) + ".txt";
    write_file(folder / name, cases[i].text);
    // One minute apart in table order, so the scan's newest-first lists can be compared with kept
    // and left without sorting.
    fs::last_write_time(folder / name, now - std::chrono::minutes(static_cast<int>(i)));
    (cases[i].kept ? kept : left).push_back(name);
  }
  const json::Value out = scan_with({{"directory", "Mixed money"}, {"only_files_with_amounts", true}}).value();
  std::vector<std::string> listed_names;
  for (const auto& f : out["files"]) listed_names.push_back(fs::path(f.get<std::string>()).filename().string());
  EXPECT_EQ(listed_names, kept);
  // Starts as an array so that it would compare as an empty list, not as null, if nothing were
  // left out.
  json::Value left_names = json::Value::array();
  for (const std::string& name : left) left_names.push_back(name);
  EXPECT_EQ(out["left_out_files"], left_names);
  EXPECT_EQ(out["left_out_without_amounts"], left.size());
}

TEST_F(FolderScan, NothingOutsideThePersonsFoldersIsListed) {
  // A neighbour of home inside the temporary folder, so it lies outside the person's folders.
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  write_file(outside / "secret.txt", "x");
  folder_with("Inside", {"own.txt"});
  // The link sits in the home but leads out of it. The scan has to judge where it leads, and the
  // refusal names the link, not its target.
  fs::create_symlink(outside, dir / "home" / "Escape");
  // A link to a file outside is dropped from the list without a message, while alias.txt, whose
  // target is inside the home, stays.
  fs::create_symlink(outside / "secret.txt", dir / "home" / "Inside" / "linked.txt");
  fs::create_symlink(dir / "home" / "Inside" / "own.txt", dir / "home" / "Inside" / "alias.txt");
  const std::string refused = "Quorvel looks only in your home folder and the folders in it, so it did not look in ";
  EXPECT_EQ(failure(scan_with({{"directory", outside.string()}}), "fs.scan_directory"),
            refused + outside.string() + ".");
  EXPECT_EQ(failure(scan_with({{"directory", "Escape"}}), "fs.scan_directory"),
            refused + (dir / "home" / "Escape").string() + ".");
  std::vector<std::string> names = listed({{"directory", "Inside"}});
  // The link and its target may carry the same time, so their order is not relied on.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alias.txt", "own.txt"}));
}

// A path outside the person's folders is refused in the same words whether
// it exists or not, and so is a hidden folder their words do not name: the
// answer never tells which paths exist there.
TEST_F(FolderScan, APathOutsideOrHiddenIsRefusedAlikeWhetherOrNotItExists) {
  const fs::path outside = dir / "outside";
  fs::create_directories(outside / "there");
  fs::create_directories(dir / "home" / ".secrets");
  const std::string away = "Quorvel looks only in your home folder and the folders in it, so it did not look in ";
  // Only the first of these exists. Checking for existence before place would give the others a
  // different answer.
  for (const fs::path& path : {outside / "there", outside / "not-there", fs::path("/nowhere/at/all")})
    EXPECT_EQ(failure(scan_with({{"directory", path.string()}}), "fs.scan_directory"), away + path.string() + ".")
        << path;
  const std::string hidden =
      "Quorvel does not look in hidden folders (their names start with a dot) unless you name them, so it did not "
      "look in ";
  // A missing folder with a visible name is reported as not there, as LimitsAndMessages shows. For
  // a hidden name the refusal has to come before that check.
  for (const std::string name : {".secrets", ".not-there"})
    EXPECT_EQ(failure(scan_with({{"directory", name}}), "fs.scan_directory"),
              hidden + (dir / "home" / name).string() + ".")
        << name;
}

// Hidden files and folders (a name that starts with ".") are neither listed
// nor looked into unless the person's own words name that folder: a step a
// model filled from a document's text, or a tool's button, cannot reach
// them, nor can a link whose name is not hidden.
TEST_F(FolderScan, HiddenFoldersOnlyWhenThePersonNamesThem) {
  // .inner is hidden inside the hidden folder, so it stays out even when the goal names .secrets.
  folder_with(".secrets", {"key.txt", ".inner"});
  folder_with(".config/app", {"settings.txt"});
  folder_with("Visible", {"ok.txt", ".env"});
  // Leads to a folder, so it is not listed even when the goal names .secrets, unlike key-link.txt,
  // which leads to a file.
  fs::create_symlink(dir / "home" / ".secrets", dir / "home" / "Visible" / "into-secrets");
  fs::create_symlink(dir / "home" / ".secrets", dir / "home" / "Secrets");
  fs::create_symlink(dir / "home" / ".secrets" / "key.txt", dir / "home" / "Visible" / "key-link.txt");
  // The counterpart of listed for a step with a goal. It sorts the names, since the order of files
  // and links is not what these rows are about.
  const auto listed_for = [&](const std::string& directory, const std::string& goal) {
    auto out = run_for_goal(*scan, {{"directory", directory}}, goal);
    std::vector<std::string> names;
    if (!out) return std::vector<std::string>{"<" + out.error().message() + ">"};
    for (const auto& f : (*out)["files"]) names.push_back(fs::path(f.get<std::string>()).filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  using names = std::vector<std::string>;
  const std::string refused_secrets =
      "<Quorvel does not look in hidden folders (their names start with a dot) unless you name them, so it did not "
      "look in " +
      (dir / "home" / ".secrets").string() + ".>";
  struct Case {
    const char* what;
    std::string directory;
    std::string goal;
    names files;
  };
  // The name has to stand whole in the goal, dot included: ".Secrets." at the end of a sentence
  // counts, ".secrets-old" does not, and neither does "secrets" without its dot. Naming the folder
  // also opens the links that lead into it. Naming .env does not get that file listed, because
  // hidden files inside a folder stay out.
  const Case cases[] = {
      {"named in the goal", ".secrets", "list the files in ~/.secrets", {"key.txt"}},
      {"named in any case, at the end of a sentence", ".secrets", "What is in my .Secrets.", {"key.txt"}},
      {"not named: the model chose it", ".secrets", "list my newest files", {refused_secrets}},
      {"named only inside a longer name", ".secrets", "look in .secrets-old", {refused_secrets}},
      {"a folder inside a named one", ".config/app", "the settings in .config/app", {"settings.txt"}},
      {"a folder inside one not named",
       ".config/app",
       "the app settings",
       {"<Quorvel does "
        "not look in hidden folders (their names start with a dot) unless you name them, so it did not look in " +
        (dir / "home" / ".config" / "app").string() + ".>"}},
      {"a visible name that leads into a hidden folder",
       "Secrets",
       "list my secrets",
       {"<"
        "Quorvel does not look in hidden folders (their names start with a dot) unless you name them, so it did not "
        "look in " +
        (dir / "home" / "Secrets").string() + ".>"}},
      {"the same, its hidden folder named", "Secrets", "list my secrets in .secrets", {"key.txt"}},
      {"a visible folder: its hidden files and links into hidden places left out",
       "Visible",
       "list Visible",
       {"ok.txt"}},
      {"a hidden file named is still not listed", "Visible", "list Visible and its .env", {"ok.txt"}},
      {"links into a hidden folder the goal names",
       "Visible",
       "list Visible, I keep a link to .secrets there",
       {"key-link.txt", "ok.txt"}},
  };
  for (const Case& c : cases) EXPECT_EQ(listed_for(c.directory, c.goal), c.files) << c.what;
  // A step no person's words ask for (a tool's button) never goes in.
  EXPECT_EQ(listed({{"directory", ".secrets"}}), names{refused_secrets});
}

}  // namespace
}  // namespace connectors_test
