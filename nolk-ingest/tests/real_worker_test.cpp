// The real reader worker under Node, on documents made here: a PDF's text
// layer, a Word document, a workbook, an archive whose members are folded
// in, a picture, a damaged file and the text limit.

#include <gtest/gtest.h>

#include "quorvel/core/base64.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/testing/fake_nolk.hpp"
#include "quorvel/testing/support.hpp"
#include "quorvel/testing/tiny_documents.hpp"

namespace quorvel::ingest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvel::testing::TempDir;

// Sends generated documents through read_document_content to a real Node worker and compares the
// kind, text, parts and notices that come back. SetUp builds a pool of one worker and registers it
// with use_nolk_pool, which is how the reading entry finds it; TearDown unregisters it while the
// pool still exists. The archive tests lean on the difference between a file left out, which
// leaves the reading uncut, and a list, text or table kept only in part, which marks it as cut.
class RealWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path folder = quorvel::testing::real_nolk_folder();
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with an
    // empty pool. TearDown still runs, and clearing the registration is harmless then.
    ASSERT_TRUE(fs::exists(folder / "node_modules" / "unpdf")) << folder / "node_modules"
                                                               << " is missing: run scripts/front-end-deps.sh";
    pool.emplace(NolkPaths{quorvel::testing::test_node(), quorvel::testing::nolk_script_in(folder)},
                 NolkPoolLimits{.max_workers = 1, .call_limit = 60s});
    // The registered pointer leads into this fixture's optional, so it must be cleared before the
    // fixture is destroyed.
    use_nolk_pool(&*pool);
  }
  void TearDown() override { use_nolk_pool(nullptr); }

  NolkResult read_bytes(const std::string& bytes, const std::string& name) {
    // Base64 carries zero bytes and bytes that are not UTF-8 unchanged. The last argument bars
    // local files, so content is never taken for a path.
    return read_document_content("base64:" + core::encode_base64(bytes), name, kDocumentMaxChars, kDocumentTableRows,
                                 false);
  }

  std::optional<NolkPool> pool;
  TempDir dir;
};

TEST_F(RealWorker, ReadsTheTextOfEachKindOfDocument) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string kind;
    std::string family;
    std::string text;
  };
  // The expected texts fix the separators: one newline between lines, paragraphs and rows, a tab
  // between cells, and none added at the end. Plain text and CSV come back byte for byte, with
  // \r\n and a final newline kept. The brackets in the PDF and the ampersands in the Word
  // documents have a meaning in those formats, so they show that escaping is undone.
  const Case cases[] = {
      {"receipt.pdf", quorvel::testing::tiny_pdf({"Paint $45.00", "Tiles (grey) $120.50"}), "pdf", "document",
       "Paint $45.00\nTiles (grey) $120.50"},
      {"quote.docx", quorvel::testing::tiny_docx({"Plaster $30", "Grout & sealant $12"}), "docx", "document",
       "Plaster $30\nGrout & sealant $12"},
      // A table of a Word document is a line a row, its cells between tabs.
      {"kitchen-quote.docx",
       quorvel::testing::tiny_docx({"Quote", "Hardware House"},
                                   {{"Item", "Qty", "Price", "Line total"},
                                    {"Paint", "2", "15.99", "31.98"},
                                    {"Brushes & rollers", "1", "12.00", "12.00"}},
                                   {"Total $43.98"}),
       "docx", "document",
       "Quote\nHardware House\nItem\tQty\tPrice\tLine total\nPaint\t2\t15.99\t31.98\nBrushes & rollers\t1\t12.00\t12.00\n"
       "Total $43.98"},
      {"costs.xlsx", quorvel::testing::tiny_xlsx("Costs", {{"Item", "Cost"}, {"Paint", "45"}, {"Tiles", "120.5"}}),
       "xlsx", "spreadsheet", "Item\tCost\nPaint\t45\nTiles\t120.5"},
      // Named for another kind, a text is still a text.
      {"notes.pdf.txt", "Shop|4.5\r\nCafe|3", "text", "text", "Shop|4.5\r\nCafe|3"},
      {"list.csv", "a,b\n1,2\n", "csv", "table", "a,b\n1,2\n"},
  };
  for (const Case& c : cases) {
    const auto reading = read_bytes(c.bytes, c.name);
    ASSERT_TRUE(reading.has_value()) << c.name << ": " << nolk_error_text(reading.error());
    EXPECT_EQ(reading->status, "ok") << c.name;
    EXPECT_EQ(reading->kind, c.kind) << c.name;
    EXPECT_EQ(reading->family, c.family) << c.name;
    EXPECT_EQ(reading->text, c.text) << c.name;
  }
}

