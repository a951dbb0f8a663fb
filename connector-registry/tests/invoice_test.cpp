// The one document-text road (reader first, plain text files read
// directly) and the invoice reader connector.

#include "connectors_support.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/ingest/pool.hpp"
#include "quorvel/testing/fake_nolk.hpp"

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
  EXPECT_EQ(out.size(), 9u);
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
      {{{"source_file", home + "/zero.json"}}, "zero.json has no dollar amount in it, so it was left out."},
      {{{"source_file", (dir / "outside.txt").string()}},
       "Quorvel reads only files in your home folder and the folders in it, so it did not read outside.txt."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure(run(*reader, c.settings), "doc.extract_invoice"), c.message) << text_of(c.settings);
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
      EXPECT_EQ(failure(out, "doc.extract_invoice"), c.file + " has no dollar amount in it, so it was left out.");
      continue;
    }
    ASSERT_TRUE(out.has_value()) << c.file;
    EXPECT_DOUBLE_EQ((*out)["amount"].get<double>(), c.amount) << c.file;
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

}  // namespace
}  // namespace connectors_test
