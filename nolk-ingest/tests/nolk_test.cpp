// The reading entries over the stand-in worker: which file the reader is
// given and under which name, the private temporary file, and the parts of
// a reading folded into its text.

#include "quorvel/ingest/nolk.hpp"

#include <gtest/gtest.h>

#include "quorvel/core/base64.hpp"
#include "quorvel/testing/fake_nolk.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::ingest {
namespace {

namespace json = core::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvel::testing::TempDir;

class Entries : public ::testing::Test {
 protected:
  Entries()
      : pool(NolkPaths{quorvel::testing::test_node(),
                       quorvel::testing::nolk_script_in(quorvel::testing::fake_nolk_folder())},
             NolkPoolLimits{.max_workers = 1, .call_limit = 20s}) {
    use_nolk_pool(&pool);
  }
  ~Entries() override { use_nolk_pool(nullptr); }

  // What the reader was sent: the request's path and name.
  struct Sent {
    std::string path;
    std::string name;
    std::string text;
  };
  static Sent sent(const NolkResult& reading) {
    EXPECT_TRUE(reading.has_value()) << nolk_error_text(reading.error());
    if (!reading) return {};
    const auto request = json::parse(reading->meta.value("request", std::string("{}"))).value();
    return {request.value("path", std::string()), request.value("name", std::string()), reading->text};
  }

  NolkPool pool;
  TempDir dir;
};

TEST_F(Entries, AContentNamingAFileIsReadInPlaceOnlyWhereLocalFilesMayBe) {
  const fs::path file = dir / "bank statement.csv";
  quorvel::testing::write_file(file, "private rows");
  const std::string content = "  " + file.string() + "\n";

  const Sent local = sent(read_document_content(content, " ", 250000, 250, true));
  EXPECT_EQ(local.path, file.string());
  EXPECT_EQ(local.name, "bank statement.csv");
  EXPECT_EQ(local.text, "private rows");
  EXPECT_EQ(sent(read_document_content(content, "mine.csv", 250000, 250, true)).name, "mine.csv");

  // Not allowed, not a file, a folder or too long: the content is the text.
  struct Case {
    std::string content;
    bool allow;
  };
  const Case cases[] = {
      {content, false},
      {(dir / "missing.txt").string(), true},
      {dir.path().string(), true},
      {file.string() + std::string(1100, ' ') + ".", true},
  };
  for (const Case& c : cases) {
    const Sent read = sent(read_document_content(c.content, "n.txt", 250000, 250, c.allow));
    EXPECT_EQ(read.text, c.content);
    EXPECT_NE(read.path, file.string());
  }
}

TEST_F(Entries, Base64IsDecodedOnlyWhenItIsWellFormed) {
  const std::string hi = core::encode_base64("hello there");
  struct Case {
    std::string content;
    std::string text;
  };
  const Case cases[] = {
      {"base64:" + hi, "hello there"},
      {"  base64: " + hi + "  ", "hello there"},
      {"data:text/plain;base64," + hi, "hello there"},
      {"data:application/pdf;name=a;base64," + hi, "hello there"},
      // A line break inside, no padding, or no ";base64,": the text itself.
      {"base64:" + hi.substr(0, 4) + "\n" + hi.substr(4), "base64:" + hi.substr(0, 4) + "\n" + hi.substr(4)},
      {"base64:aGk", "base64:aGk"},
      {"data:text/plain,hello", "data:text/plain,hello"},
      {"  plain words  ", "  plain words  "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sent(read_document_content(c.content, "a.txt", 250000, 250, true)).text, c.text) << c.content;
}

TEST_F(Entries, TheTemporaryFileIsPrivateAndGoesAwayAfterTheRead) {
  const auto reading = read_document_content("report text", "My report (final).pdf", 250000, 250, false);
  const Sent read = sent(reading);
  EXPECT_EQ(read.name, "My report (final).pdf");
  const fs::path file = read.path;
  EXPECT_TRUE(file.filename().string().ends_with("-My_report__final_.pdf")) << file;
  EXPECT_EQ(file.filename().string().size(), 9 + std::string("My_report__final_.pdf").size());
  EXPECT_EQ(reading->meta["mode"], 0600);
  EXPECT_EQ(reading->meta["folder_mode"], 0700);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file.parent_path()));

  const Sent unnamed = sent(read_document_content("base64:" + core::encode_base64("x"), "", 250000, 250, false));
  EXPECT_TRUE(unnamed.path.ends_with("-document.bin")) << unnamed.path;
  EXPECT_EQ(unnamed.name, "");
}