TEST_F(RealWorker, AnArchivesMembersAreReadAsItsParts) {
  const std::string zip = quorvel::testing::tiny_zip({
      {"letter.txt", "Cover letter"},
      {"invoice.xlsx", quorvel::testing::tiny_xlsx("Invoice", {{"Total", "42"}})},
      {"scan.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0')},
  });
  const auto reading = read_bytes(zip, "bundle.zip");
  ASSERT_TRUE(reading.has_value()) << nolk_error_text(reading.error());
  EXPECT_EQ(reading->kind, "zip");
  // Parts list what the archive holds, not what was read: the picture counts here although the
  // text below has no section for it.
  ASSERT_EQ(reading->parts.size(), 3u);
  EXPECT_EQ(reading->parts[1].name, "invoice.xlsx");
  EXPECT_EQ(reading->text, "# letter.txt (Text)\nCover letter\n\n# invoice.xlsx (Spreadsheet)\nTotal\t42");
  EXPECT_FALSE(reading_was_cut(*reading));
  // The picture's words are not in the text, and the reading says so.
  EXPECT_EQ(reading->notices,
            std::vector<std::string>{"scan.png was left out: a picture inside an archive is not read."});

  // Every file of an archive that is not in its text is said, with why; an
  // empty file is read whole, and what an archiver keeps beside the files
  // is none of them.
  const std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0');
  // The strings with zero bytes are built with explicit lengths, since a plain literal would end
  // at its first zero.
  const auto mixed = read_bytes(quorvel::testing::tiny_zip({
                                    {"receipt.txt", "Cafe 4.50"},
                                    {"broken.pdf", "%PDF-1.4\nnot really a PDF"},
                                    {"inner.zip", quorvel::testing::tiny_zip({{"a.txt", "A"}, {"b.txt", "B"}})},
                                    {"scan.pdf", quorvel::testing::tiny_pdf({})},
                                    {"memo.wav", wav},
                                    {"empty.txt", ""},
                                    {"__MACOSX/._receipt.txt", std::string("\0\x05\x16\x07\0\x02\0\0", 8)},
                                    {".DS_Store", std::string("\0\0\0\x01Bud1", 8)},
                                }),
                                "mixed.zip");
  ASSERT_TRUE(mixed.has_value()) << nolk_error_text(mixed.error());
  // Eight members go in; the __MACOSX entry and .DS_Store are not counted, which leaves six.
  EXPECT_EQ(mixed->parts.size(), 6u);
  EXPECT_EQ(mixed->text, "# receipt.txt (Text)\nCafe 4.50");
  // Of the six parts, receipt.txt is in the text and empty.txt counts as read, so four are left to
  // explain.
  ASSERT_EQ(mixed->notices.size(), 4u) << core::json::to_text(reading_to_value(*mixed)).value();
  // Only the start is compared, because the message goes on with a detail that this test does not
  // fix.
  EXPECT_TRUE(
      mixed->notices[0].starts_with("broken.pdf was left out: it could not be read (the PDF could not be opened"))
      << mixed->notices[0];
  // The notices follow the order of the members in the archive.
  EXPECT_EQ(std::vector<std::string>(mixed->notices.begin() + 1, mixed->notices.end()),
            (std::vector<std::string>{
                "inner.zip was left out: it is an archive inside an archive, so its 2 files are not read.",
                "scan.pdf was left out: this PDF has no text layer: its pages are pictures.",
                "memo.wav was left out: a recording inside an archive is not read.",
            }));
  EXPECT_EQ(left_out_notices(*mixed), mixed->notices);
  // Files left out whole do not make a reading cut short; that is said only when something was
  // kept in part.
  EXPECT_FALSE(reading_was_cut(*mixed));
  EXPECT_TRUE(left_out_notices(*reading).size() == 1u);

  // More files than are read from one archive: the reading says so.
  std::vector<std::pair<std::string, std::string>> members;
  // Thirteen is one more than the twelve files that are folded in, so just the last one must be
  // missing from the text.
  for (int i = 1; i <= 13; ++i)
    members.emplace_back("receipt-" + std::to_string(i) + ".txt", "Shop " + std::to_string(i));
  const auto many = read_bytes(quorvel::testing::tiny_zip(members), "receipts.zip");
  ASSERT_TRUE(many.has_value()) << nolk_error_text(many.error());
  EXPECT_EQ(many->parts.size(), 13u);
  EXPECT_EQ(many->text.find("Shop 13"), std::string::npos);
  EXPECT_EQ(many->notices, std::vector<std::string>{"Only the first 12 of 13 files in it are kept."});
  EXPECT_TRUE(reading_was_cut(*many));

  // An archive of more files than the reader lists says how many it holds.
  members.clear();
  // Two limits meet here: the list of parts stops at 1000 and the folding at 12. Both notices name
  // 1003, so the second counts the files in the archive and not the parts listed.
  for (int i = 1; i <= 1003; ++i) members.emplace_back("r" + std::to_string(i) + ".txt", "Shop");
  const auto listed = read_bytes(quorvel::testing::tiny_zip(members), "receipts.zip");
  ASSERT_TRUE(listed.has_value()) << nolk_error_text(listed.error());
  EXPECT_EQ(listed->parts.size(), 1000u);
  EXPECT_EQ(listed->notices, (std::vector<std::string>{"Only the first 1000 of 1003 files in it are listed.",
                                                       "Only the first 12 of 1003 files in it are kept."}));
  EXPECT_TRUE(reading_was_cut(*listed));
}

TEST_F(RealWorker, PicturesAreNamedAsSuchAndDamagedFilesFail) {
  // A JPEG opening followed by zeros is enough to be named a picture. That is a successful reading
  // with empty text, not an error.
  const auto picture = read_bytes(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(32, '\0'), "receipt.jpg");
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->family, "image");
  EXPECT_EQ(picture->text, "");

  const auto damaged = read_bytes("%PDF-1.4\nnot really a PDF", "broken.pdf");
  // The same bytes inside an archive cost only a notice; as the document itself they fail the
  // whole read.
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().kind, NolkError::Kind::ReaderFailed);
  EXPECT_TRUE(damaged.error().text.starts_with("the PDF could not be opened")) << damaged.error().text;

  // The worker goes on serving after a reader's failure.
  EXPECT_TRUE(read_bytes("fine", "a.txt").has_value());
  // With one place in the pool, a live count of one means that the failure has not used it up.
  EXPECT_EQ(pool->counts().live, 1u);
}

