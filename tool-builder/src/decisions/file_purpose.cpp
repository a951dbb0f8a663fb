/*
 * Sorts each attached file into one of three uses (a description of the tool, rows to keep, or an
 * example of rows) and builds two requests from the result, one for the rules and one for the
 * build. Each file passes a blank check, then the fixed rules, then the model or a word-based
 * guess, and route() finally writes it into the shared result. Files must go through in the order
 * attached, because the first table found takes the single table slot. take_judged() has to come
 * last: it corrects notes that depend on the whole pass and moves the result out.
 */
#include "quorvel/builder/decisions/file_purpose.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/phrases/attached_tables.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/builder/words/word_readers.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// The three purposes named here must stay the same words as in file_purpose_schema(), is_purpose()
// and route(). The condition on "example" is not left to the model alone: purpose_from_answer()
// enforces it again.
constexpr std::string_view kFilePurposePrompt =
    "A user of Quorvel, a desktop app that builds small tools, attached a file when asking for a tool. You get "
    "what they typed (it may be empty), the file's name and how the file begins. Reply with JSON only.\n"
    "\n"
    "\"purpose\": what the file is for, one of:\n"
    "- \"description\": the file says what the tool should be or do. A brief, a specification, a list of features, "
    "pages or fields, notes or a conversation with an assistant about the tool they want.\n"
    "- \"rows\": the file holds the things the tool will keep. A table or list of records, or a document such as "
    "an invoice, a statement, a roster or a price list whose contents should go into the tool.\n"
    "- \"example\": the file only shows what the tool's records will look like and its contents are not to be put "
    "in. Choose this only when the user's own words say it is an example, a sample or a template.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The user typed: (nothing)\n"
    "File: app-idea.md\n"
    "Begins: Here's the plan we worked out. The app is for tracking my bee hives. It should have: 1. A list of "
    "hives with location and queen age. 2. An inspection log per hive. 3. A honey harvest total per season.\n"
    "{\"purpose\":\"description\"}\n"
    "\n"
    "The user typed: build a tool for these\n"
    "File: invoice-0412.txt\n"
    "Begins: TAX INVOICE Northside Electrical ABN 11 222 333 444 Invoice 0412 Date 3 March. Replace switchboard "
    "$1,480.00 GST $148.00 Total $1,628.00\n"
    "{\"purpose\":\"rows\"}\n"
    "\n"
    "The user typed: something to keep our members in. this is a sample of how we list them now\n"
    "File: members-page1.txt\n"
    "Begins: Surname, First name, Joined, Paid to. Dunmore, Tess, 2019, June 2026. Rahn, Ola, 2021, June 2026.\n"
    "{\"purpose\":\"example\"}\n"
    "\n"
    "The user typed: (nothing)\n"
    "File: chat-export.txt\n"
    "Begins: You: I want a little app for my market stall. Assistant: Great, here is a design. Screens: Sales "
    "today, Stock, Suppliers. Sales today has a quick add row and a total.\n"
    "{\"purpose\":\"description\"}";

// Both "looks like" and "look like" are listed because phrases match whole words, so neither
// covers the other.
constexpr std::array<std::string_view, 7> kExamplePhrases = {"example",   "sample",    "template", "looks like",
                                                             "look like", "like this", "format"};

constexpr std::size_t kTypedChars = 300;
constexpr std::size_t kBeginsChars = 700;
// route() also spells this number out in a note as "3,000", so the two have to change together.
constexpr std::size_t kDescriptionChars = 3000;
constexpr std::size_t kExampleLines = 6;
constexpr std::string_view kExampleKindLabel = "an example of the rows; do not load its contents";

bool is_purpose(std::string_view text) {
  return text == "description" || text == "example" || text == "rows";
}

// The model's question and the word-based fallback both get this same opening, so they judge a
// file on the same text.
std::string begins_of(const core::BlueprintAttachedFile& file) {
  return clip_chars(file.content, kBeginsChars);
}

}  // namespace

// The phrases count as words, as the file's own words do ("the information"
// holds the letters of "format" and says nothing of an example).
bool shows_example(std::string_view typed) {
  return text_mentions_any_phrase(normalised_words(unicode::trim(typed)), kExamplePhrases);
}

// Has the same three-line shape as the examples in the prompt; change one and the examples no
// longer show what the model receives.
std::string FilePurposeQuestion::user_text() const {
  return "The user typed: " + typed + "\nFile: " + filename + "\nBegins: " + begins;
}

// shows_example_ is worked out from typed_, so typed_ must be declared before it in the class.
// Both requests start as copies with no files, and route() puts back those that belong in each.
FilePurposePass::FilePurposePass(const core::CompilePatchRequest& request)
    : typed_(unicode::trim(request.prompt)), shows_example_(shows_example(typed_)) {
  judged_.rule_request = request;
  judged_.rule_request.attached_files.clear();
  judged_.build_request = request;
  judged_.build_request.attached_files.clear();
}

