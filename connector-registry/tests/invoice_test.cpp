// The one document-text road (reader first, plain text files read
// directly) and the invoice reader connector.

#include "connectors_support.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/ingest/pool.hpp"
#include "quorvel/testing/fake_nolk.hpp"
#include "quorvel/testing/tiny_documents.hpp"

namespace connectors_test {
namespace {

class InvoiceReader : public FolderFixture {
 protected:
  std::shared_ptr<const connectors::ConnectorService> reader;
  bool document_reader_works = false;

  void SetUp() override {
    FolderFixture::SetUp();
    for (auto& c : connectors::builtin_connectors(nullptr))
      if (c->descriptor().connector_id == "doc.extract_invoice") reader = c;
    connectors::set_document_path_reader([this](const fs::path& path, std::string_view name, std::size_t, std::size_t,
                                                std::size_t) -> std::optional<quorvel::ingest::Reading> {
      EXPECT_EQ(name, path.filename().string());
      if (!document_reader_works) return std::nullopt;
      quorvel::ingest::Reading r;
      r.status = "ok";
      r.text = "Acme Hardware\nTotal $42.50\n";
      r.meta = {{"title", "Acme Pty Ltd"}};
      return r;
    });
  }
  void TearDown() override { connectors::set_document_path_reader(nullptr); }
};

TEST_F(InvoiceReader, ReadsOneFileOfThePersonsFolders) {
  const fs::path bill = dir / "home" / "march.pdf";
  write_file(bill, "%PDF");
  document_reader_works = true;
  const json::Value out =
      run(*reader, json::Value{{"source_file", "  " + bill.string() + "  "}, {"currency", "USD"}}).value();
  EXPECT_EQ(out["source_file"], bill.string());
  EXPECT_EQ(out["file_name"], "march.pdf");
  EXPECT_EQ(out["currency"], "USD");
  EXPECT_EQ(out["vendor"], "Acme Pty Ltd");
  EXPECT_DOUBLE_EQ(out["amount"].get<double>(), 42.5);
  EXPECT_EQ(out["category"], "Materials");
  EXPECT_EQ(out["full_text"], "Acme Hardware\nTotal $42.50\n");
  EXPECT_EQ(out["invoice_number"], "");
  EXPECT_EQ(out.size(), 10u);
  EXPECT_EQ(run(*reader, json::Value{{"source_file", bill.string()}, {"currency", 5}}).value()["currency"], "AUD");
}

TEST_F(InvoiceReader, PlainTextFilesWithoutTheReaderAndTheMessages) {
  write_file(dir / "home" / "notes.TXT", "Bob's Paint\nTotal $ 30\n");
  write_file(dir / "home" / "blank.txt", "  \n\t");
  write_file(dir / "home" / "zero.json", "{\"line\":\"Total: $0.00\"}");
  write_file(dir / "home" / "bill.pdf", "%PDF");
  write_file(dir / "outside.txt", "Total $5");
  fs::create_directories(dir / "home" / "Bills");
  const json::Value notes = run(*reader, json::Value{{"source_file", (dir / "home" / "notes.TXT").string()}}).value();
  EXPECT_EQ(notes["vendor"], "Bob's Paint");
  EXPECT_EQ(notes["currency"], "AUD");
  EXPECT_EQ(notes["category"], "Painting");

  const std::string home = (dir / "home").string();
  struct Case {
    json::Value settings;
    std::string message;
  };
  const Case cases[] = {
      {j("{}"), "No file was given to read."},
      {j(R"({"source_file":"   "})"), "No file was given to read."},
      {j(R"({"source_file":7})"), "No file was given to read."},
      {j("null"), "No file was given to read."},
      {{{"source_file", home + "/Bills"}}, "Quorvel could not find the file " + home + "/Bills."},
      {{{"source_file", home + "/none.pdf"}}, "Quorvel could not find the file " + home + "/none.pdf."},
      {{{"source_file", home + "/bill.pdf"}}, "Quorvel could not read any text in bill.pdf."},
      {{{"source_file", home + "/blank.txt"}}, "Quorvel could not read any text in blank.txt."},
      {{{"source_file", home + "/zero.json"}}, "zero.json has no amount of money in it, so it was left out."},
      {{{"source_file", (dir / "outside.txt").string()}},
       "Quorvel reads only files in your home folder and the folders in it, so it did not read outside.txt."},
      // The same words whether or not the file outside is there.
      {{{"source_file", (dir / "not-there.txt").string()}},
       "Quorvel reads only files in your home folder and the folders in it, so it did not read not-there.txt."},
      {{{"source_file", "/nowhere/bill.pdf"}},
       "Quorvel reads only files in your home folder and the folders in it, so it did not read bill.pdf."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure(run(*reader, c.settings), "doc.extract_invoice"), c.message) << text_of(c.settings);
}

// A hidden file, or a file in a hidden folder or reached by a link into
// one, is read only when the person's own words name it; the answer is the
// same whether it exists or not.
TEST_F(InvoiceReader, HiddenFilesOnlyWhenThePersonNamesThem) {
  const fs::path home = dir / "home";
  fs::create_directories(home / ".secrets");
  fs::create_directories(home / "Bills");
  write_file(home / ".secrets" / "bill.txt", "Acme Plumbing\nTotal $120.00\n");
  write_file(home / ".old-bill.txt", "Total $5.00\n");
  write_file(home / "Bills" / "ok.txt", "Corner Shop\nTotal $12.50\n");
  fs::create_symlink(home / ".secrets" / "bill.txt", home / "Bills" / "linked.txt");
  const std::string hidden =
      "Quorvel does not read hidden files or files in hidden folders (their names start with a dot) unless you name "
      "them, so it did not read ";
  struct Case {
    const char* what;
    fs::path file;
    std::string goal;
    std::string message;  // empty: read
  };
  const Case cases[] = {
      {"in a hidden folder, not named", home / ".secrets" / "bill.txt", "add my newest bill", hidden + "bill.txt."},
      {"in a hidden folder the goal names", home / ".secrets" / "bill.txt", "add the bill in .secrets to my tool", ""},
      {"a hidden file, not named", home / ".old-bill.txt", "read my bills", hidden + ".old-bill.txt."},
      {"a hidden file the goal names", home / ".old-bill.txt", "read the total in ~/.old-bill.txt", ""},
      {"a link into a hidden folder", home / "Bills" / "linked.txt", "add Bills/linked.txt", hidden + "linked.txt."},
      {"a hidden file that is not there", home / ".gone" / "bill.txt", "add my newest bill", hidden + "bill.txt."},
      {"a plain file", home / "Bills" / "ok.txt", "add my newest bill", ""},
  };
  for (const Case& c : cases) {
    const auto out = run_for_goal(*reader, json::Value{{"source_file", c.file.string()}}, c.goal);
    if (c.message.empty()) {
      EXPECT_TRUE(out.has_value()) << c.what << ": " << (out ? "" : out.error().message());
    } else {
      EXPECT_EQ(failure(out, "doc.extract_invoice"), c.message) << c.what;
    }
  }
  // A step no person's words ask for never reads one.
  EXPECT_EQ(
      failure(run(*reader, json::Value{{"source_file", (home / ".old-bill.txt").string()}}), "doc.extract_invoice"),
      hidden + ".old-bill.txt.");
}

// Without the document reader a text file is read for as many characters
// as the reader would give, however long it is: a log of gigabytes is never
// taken into memory whole, and what is handed on is the same either way.
TEST_F(InvoiceReader, ALongTextFileIsReadForItsFirstCharactersWithoutTheReader) {
  std::string kept = "Acme Hardware\nTotal $42.50\n";
  const std::string line = "Zeile für Zeile, nichts offen\n";  // "ü" is two bytes
  for (std::size_t chars = kept.size(); chars < 250000; chars += quorvel::core::unicode::char_count(line)) kept += line;
  kept = std::string(quorvel::core::unicode::clip_chars(kept, 250000));
  ASSERT_EQ(quorvel::core::unicode::char_count(kept), 250000u);
  std::string text = kept;
  while (text.size() < 3'000'000) text += line;
  text += "Total $999.00\n";
  const fs::path log = dir / "home" / "statement.log";
  write_file(log, text);
  const json::Value out = run(*reader, json::Value{{"source_file", log.string()}}).value();
  EXPECT_DOUBLE_EQ(out["amount"].get<double>(), 42.5);
  EXPECT_EQ(out["full_text"].get<std::string>().size(), kept.size());
  EXPECT_TRUE(out["full_text"].get<std::string>() == kept);

  // Where the bytes read end inside a character, the text is still read.
  std::string euros = "Acme Hardware\nTotal $42.50\n";
  for (int i = 0; i < 400000; ++i) euros += "\xE2\x82\xAC";
  write_file(log, euros);
  const json::Value cut = run(*reader, json::Value{{"source_file", log.string()}}).value();
  EXPECT_EQ(quorvel::core::unicode::char_count(cut["full_text"].get<std::string>()), 250000u);
}

// The number of an invoice, a quote or an order is never its amount: with no
// total line the item lines are added up without it, and a paper with no
// other amount is left out.
TEST_F(InvoiceReader, ThePapersOwnNumberIsNoAmount) {
  struct Case {
    std::string file;
    std::string text;
    double amount;  // 0: left out
  };
  const Case cases[] = {
      {"acme.txt", "Acme Plumbing\nInvoice 4521\nDate 12/04/2025\nLabour 150.00\n", 150},
      {"quote.txt", "Hardware House\nQuote 20931\nTimber 2400x90 45.00\nScrews 12.50\n", 57.5},
      {"tax.txt", "TAX INVOICE\nInvoice 1234\nSparky Electrical\nCall-out 95.00\n", 95},
      {"order.txt", "Acme Plumbing\nOrder 88231\nPhone 0412 345 678\n", 0},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / "home" / c.file;
    write_file(file, c.text);
    const auto out = run(*reader, json::Value{{"source_file", file.string()}});
    if (c.amount == 0) {
      EXPECT_EQ(failure(out, "doc.extract_invoice"), c.file + " has no amount of money in it, so it was left out.");
      continue;
    }
    ASSERT_TRUE(out.has_value()) << c.file;
    EXPECT_DOUBLE_EQ((*out)["amount"].get<double>(), c.amount) << c.file;
  }
}

// What a paper says of itself is read from the paper: its currency (the
// step's setting, filled before the file was read, only says which dollar
// a bare "$" is), its number, and whether it gives money back.
TEST_F(InvoiceReader, ThePapersOwnCurrencyNumberAndSign) {
  struct Case {
    std::string text;
    std::string told;  // the step's currency setting
    double amount;
    std::string currency, vendor, date, number;
  };
  const Case cases[] = {
      {"Harbour Timber Pty Ltd\nTax Invoice 2041\nDate: 2025-03-04\nTotal AUD 1,250.00\n", "AUD", 1250, "AUD",
       "Harbour Timber Pty Ltd", "2025-03-04", "2041"},
      {"Atelier Lumi\u00e8re\nFacture n\u00b0 F-118\n12/03/2025\nTotal TTC 480,00 \u20ac\n", "AUD", 480, "EUR",
       "Atelier Lumi\u00e8re", "2025-03-12", "F-118"},
      {"Berlin Fliesen GmbH\nRechnung Nr. 77-3\nDatum 05.03.2025\nTotal EUR 1.250,50\n", "AUD", 1250.5, "EUR",
       "Berlin Fliesen GmbH", "2025-03-05", "77-3"},
      {"Camden Paint Co\nInvoice No. 5521\n2025-02-20\nAmount due: \u00a3312.40\n", "AUD", 312.4, "GBP",
       "Camden Paint Co", "2025-02-20", "5521"},
      {"Pacific Tools Inc\nInvoice #PT-9001\n2025-03-03\nShipping $5.00\nTotal US$ 89.99\n", "AUD", 89.99, "USD",
       "Pacific Tools Inc", "2025-03-03", "PT-9001"},
      {"Kiwi Supplies Ltd\nInvoice 311\n2025-01-15\nTotal NZ$ 75.00\n", "AUD", 75, "NZD", "Kiwi Supplies Ltd",
       "2025-01-15", "311"},
      // A bare "$" is the dollar the step was told of; a paper with no mark
      // at all is in the currency the step was told of.
      {"Rapid Flow Plumbing\nTax invoice\nDate: 2025-03-03\nTotal $1,200.00\n", "AUD", 1200, "AUD",
       "Rapid Flow Plumbing", "2025-03-03", ""},
      {"Rapid Flow Plumbing\nTax invoice\nDate: 2025-03-03\nTotal $1,200.00\n", "USD", 1200, "USD",
       "Rapid Flow Plumbing", "2025-03-03", ""},
      {"Rapid Flow Plumbing\nTotal $1,200.00\n", "EUR", 1200, "AUD", "Rapid Flow Plumbing", "", ""},
      {"CORNER SHOP\n12/03/2025\nMilk 3.20\nBread 2.10\nTOTAL 5.30\n", "GBP", 5.3, "GBP", "CORNER SHOP", "2025-03-12",
       ""},
      // Money given back is below zero.
      {"Harbour Timber Pty Ltd\nCredit note CN-12\n2025-03-10\nTotal -$150.00\n", "AUD", -150, "AUD",
       "Harbour Timber Pty Ltd", "2025-03-10", "CN-12"},
      {"Sparky & Co Electrical\nRefund of call-out\n2025-03-02\nTotal ($45.00)\n", "AUD", -45, "AUD",
       "Sparky & Co Electrical", "2025-03-02", ""},
      {"Atelier Lumi\u00e8re\nAvoir\n2025-03-14\nTotal \u20ac-20,00\n", "AUD", -20, "EUR", "Atelier Lumi\u00e8re",
       "2025-03-14", ""},
      // A dash between the word and the figure only separates them.
      {"Tile World\nInvoice 88\n2025-02-27\nTotal - $3,745.00\n", "AUD", 3745, "AUD", "Tile World", "2025-02-27", "88"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.text);
    const fs::path file = dir / "home" / ("paper-" + std::to_string(i) + ".txt");
    write_file(file, c.text);
    const auto out = run(*reader, json::Value{{"source_file", file.string()}, {"currency", c.told}});
    ASSERT_TRUE(out.has_value()) << failure(out, "doc.extract_invoice");
    EXPECT_DOUBLE_EQ((*out)["amount"].get<double>(), c.amount);
    EXPECT_EQ((*out)["currency"], c.currency);
    EXPECT_EQ((*out)["vendor"], c.vendor);
    if (!c.date.empty()) {
      EXPECT_EQ((*out)["date"], c.date);
    }
    EXPECT_EQ((*out)["invoice_number"], c.number);
  }
}

// The real document reader behind the connector, on a document longer
// than the reader reads of one file.
class InvoiceFromTheDocumentReader : public FolderFixture {
 protected:
  std::shared_ptr<const connectors::ConnectorService> reader;
  std::optional<quorvel::ingest::NolkPool> pool;

  void SetUp() override {
    FolderFixture::SetUp();
    const fs::path folder = quorvel::testing::real_nolk_folder();
    ASSERT_TRUE(fs::exists(folder / "node_modules")) << folder / "node_modules"
                                                     << " is missing: run scripts/front-end-deps.sh";
    pool.emplace(quorvel::ingest::NolkPaths{quorvel::testing::test_node(), quorvel::testing::nolk_script_in(folder)},
                 quorvel::ingest::NolkPoolLimits{.max_workers = 1, .call_limit = std::chrono::seconds(60)});
    quorvel::ingest::use_nolk_pool(&*pool);
    for (auto& c : connectors::builtin_connectors(nullptr))
      if (c->descriptor().connector_id == "doc.extract_invoice") reader = c;
  }
  void TearDown() override { quorvel::ingest::use_nolk_pool(nullptr); }
};

// Its first 250,000 characters are read: the total stated there is the
// amount, a later one is never seen, and the text handed on is what was
// read.
TEST_F(InvoiceFromTheDocumentReader, ALongDocumentIsReadForItsFirstCharacters) {
  std::string text = "Acme Hardware\nTotal $42.50\n";
  const std::string line = "One more line of the statement, nothing owed on it\n";
  while (text.size() + line.size() <= 250000) text += line;
  const std::string kept = text + std::string(250000 - text.size(), '-');
  text = kept + "\nTotal $999.00\n";
  const fs::path statement = dir / "home" / "statement.txt";
  write_file(statement, text);
  const json::Value out = run(*reader, json::Value{{"source_file", statement.string()}}).value();
  EXPECT_EQ(out["vendor"], "Acme Hardware");
  EXPECT_DOUBLE_EQ(out["amount"].get<double>(), 42.5);
  EXPECT_EQ(out["full_text"].get<std::string>().size(), kept.size());
  EXPECT_TRUE(out["full_text"].get<std::string>() == kept);
}

// An archive the step could not read every file of fails in words: its
// first files' amounts are no invoice of all of it. One read whole is read.
TEST_F(InvoiceFromTheDocumentReader, AnArchiveIsReadWholeOrTheStepFails) {
  std::vector<std::pair<std::string, std::string>> receipts;
  for (int i = 1; i <= 9; ++i)
    receipts.emplace_back("receipt-" + std::to_string(i) + ".txt", "Corner Shop\nTotal $12.50");
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0');
  const std::pair<std::string, std::string> cases[] = {
      {quorvel::testing::tiny_zip(receipts),
       "Quorvel could not read all of papers.zip, so it was left out. Only the first 8 of 9 files in it are kept."},
      {quorvel::testing::tiny_zip({{"receipt.txt", "Corner Shop\nTotal $12.50"}, {"scan.png", picture}}),
       "Quorvel could not read all of papers.zip, so it was left out. scan.png was left out: a picture inside an "
       "archive is not read."},
      {quorvel::testing::tiny_zip({{"receipt-1.txt", "Corner Shop\nTotal $12.50"}}), ""},
  };
  const fs::path papers = dir / "home" / "papers.zip";
  for (const auto& [bytes, message] : cases) {
    write_file(papers, bytes);
    const auto out = run(*reader, json::Value{{"source_file", papers.string()}});
    if (!message.empty()) {
      EXPECT_EQ(failure(out, "doc.extract_invoice"), message);
      continue;
    }
    ASSERT_TRUE(out.has_value()) << failure(out, "doc.extract_invoice");
    EXPECT_DOUBLE_EQ((*out)["amount"].get<double>(), 12.5);
    // The name the reading heads the file's text with is no line of the
    // paper: "receipt-1" is no receipt number.
    EXPECT_EQ((*out)["vendor"], "Corner Shop");
    EXPECT_EQ((*out)["invoice_number"], "");
  }
}

// A PDF whose pages are pictures has no text to read an invoice from: the
// step fails with the reader's own reason, not only that it found no text.
TEST_F(InvoiceFromTheDocumentReader, APdfOfPicturesFailsWithTheReadersReason) {
  const fs::path scan = dir / "home" / "scan.pdf";
  write_file(scan, quorvel::testing::tiny_pdf({}));
  EXPECT_EQ(failure(run(*reader, json::Value{{"source_file", scan.string()}}), "doc.extract_invoice"),
            "Quorvel could not read any text in scan.pdf. This PDF has no text layer: its pages are pictures.");
}

}  // namespace
}  // namespace connectors_test