TEST_F(RealWorker, TextIsKeptToTheLimit) {
  // One byte per character, so size() below can be compared with a limit counted in characters.
  const std::string long_text(300000, 'a');
  const auto reading = read_bytes(long_text, "long.txt");
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(reading->text.size(), kDocumentMaxChars);
  ASSERT_EQ(reading->notices.size(), 1u);
  EXPECT_EQ(reading->notices[0], "Only the first 250000 of 300000 characters are kept.");
  EXPECT_TRUE(reading_was_cut(*reading));
  // Exactly at the limit nothing is dropped, so the reading must not be called cut.
  const auto whole = read_bytes(std::string(kDocumentMaxChars, 'a'), "whole.txt");
  ASSERT_TRUE(whole.has_value());
  EXPECT_FALSE(reading_was_cut(*whole));

  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({"Row " + std::to_string(i), std::to_string(i)});
  const auto sheet = read_bytes(quorvel::testing::tiny_xlsx("Big", rows), "big.xlsx");
  ASSERT_TRUE(sheet.has_value());
  // 250 rows joined by newlines hold 249 of them, with none after the last row.
  EXPECT_EQ(std::count(sheet->text.begin(), sheet->text.end(), '\n'), 249);
  // The notice opens with the sheet's name, not the file's, and counts rows, a limit separate from
  // the one on characters.
  EXPECT_EQ(sheet->notices, std::vector<std::string>{"Big: only the first 250 of 300 rows are kept."});
  EXPECT_TRUE(reading_was_cut(*sheet));
}

}  // namespace
}  // namespace quorvel::ingest