TEST_F(Entries, SafeFileNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"My report (final).pdf", "My_report__final_.pdf"}, {"", "document.bin"},         {"..", "document.bin"},
      {"../../etc/passwd", ".._.._etc_passwd"},           {"Café-ü.txt", "Caf_-_.txt"}, {"a/b\\c", "a_b_c"},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(safe_file_name(name), safe) << name;
}

TEST_F(Entries, PartsAreFoldedIntoTheText) {
  auto with_parts = [&](const std::string& own, const json::Value& parts, std::size_t cap) {
    const fs::path file = dir / ("parts-" + std::to_string(cap) + ".txt");
    quorvel::testing::write_file(file, "#parts " + json::to_text(parts).value() + "\n" + own);
    return read_document_path(file, "bundle.zip", 250000, 250, cap);
  };
  // Twenty parts, the third without an address: twelve are looked at.
  json::Value twenty = json::Value::array();
  for (int i = 1; i <= 20; ++i)
    twenty.push_back(
        {{"address", i == 3 ? std::string() : "p" + std::to_string(i)}, {"name", "f" + std::to_string(i)}});
  const auto folded = with_parts("  Cover letter  ", twenty, 12);
  ASSERT_TRUE(folded.has_value());
  std::string expected = "Cover letter";
  for (int i = 1; i <= 12; ++i) {
    if (i == 3) continue;
    expected += "\n\n# f" + std::to_string(i) + " (Part label)\nText of p" + std::to_string(i);
  }
  EXPECT_EQ(folded->text, expected);
  EXPECT_EQ(folded->parts.size(), 20u);
  // The eight left unread are said, as a text cut short is.
  EXPECT_EQ(folded->notices, std::vector<std::string>{"Only the first 12 of 20 files in it are kept."});
  EXPECT_TRUE(reading_was_cut(*folded));

  // A part that fails is left out of the text and said; one that says
  // nothing is an empty file, read whole; a part with no label is named by
  // its kind.
  const json::Value mixed = json::Value::array({{{"address", "fail"}, {"name", "bad.pdf"}},
                                                {{"address", "blank"}, {"name", "empty.txt"}},
                                                {{"address", "nolabel:x"}, {"name", "invoice.xlsx"}}});
  const auto some = with_parts("", mixed, 12);
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(some->text, "# invoice.xlsx (kind-x)\nText of nolabel:x");
  EXPECT_EQ(some->notices,
            std::vector<std::string>{"bad.pdf was left out: it could not be read (that part is damaged)."});
  EXPECT_EQ(left_out_notices(*some), some->notices);
  EXPECT_FALSE(reading_was_cut(*some));
  EXPECT_TRUE(left_out_notices(*folded).empty());

  // A part the reader kept only the start of makes the whole reading one
  // that was cut short, named for the part.
  const json::Value cut =
      json::Value::array({{{"address", "p1"}, {"name", "a.txt"}}, {{"address", "cut:big"}, {"name", "big.txt"}}});
  const auto partly = with_parts("", cut, 12);
  ASSERT_TRUE(partly.has_value());
  EXPECT_EQ(partly->text, "# a.txt (Part label)\nText of p1\n\n# big.txt (Part label)\nStart of cut:big");
  EXPECT_EQ(partly->notices, std::vector<std::string>{"big.txt: only the first 16 of 900 characters are kept."});
  EXPECT_TRUE(reading_was_cut(*partly));

  const json::Value failing = json::Value::array({{{"address", "fail"}, {"name", "bad.pdf"}}});
  EXPECT_EQ(with_parts("", failing, 12)->text, "");
  EXPECT_EQ(with_parts("  Text  ", failing, 12)->text, "Text");
  // With no parts to read the text stays as the reader gave it.
  EXPECT_EQ(with_parts("  Text  ", failing, 0)->text, "  Text  ");
}

TEST(EntriesWithoutReader, EveryReadIsUnavailable) {
  NolkPool missing(std::unexpected(core::CoreError::not_found("Nolk Viewer's src/ingest/worker.js was not found")), {});
  use_nolk_pool(&missing);
  const auto read = read_document_content("plain words", "note.txt", 250000, 250, false);
  use_nolk_pool(nullptr);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(nolk_error_text(read.error()),
            "Nolk Viewer is not available: Nolk Viewer's src/ingest/worker.js was not found");
}

}  // namespace
}  // namespace quorvel::ingest