// True tells the caller to skip the file. It still leaves a note, so the file does not vanish
// without a word.
bool FilePurposePass::pass_over_blank(const core::BlueprintAttachedFile& file) {
  if (!unicode::trim(file.content).empty()) return false;
  judged_.file_notes.push_back(file.filename + ": nothing in it could be read.");
  return true;
}

std::optional<std::string> FilePurposePass::purpose_by_rule(const core::BlueprintAttachedFile& file) const {
  const std::string_view own = unicode::trim(file.purpose);
  // A purpose already set on the file wins over everything else, even "example" when the typed
  // words mention none. The match is exact after trimming, so "Rows" does not count.
  if (is_purpose(own)) return std::string(own);
  // A file with a table delimiter is settled here and never costs a model question; only the typed
  // words decide between its two uses.
  if (detect_table_delimiter(file.content)) return shows_example_ ? "example" : "rows";
  return std::nullopt;
}

FilePurposeQuestion FilePurposePass::question_for(const core::BlueprintAttachedFile& file) const {
  FilePurposeQuestion question;
  // An empty prompt is sent as "(nothing)", the wording the prompt's own examples use.
  question.typed = typed_.empty() ? std::string("(nothing)") : clip_chars(typed_, kTypedChars);
  question.filename = file.filename;
  question.begins = begins_of(file);
  return question;
}

// Without a usable answer the file's opening words decide, and that guess is returned as it is. A
// model's "example" stands only if the typed words speak of one: for an invoice attached with no
// text, "example" becomes "rows".
std::string FilePurposePass::purpose_from_answer(const core::BlueprintAttachedFile& file,
                                                 const std::optional<std::string>& answer) const {
  if (!answer) return std::string(file_purpose_by_words(begins_of(file)));
  if (*answer == "example" && !shows_example_) return "rows";
  return *answer;
}

// Any purpose other than "description" or "example" is handled as rows. A description joins only
// the build request's prompt; the file is attached to neither request, and the rule request keeps
// the prompt as typed.
void FilePurposePass::route(const core::BlueprintAttachedFile& file, std::string_view purpose) {
  if (purpose == "description") {
    const std::string_view text = unicode::clip_chars(file.content, kDescriptionChars);
    std::string& prompt = judged_.build_request.prompt;
    const std::string_view so_far = unicode::trim(prompt);
    // so_far is a view into prompt itself, so the new text is built in full before it replaces the
    // old. Several descriptions add up in order after the typed text, and the limit applies to
    // each file, not to the sum.
    prompt = so_far.empty() ? std::string(text) : std::string(so_far) + "\n\n" + std::string(text);
    const bool cut = unicode::char_count(file.content) > kDescriptionChars;
    judged_.file_notes.push_back(file.filename + ": read as the description of the tool" +
                                 (cut ? " (its first 3,000 characters)" : "") + ".");
    return;
  }
  if (purpose == "example") {
    // An example can take the table slot too. If it comes first, a later file of rows finds the
    // slot filled and its rows are not put in.
    if (!judged_.file_table) {
      judged_.file_table = columns_from_attached_file(file.content);
      if (judged_.file_table) table_file_ = file.filename;
    }
    // The build request gets a shortened copy, at most kExampleLines lines, so the rest of the
    // example's contents stay out. The rule request does not get the file at all.
    core::BlueprintAttachedFile copy;
    copy.filename = file.filename;
    const std::vector<std::string_view> lines = first_lines(file.content, kExampleLines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) copy.content.push_back('\n');
      copy.content.append(lines[i]);
    }
    copy.kind_label = kExampleKindLabel;
    copy.purpose = file.purpose;
    judged_.build_request.attached_files.push_back(std::move(copy));
    judged_.file_notes.push_back(file.filename + ": used as an example of the rows. Nothing from it was put in.");
    return;
  }
  std::optional<FileTable> table = columns_from_attached_file(file.content);
  // These counts are taken now because the table may be moved into judged_ below, and the notes
  // still need them afterwards.
  const bool read_as_table = table.has_value();
  const std::size_t rows = read_as_table ? table->rows.size() : 0;
  const std::size_t columns_left_out = read_as_table ? table->columns_left_out : 0;
  const std::size_t columns = read_as_table ? table->columns.size() : 0;
  const bool first_table = !judged_.file_table && table;
  if (first_table) {
    table->load_rows = true;
    judged_.file_table = std::move(table);
    table_file_ = file.filename;
  }
  // The file goes into both requests even when another table holds the slot and its own rows are
  // not loaded.
  judged_.rule_request.attached_files.push_back(file);
  judged_.build_request.attached_files.push_back(file);
  if (!read_as_table) {
    // Stores the position the next note will have, so this must come before the push_back. An
    // index stays good when the vector grows, which a reference would not.
    untabled_notes_.push_back(judged_.file_notes.size());
    judged_.file_notes.push_back(file.filename + ": what it holds was put in the tool.");
    return;
  }
  // A tool's first list takes the rows of one table, the first one found:
  // another table's rows go nowhere, and its note says so.
  const std::string counted = "its " + std::to_string(rows) + (rows == 1 ? " row was" : " rows were");
  judged_.file_notes.push_back(file.filename + ": " + counted +
                               (first_table ? std::string(" put in the tool.") : " not put in" + not_taken_because()));
  // A file wider than a tool takes is said to be cut, never taken in as if
  // whole. (The note above keeps its form: a change that puts no
  // rows in rewrites it to say so.)
  if (columns_left_out > 0)
    judged_.file_notes.push_back(file.filename + ": only its first " + std::to_string(columns) +
                                 " columns were read; " + std::to_string(columns_left_out) +
                                 (columns_left_out == 1 ? " more was" : " more were") + " left out.");
}

