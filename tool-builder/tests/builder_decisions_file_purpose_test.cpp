// What each attached file of a tool request is for, decided with no model,
// and the request routed by it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_decisions_file_purpose_support.hpp"
#include "quorvel/builder/decisions/file_purpose.hpp"
#include "quorvel/builder/words/word_readers.hpp"

namespace {

namespace core = quorvel::core;
namespace builder = quorvel::builder;
using builder::judge_file_purpose;
using file_purpose_test::file;
using file_purpose_test::names_of;
using Notes = std::vector<std::string>;

// A request from a tool with a calendar connected, which every routed copy must keep.
core::CompilePatchRequest request_with_calendar(std::string prompt, std::vector<core::BlueprintAttachedFile> files) {
  core::CompilePatchRequest r = file_purpose_test::request(std::move(prompt), std::move(files));
  r.connected_sources = {"calendar"};
  return r;
}

// The commas make this a table with a header and two data rows, which is where the notes get "its
// 2 rows". The brief below holds "The app" and "should", so its words make it a description. The
// plain list has neither separators nor phrases, so it is rows without being a table.
const std::string kMembers = "Surname,First name,Joined\nDunmore,Tess,2019\nRahn,Ola,2021";
const std::string kBrief = "The app should list my hives.";
const std::string kPlainList = "Tess Dunmore\nOla Rahn";

// Phrases match whole words in either case, and a text with none of them, even an empty one, is
// rows. Rows is thus the fallback, and a phrase has to be found for a file to become a
// description.
TEST(FilePurposeByWords, DescriptionPhrasesAndOtherwiseRows) {
  const struct {
    const char* text;
    const char* purpose;
  } cases[] = {
      {"It SHOULD track hives", "description"},
      {"you must", "description"},
      {"The App", "description"},
      {"the tool", "description"},
      {"a screen", "description"},
      {"pages", "description"},
      {"features", "description"},
      {"I want", "description"},
      {"we need", "description"},
      {"Tess Dunmore, 2019", "rows"},
      {"", "rows"},
      {"theapp", "rows"},
      // The words inside longer words: a packing list stays rows.
      {"Sunscreen\nMustard\nTowels", "rows"},
      {"The toolbox\nHammer\nPliers", "rows"},
      {"Pageant tickets\nSash", "rows"},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::file_purpose_by_words(c.text), c.purpose) << c.text;
}

// Matching ignores case and takes punctuation as the edge of a word, so "(format)" and "FORMAT:"
// count. The plural "samples" counts too, but "counterexample" does not.
TEST(ShowsExample, ExamplePhrasesAsWords) {
  for (const char* typed : {"an EXAMPLE", "a sample of how we list them", "use this template", "it looks like this",
                            "look like", "like this", "the format", "(format)", "in this FORMAT:", "some samples"})
    EXPECT_TRUE(builder::shows_example(typed)) << typed;
  // The letters of a phrase inside another word are not the phrase.
  for (const char* typed : {"", "build a tool for these", "a list like that", "ex ample", "all the information",
                            "a counterexample", "unlike this one"})
    EXPECT_FALSE(builder::shows_example(typed)) << typed;
}

// With nothing to route, both copies equal the request field by field, and there are no notes and
// no table.
TEST(JudgeFilePurpose, NoAttachedFilesGivesTwoCopiesOfTheRequest) {
  const auto r = request_with_calendar("a tool for my hives", {});
  const auto outcome = judge_file_purpose(r);
  EXPECT_EQ(outcome.rule_request, r);
  EXPECT_EQ(outcome.build_request, r);
  EXPECT_TRUE(outcome.file_notes.empty());
  EXPECT_FALSE(outcome.file_table);
}

TEST(JudgeFilePurpose, ATableIsAnExampleOnlyWhenTheTypedWordsSaySo) {
  const struct {
    const char* typed;
    const char* note;
    bool loaded;
  } cases[] = {
      {"something to keep our members in. this is a sample of how we list them now",
       "members.csv: used as an example of the rows. Nothing from it was put in.", false},
      {"build a tool for these", "members.csv: its 2 rows were put in the tool.", true},
      // "information" holds the letters of "format", not the word.
      {"keep the information", "members.csv: its 2 rows were put in the tool.", true},
  };
  for (const auto& c : cases) {
    const auto outcome = judge_file_purpose(request_with_calendar(c.typed, {file("members.csv", kMembers)}));
    EXPECT_EQ(outcome.file_notes, Notes{c.note}) << c.typed;
    // An example leaves the rule request altogether, while a table of rows stays in it.
    EXPECT_EQ(outcome.rule_request.attached_files.size(), c.loaded ? 1U : 0U) << c.typed;
    // The table is kept in both outcomes, because an example still shows which columns the rows
    // have; load_rows alone says whether its data goes in. The assertion guards the dereference on
    // the next line.
    ASSERT_TRUE(outcome.file_table) << c.typed;
    EXPECT_EQ(outcome.file_table->load_rows, c.loaded) << c.typed;
  }
}

// A purpose that comes with the file wins over its words, and outer spaces are forgiven but letter
// case is not. An "example" given this way needs no example phrase in the typed words, unlike the
// same answer from the model.
TEST(JudgeFilePurpose, TheFilesOwnPurposeIsTakenOnlyWhenExact) {
  const struct {
    const char* own;
    const char* note;
  } cases[] = {
      {"rows", "brief.txt: what it holds was put in the tool."},  // even though it reads like a brief
      {" rows ", "brief.txt: what it holds was put in the tool."},
      {"example", "brief.txt: used as an example of the rows. Nothing from it was put in."},  // no typed example
      {"Rows", "brief.txt: read as the description of the tool."},  // not taken: the words decide
      {"list", "brief.txt: read as the description of the tool."},
  };
  for (const auto& c : cases) {
    const auto outcome = judge_file_purpose(request_with_calendar("", {file("brief.txt", kBrief, c.own)}));
    EXPECT_EQ(outcome.file_notes, Notes{c.note}) << c.own;
  }
}

TEST(JudgeFilePurpose, WithNoModelTheWordsOfTheFirst700CharactersDecide) {
  // Leaves room for the phrase just inside the limit. After 690 letters, ten newlines and a space
  // collapse to one character, so "the app" ends at character 698. Counted before collapsing, it
  // would start past 700 and the file would be rows.
  const std::string filler(690, 'x');
  const struct {
    std::string what;
    std::string content;
    std::string purpose;
  } cases[] = {
      {"names the app", "Notes: the app is for bees", "description"},
      {"names none of the phrases", kPlainList, "rows"},
      {"the phrase spans a line break", "keep the\napp simple", "description"},
      {"white space runs collapse first", "the  \t app", "description"},
      {"phrase after the first 700 characters", std::string(700, 'x') + " the app", "rows"},
      {"white space counts once towards the 700", filler + "\n\n\n\n\n\n\n\n\n\n the app", "description"},
      {"phrase within the first 700 characters", filler + " the app", "description"},
  };
  for (const auto& c : cases) {
    const auto outcome = judge_file_purpose(request_with_calendar("", {file("f.txt", c.content)}));
    // The outcome does not hand out the purpose itself, so it is read from the prompt. With
    // nothing typed, a description's text becomes the whole prompt, while rows leave it empty; no
    // case has empty contents, so the two cannot be confused.
    const bool description = outcome.build_request.prompt == c.content.substr(0, 3000);
    EXPECT_EQ(description ? "description" : "rows", c.purpose) << c.what;
  }
}

TEST(JudgeFilePurpose, DescriptionFilesJoinTheBuildRequestsWords) {
  const auto outcome = judge_file_purpose(request_with_calendar(
      "  a tool for bees  ",
      {file("a.md", "It should count hives.", "description"), file("b.md", "  It must show honey.\n", "description")}));
  // Only the typed words are trimmed. The second file keeps its leading spaces and closing
  // newline, and a blank line parts the pieces.
  EXPECT_EQ(outcome.build_request.prompt, "a tool for bees\n\nIt should count hives.\n\n  It must show honey.\n");
  // The rule request keeps the typed words exactly, outer spaces included, and gets none of the
  // description text, so rules that read the prompt see just what the person typed.
  EXPECT_EQ(outcome.rule_request.prompt, "  a tool for bees  ");
  EXPECT_TRUE(outcome.build_request.attached_files.empty());
  EXPECT_TRUE(outcome.rule_request.attached_files.empty());
  EXPECT_EQ(outcome.file_notes,
            (Notes{"a.md: read as the description of the tool.", "b.md: read as the description of the tool."}));

  // An empty request takes the file's text alone.
  const auto alone =
      judge_file_purpose(request_with_calendar("", {file("a.md", "  It should count hives.", "description")}));
  // With nothing typed there is no blank line in front, and the file's own leading spaces survive.
  EXPECT_EQ(alone.build_request.prompt, "  It should count hives.");
  EXPECT_EQ(alone.rule_request.prompt, "");
}

TEST(JudgeFilePurpose, ADescriptionIsCutAt3000Characters) {
  const struct {
    std::size_t chars;
    const char* note;
  } cases[] = {
      {3000, "brief.md: read as the description of the tool."},
      {3001, "brief.md: read as the description of the tool (its first 3,000 characters)."},
  };
  for (const auto& c : cases) {
    std::string content;
    // One two-byte letter at the front sets characters apart from bytes: 3,000 characters take
    // 3,001 bytes. A cut counted in bytes would drop the last letter of the first case.
    for (std::size_t i = 0; i < c.chars; ++i) content += i == 0 ? "é" : "x";  // characters, not bytes
    const auto outcome = judge_file_purpose(request_with_calendar("", {file("brief.md", content, "description")}));
    EXPECT_EQ(outcome.file_notes, Notes{c.note});
    // The same expression fits both cases: it is the whole text for 3,000 characters, and for
    // 3,001 it leaves off the final one. The note mentions the cut only in the second case.
    EXPECT_EQ(outcome.build_request.prompt, content.substr(0, 3001));  // "é" is two bytes
  }
}

TEST(JudgeFilePurpose, RowsFilesGoToBothRequestsUnchanged) {
  const auto one = file("one.csv", "item,price\nTea,3", "", "a spreadsheet");
  const auto plain = file("names.txt", kPlainList);
  const auto outcome = judge_file_purpose(request_with_calendar("", {one, plain}));
  // Whole records are compared, so the label "a spreadsheet" must survive, and the purpose must
  // stay empty: the judged purpose is not written back into a rows file.
  EXPECT_EQ(outcome.rule_request.attached_files, (std::vector{one, plain}));
  EXPECT_EQ(outcome.build_request.attached_files, (std::vector{one, plain}));
  // One row: no "s", and "was". The list beside the table is read by rule
  // for the first list only when no table gives it rows.
  EXPECT_EQ(outcome.file_notes,
            (Notes{"one.csv: its 1 row was put in the tool.",
                   "names.txt: what it holds was not put in, because a tool takes the rows of the first table "
                   "attached, one.csv."}));
  ASSERT_TRUE(outcome.file_table);
  EXPECT_TRUE(outcome.file_table->load_rows);
  EXPECT_EQ(outcome.file_table->rows.size(), 1U);
}

// A file longer or wider than a tool takes says how much of it was read and
// how much was left out, never that all of it went in.
TEST(JudgeFilePurpose, ALongOrWideFileSaysWhatWasLeftOut) {
  // One header line and 2,003 data lines. The note counts the data rows without the header, and at
  // this length nothing is left out.
  std::string rows = "item,qty";
  for (int i = 0; i < 2003; ++i) rows += "\nthing," + std::to_string(i);
  auto outcome = judge_file_purpose(request_with_calendar("", {file("stock.csv", rows)}));
  EXPECT_EQ(outcome.file_notes, (Notes{"stock.csv: its 2003 rows were put in the tool."}));
  // Columns c0 to c256 make 257, one more than the 256 that are read, hence "1 more was left out".
  // The 256 commas below them form a row of 257 empty cells, which still counts as one row.
  std::string wide = "c0";
  for (int i = 1; i < 257; ++i) wide += ",c" + std::to_string(i);
  outcome = judge_file_purpose(request_with_calendar("", {file("wide.csv", wide + "\n" + std::string(256, ','))}));
  EXPECT_EQ(outcome.file_notes, (Notes{"wide.csv: its 1 row was put in the tool.",
                                       "wide.csv: only its first 256 columns were read; 1 more was left out."}));
}

TEST(JudgeFilePurpose, ExampleFilesTravelShortenedAndMarkedInTheBuildRequestOnly) {
  std::string ten_lines;
  // The lines end in a carriage return and a newline so that the shortened copy shows both
  // effects: the first six lines are kept, joined by plain newlines, with none after the last.
  for (int i = 1; i <= 10; ++i) ten_lines += "line " + std::to_string(i) + "\r\n";
  const auto outcome =
      judge_file_purpose(request_with_calendar("a sample", {file("ten.txt", ten_lines, "example", "old label")}));
  ASSERT_EQ(outcome.build_request.attached_files.size(), 1U);
  const auto& copy = outcome.build_request.attached_files[0];
  EXPECT_EQ(copy.filename, "ten.txt");
  EXPECT_EQ(copy.content, "line 1\nline 2\nline 3\nline 4\nline 5\nline 6");
  // The label that came with the file is replaced, not added to, so the instruction against
  // loading stands alone.
  EXPECT_EQ(copy.kind_label, "an example of the rows; do not load its contents");
  EXPECT_EQ(copy.purpose, "example");
  // The example is absent here rather than marked, so nothing of it is left among the attachments
  // for the rules to read rows from.
  EXPECT_TRUE(outcome.rule_request.attached_files.empty());
  EXPECT_FALSE(outcome.file_table);  // no table in it
}

TEST(JudgeFilePurpose, TheFirstTableFoundStays) {
  // A rows file with no table, then an example table: the table comes from
  // the example file.
  auto outcome = judge_file_purpose(request_with_calendar(
      "a sample",
      {file("names.txt", kPlainList, "rows"), file("members.csv", kMembers), file("more.csv", "a,b\n1,2\n3,4\n5,6")}));
  ASSERT_TRUE(outcome.file_table);
  EXPECT_FALSE(outcome.file_table->load_rows);
  // The name is the header "Surname" in lower case. It also tells which table was kept, as the
  // first column of more.csv is "a".
  EXPECT_EQ(outcome.file_table->columns.at(0).at("name"), "surname");
  // The build request keeps all three files in order, the examples among them, while the rule
  // request keeps just the file whose own purpose is rows.
  EXPECT_EQ(names_of(outcome.build_request.attached_files), (Notes{"names.txt", "members.csv", "more.csv"}));
  EXPECT_EQ(names_of(outcome.rule_request.attached_files), Notes{"names.txt"});
  // The note for names.txt names a table attached after it, so it cannot be worded until the later
  // files have been looked at.
  EXPECT_EQ(outcome.file_notes, (Notes{"names.txt: what it holds was not put in, because a tool takes the first "
                                       "table attached, members.csv, and that one is an example.",
                                       "members.csv: used as an example of the rows. Nothing from it was put in.",
                                       "more.csv: used as an example of the rows. Nothing from it was put in."}));

  // Two rows tables: the second never replaces the first, and its note says
  // that its rows did not go in.
  outcome = judge_file_purpose(
      request_with_calendar("", {file("members.csv", kMembers), file("more.csv", "a,b\n1,2\n3,4\n5,6")}));
  ASSERT_TRUE(outcome.file_table);
  EXPECT_TRUE(outcome.file_table->load_rows);
  // Two rows identify members.csv as the table kept, since more.csv has three.
  EXPECT_EQ(outcome.file_table->rows.size(), 2U);
  EXPECT_EQ(outcome.file_notes,
            (Notes{"members.csv: its 2 rows were put in the tool.",
                   "more.csv: its 3 rows were not put in, because a tool takes the rows of the first table attached, "
                   "members.csv."}));
}

TEST(JudgeFilePurpose, BlankFilesAreNotedAndLeftOut) {
  // blank.txt says "rows" itself and is dropped all the same: having nothing to read outweighs a
  // purpose that came with the file. names.txt after them shows that a blank file does not end the
  // pass.
  const auto outcome = judge_file_purpose(request_with_calendar(
      "", {file("empty.txt", ""), file("blank.txt", " \n\t ", "rows"), file("names.txt", kPlainList)}));
  EXPECT_EQ(outcome.file_notes,
            (Notes{"empty.txt: nothing in it could be read.", "blank.txt: nothing in it could be read.",
                   "names.txt: what it holds was put in the tool."}));
  EXPECT_EQ(names_of(outcome.rule_request.attached_files), Notes{"names.txt"});
  EXPECT_EQ(names_of(outcome.build_request.attached_files), Notes{"names.txt"});
}

TEST(JudgeFilePurpose, TheRestOfTheRequestIsCopied) {
  const auto outcome = judge_file_purpose(request_with_calendar("x", {file("names.txt", kPlainList)}));
  for (const auto* copy : {&outcome.rule_request, &outcome.build_request}) {
    EXPECT_EQ(copy->app_id, "app-7");
    EXPECT_EQ(copy->connected_sources, Notes{"calendar"});
    // A rows file adds nothing to the words, so both copies keep the prompt as typed.
    EXPECT_EQ(copy->prompt, "x");
  }
}

// The pass can be driven step by step with no model behind it: first what the rules say, then the
// question for a file they leave open, then the purpose made of an answer or of none.
TEST(FilePurposePass, TheModelsQuestionAndWhatItsAnswerGives) {
  const auto brief = file("idea.md", "  Here's the plan.\nThe app   is for bees.  ");
  builder::FilePurposePass plain(request_with_calendar("", {brief}));
  // No purpose of its own, no table and not blank, so the rules give nothing. An empty optional
  // means undecided here, not a failure.
  EXPECT_EQ(plain.purpose_by_rule(brief), std::nullopt);  // left to the model or the words
  const builder::FilePurposeQuestion question = plain.question_for(brief);
  EXPECT_EQ(question.user_text(),
            "The user typed: (nothing)\nFile: idea.md\nBegins: Here's the plan. The app is for bees.");
  // An answered "example" stands only when the typed words show an example.
  EXPECT_EQ(plain.purpose_from_answer(brief, "example"), "rows");
  EXPECT_EQ(plain.purpose_from_answer(brief, "rows"), "rows");
  // No answer means the words decide, and "The app" in the brief makes it a description.
  EXPECT_EQ(plain.purpose_from_answer(brief, std::nullopt), "description");

  // The typed text is 407 characters long with its example phrase at the very end, beyond the 300
  // that the question quotes. The answer "example" still stands, so that check reads the full
  // typed words and not the shortened ones shown to the model.
  builder::FilePurposePass sample(request_with_calendar(std::string(400, 'y') + " sample", {brief}));
  EXPECT_EQ(sample.purpose_from_answer(brief, "example"), "example");
  EXPECT_EQ(sample.question_for(brief).typed, std::string(300, 'y'));
}

}  // namespace
