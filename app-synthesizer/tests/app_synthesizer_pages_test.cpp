// The text side of model-written mini apps: a request split from its
// attached document, JSON read out of chatty answers, and the page cut out
// of the page answer with its data block; the last two also over bounded
// random texts (fixed seed) for what must hold of any answer.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app_synthesizer_support.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/synthesizer/page_extraction.hpp"

namespace {

namespace synthesizer = quorvel::synthesizer;
namespace json = quorvel::core::json;
using app_synthesizer_test::j;

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

TEST(SplitAttachedDocument, SplitsAtTheFirstMarker) {
  struct Case {
    const char* text;
    const char* words;
    const char* document;
  };
  const Case cases[] = {
      {"  plan my trip \n--- ATTACHED DOCUMENT: a.txt\nDay 1\n--- ATTACHED DOCUMENT: b.txt\n", "plan my trip",
       "--- ATTACHED DOCUMENT: a.txt\nDay 1\n--- ATTACHED DOCUMENT: b.txt"},
      {"  just words\t", "just words", ""},
      {"--- ATTACHED DOCUMENT: only.txt\nrows", "", "--- ATTACHED DOCUMENT: only.txt\nrows"},
      // The marker is matched exactly, letter case included.
      {"words --- attached document: x", "words --- attached document: x", ""},
  };
  for (const Case& c : cases) {
    const synthesizer::AttachedDocumentSplit split = synthesizer::split_attached_document(c.text);
    EXPECT_EQ(split.words, c.words) << c.text;
    EXPECT_EQ(split.document, c.document) << c.text;
  }
}

TEST(ParseReplyJson, ReadsTheOneValueOfAnAnswer) {
  struct Case {
    const char* answer;
    std::optional<const char*> value;
  };
  const Case cases[] = {
      {"  {\"a\":1}\n", R"({"a":1})"},
      {"Here you go:\n```json\n{\"new_items\":[{\"x\":2}]}\n```\nEnjoy!", R"({"new_items":[{"x":2}]})"},
      {"```\n[1,2]\n```", "[1,2]"},
      {"```{\"a\":1}```", R"({"a":1})"},
      {"Sure! {\"items\":[], \"summary\":{\"t\":5}} Hope that helps.", R"({"items":[],"summary":{"t":5}})"},
      {"[1, \"two\"]", R"([1,"two"])"},
      {"\"just text\"", R"("just text")"},
      // The span from the first "{" to the last "}" is not one value.
      {"first {\"a\":1} then {\"b\":2} done", std::nullopt},
      {"no json here at all", std::nullopt},
      {"", std::nullopt},
      {"```json\nnot json\n```", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto value = synthesizer::parse_reply_json(c.answer);
    if (!c.value) {
      EXPECT_FALSE(value.has_value()) << c.answer;
      continue;
    }
    ASSERT_TRUE(value.has_value()) << c.answer;
    EXPECT_TRUE(json::json_equal(*value, j(*c.value))) << c.answer;
  }
}

TEST(AppDataBlock, NoTextInTheDataEndsTheScript) {
  const json::Value data = j(R"({"items":[{"title":"</script><script>alert(1)</script><!-- x","n":45000.0}]})");
  const std::string block = synthesizer::app_data_block(data);
  EXPECT_EQ(block,
            "<script>\nwindow.__APP_DATA__ = "
            R"({"items":[{"n":45000.0,"title":"\u003c/script>\u003cscript>alert(1)\u003c/script>\u003c!-- x"}]})"
            ";\n</script>");
  // What the page's script reads is the data unchanged.
  const std::string_view inner = std::string_view(block).substr(31, block.size() - 31 - 11);
  EXPECT_TRUE(json::json_equal(j(inner), data));
}

TEST(ExtractHtmlDocument, CutsCompletesAndCarriesTheData) {
  const json::Value data = j(R"({"a":1})");
  const std::string block = "<script>\nwindow.__APP_DATA__ = {\"a\":1};\n</script>";
  struct Case {
    const char* name;
    std::string answer;
    std::string page;
  };
  const Case cases[] = {
      {"prose, a fenced document, prose",
       "Here is your app:\n```html\n<!DOCTYPE "
       "html><html><head><title>T</title></head><body>x</body></html>\n```\nNotes.",
       "<!DOCTYPE html><html><head><title>T</title>\n" + block + "\n</head><body>x</body></html>"},
      {"a document type in capitals and a closing head tag in capitals",
       "<!DOCTYPE HTML><HTML><HEAD></HEAD><BODY></BODY></HTML>",
       "<!DOCTYPE HTML><HTML><HEAD>\n" + block + "\n</HEAD><BODY></BODY></HTML>"},
      {"cut short", "<!doctype html><html><head></head><body><script>let a = 1",
       "<!doctype html><html><head>\n" + block + "\n</head><body><script>let a = 1\n</script>\n</body>\n</html>"},
      {"an html element without a document type", "ok <html><head></head><body></body></html> bye",
       "<!DOCTYPE html>\n<html><head>\n" + block + "\n</head><body></body></html>"},
      // With no head the block opens the document after its document type,
      // never before it (which would put the page in quirks mode).
      {"an html element cut short", "<html><body>x", "<!DOCTYPE html>\n" + block + "\n<html><body>x\n</body>\n</html>"},
      {"two ends: the last one counts", "<!DOCTYPE html><html><body></html>tail</html> after",
       "<!DOCTYPE html>\n" + block + "\n<html><body></html>tail</html>"},
      {"no head: the block comes after the document type", "<!doctype html ><html><body>x</body></html>",
       "<!doctype html >\n" + block + "\n<html><body>x</body></html>"},
      {"a fragment in an html fence", "```html\n<div>Hi</div>\n```",
       "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"UTF-8\"/><title>A &lt;b&gt; &amp; c</title>\n" +
           block + "\n</head>\n<body>\n<div>Hi</div>\n</body>\n</html>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(synthesizer::extract_html_document(c.answer, "A <b> & c", data), c.page) << c.name;

  // Data that has no JSON text (a text that is not UTF-8) gives {}.
  const std::string page = synthesizer::extract_html_document("<html></html>", "t", json::Value(std::string("\xFF")));
  EXPECT_NE(page.find("window.__APP_DATA__ = {};"), std::string::npos);
}

// ---------------------------------------------------------------- bounded random answers

// Pieces of model answers: markers in both cases, fences, braces, prose,
// characters of several bytes and a byte that is not UTF-8.
const std::vector<std::string> kPieces = {"<!DOCTYPE html>",
                                          "<!doctype HTML>",
                                          "<html>",
                                          "<HTML lang=\"en\">",
                                          "</html>",
                                          "</HTML>",
                                          "<head>",
                                          "</head>",
                                          "</HEAD>",
                                          "<body>",
                                          "</body>",
                                          "<script>",
                                          "</script>",
                                          "```",
                                          "```html",
                                          "```json\n",
                                          "{",
                                          "}",
                                          "[",
                                          "]",
                                          "\"a\":",
                                          "\"b\"",
                                          "1",
                                          "2.5",
                                          ",",
                                          ":",
                                          " ",
                                          "\n",
                                          "\r\n",
                                          "\t",
                                          "Here is",
                                          "caf\xC3\xA9",
                                          "\xF0\x9F\x99\x82",
                                          "\xE2\x80\x83",
                                          "\xFF",
                                          "<",
                                          "null",
                                          "true"};

std::string random_answer(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string out;
  for (std::size_t n = length(rng); n > 0; --n) out += kPieces[pick(rng)];
  return out;
}

// A JSON value of bounded depth whose texts may hold "<", "</script>" and
// characters of several bytes.
json::Value random_value(std::mt19937& rng, int depth) {
  static const std::vector<std::string> kTexts = {
      "", "plain", "</script>", "<!--", "caf\xC3\xA9", "a\"b\\c", "\xF0\x9F\x99\x82 x", "line\nbreak"};
  std::uniform_int_distribution<int> kind(0, depth > 0 ? 6 : 4);
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return static_cast<std::int64_t>(rng() % 1000) - 500;
    case 2: return static_cast<double>(rng() % 1000) / 8.0;
    case 3: return (rng() % 2) == 0;
    case 4: return kTexts[rng() % kTexts.size()];
    case 5: {
      json::Value list = json::Value::array();
      for (std::size_t n = rng() % 4; n > 0; --n) list.push_back(random_value(rng, depth - 1));
      return list;
    }
    default: {
      json::Value object = json::Value::object();
      for (std::size_t n = rng() % 4; n > 0; --n) object[kTexts[rng() % kTexts.size()]] = random_value(rng, depth - 1);
      return object;
    }
  }
}

// Prose that holds none of the characters the reader looks for.
std::string random_prose(std::mt19937& rng) {
  static const std::vector<std::string> kWords = {"Sure", "here", "is", "the", "answer", ".", "\n", " ", "caf\xC3\xA9"};
  std::string out;
  for (std::size_t n = rng() % 6; n > 0; --n) out += kWords[rng() % kWords.size()] + " ";
  return out;
}

constexpr int kRounds = 3000;

TEST(ParseReplyJsonFuzz, AnyAnswerGivesAValueOrNothingAndFindsAWrappedValue) {
  std::mt19937 rng(20240531u);
  for (int round = 0; round < kRounds; ++round) {
    const std::string answer = random_answer(rng);
    const auto value = synthesizer::parse_reply_json(answer);
    if (value) {
      // Whatever it read is a whole value that writes and reads back.
      const auto text = json::to_text(*value);
      ASSERT_TRUE(text.has_value()) << answer;
      EXPECT_TRUE(json::json_equal(j(*text), *value)) << answer;
    }

    json::Value wrapped = random_value(rng, 3);
    const std::string text = json::to_text(wrapped).value();
    const std::string before = random_prose(rng);
    const std::string after = random_prose(rng);
    const auto fenced = synthesizer::parse_reply_json(before + "```json\n" + text + "\n```" + after);
    ASSERT_TRUE(fenced.has_value()) << text;
    EXPECT_TRUE(json::json_equal(*fenced, wrapped)) << text;
    if (wrapped.is_object()) {
      const auto in_prose = synthesizer::parse_reply_json(before + text + after);
      ASSERT_TRUE(in_prose.has_value()) << text;
      EXPECT_TRUE(json::json_equal(*in_prose, wrapped)) << text;
    }
  }
}

TEST(ExtractHtmlDocumentFuzz, AnyAnswerGivesOneWholePageWithItsDataInTheHead) {
  std::mt19937 rng(977u);
  for (int round = 0; round < kRounds; ++round) {
    const std::string answer = random_answer(rng);
    const json::Value data = random_value(rng, 3);
    const std::string page = synthesizer::extract_html_document(answer, "T <i>", data);
    const std::string block = synthesizer::app_data_block(data);
    const std::string lower = lower_ascii(page);

    // The data block stands once, before the first closing head tag or,
    // with no head, on the line after the document type, and nothing in the
    // data can end its element.
    const std::size_t at = page.find(block);
    ASSERT_NE(at, std::string::npos) << answer;
    EXPECT_EQ(page.find(block, at + 1), std::string::npos) << answer;
    const std::size_t head_end = lower.find("</head>");
    if (head_end == std::string::npos || head_end != at + block.size() + 1) {
      EXPECT_TRUE(head_end == std::string::npos || head_end > at + block.size()) << answer;
      EXPECT_EQ(page[at - 1], '\n') << answer;
      EXPECT_EQ(page.find('>'), at - 2) << answer;
      EXPECT_EQ(page[at + block.size()], '\n') << answer;
    }
    const std::string_view json_text = std::string_view(block).substr(31, block.size() - 42);
    EXPECT_EQ(json_text.find('<'), std::string_view::npos) << answer;

    // The page is one document: from a document type to a final "</html>".
    EXPECT_TRUE(lower.starts_with("<!doctype html")) << answer;
    EXPECT_TRUE(lower.ends_with("</html>")) << answer;
  }
}

}  // namespace