// Both callers get here with file_table already set, so table_file_ names the file that holds the
// slot. load_rows tells whether that file gave rows or was only an example.
std::string FilePurposePass::not_taken_because() const {
  if (judged_.file_table && !judged_.file_table->load_rows)
    return ", because a tool takes the first table attached, " + table_file_ + ", and that one is an example.";
  return ", because a tool takes the rows of the first table attached, " + table_file_ + ".";
}

JudgedRequest FilePurposePass::take_judged() && {
  // The rules read a document's rows for the tool's first list only while no
  // table gives it rows of its own.
  if (judged_.file_table)
    for (const std::size_t at : untabled_notes_) {
      // Cuts the ending by its length, so the note written in route() must still end in exactly
      // these words. "a.txt: what it holds was put in the tool." becomes "a.txt: what it holds was
      // not put in, because ...". This waits until the end since the table may come after the
      // document.
      std::string& note = judged_.file_notes[at];
      note = note.substr(0, note.size() - std::string_view(" put in the tool.").size()) + " not put in" +
             not_taken_because();
    }
  return std::move(judged_);
}

JudgedRequest judge_file_purpose(const core::CompilePatchRequest& request) {
  FilePurposePass pass(request);
  for (const core::BlueprintAttachedFile& file : request.attached_files) {
    if (pass.pass_over_blank(file)) continue;
    std::optional<std::string> purpose = pass.purpose_by_rule(file);
    // With no model to ask, passing no answer makes the opening words decide.
    if (!purpose) purpose = pass.purpose_from_answer(file, std::nullopt);
    pass.route(file, *purpose);
  }
  return std::move(pass).take_judged();
}

namespace {

constexpr std::uint32_t kPurposeTokens = 20;
constexpr std::size_t kTraceBeginsChars = 160;

// The answer's "purpose" when it is a text, as the model wrote it (for the
// trace); none for a failed request or any other answer.
std::optional<std::string> said_purpose(const core::Result<json::Value>& answer) {
  if (!answer || !answer->is_object()) return std::nullopt;
  const auto it = answer->find("purpose");
  if (it == answer->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// A reply with any other word fails this list, so answer_text() gives none and the opening words
// decide instead.
json::Value file_purpose_schema() {
  return object_schema(json::Value::object({{"purpose", enum_schema({"description", "rows", "example"})}}),
                       {"purpose"});
}

// g++ 12 miscompiles some co_await shapes inside conditions, so every awaited
// value is first put into a local.
boost::asio::awaitable<JudgedRequest> judge_file_purpose(ModelAccess& engine,
                                                         const core::CompilePatchRequest& request) {
  // Without a model the result is that of the plain overload, and nothing is traced.
  if (!engine.has_model()) co_return judge_file_purpose(request);

  const json::Value schema = file_purpose_schema();
  FilePurposePass pass(request);
  for (const core::BlueprintAttachedFile& file : request.attached_files) {
    if (pass.pass_over_blank(file)) continue;
    std::optional<std::string> purpose = pass.purpose_by_rule(file);
    if (!purpose) {
      // user_text and schema are locals of the coroutine, so they are still there when it resumes.
      // Each answer is awaited before the next file is looked at, which keeps the files in order
      // for the table slot.
      const std::string user_text = pass.question_for(file).user_text();
      const ModelJsonRequest task_request{engine, kFilePurposePrompt, user_text, "file_purpose",
                                          schema, kPurposeTokens};
      auto task = ask_model_json(task_request);
      const core::Result<json::Value> answer = co_await std::move(task);
      const std::optional<std::string> said = said_purpose(answer);
      // The trace keeps the model's own word, before any rule corrects it;
      // only one of the three purposes offered is used.
      trace_build_step("file", json::Value::object({{"file", file.filename},
                                                    {"begins", clip_chars(file.content, kTraceBeginsChars)},
                                                    {"purpose", said ? json::Value(*said) : json::Value()}}));
      // Reads the answer again, this time against the schema. A reply of "notes" is traced as
      // "notes" but counts as no answer here; a failed request is traced as null and ends the same
      // way.
      purpose = pass.purpose_from_answer(file, answer_text(answer, schema, "purpose"));
    }
    pass.route(file, *purpose);
  }
  co_return std::move(pass).take_judged();
}

std::string_view file_purpose_prompt() {
  return kFilePurposePrompt;
}

}  // namespace quorvel::builder
