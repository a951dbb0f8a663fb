/*
 * Sorts attached files into descriptions of the tool, examples of rows and rows to load, and
 * splits one request into a load request and a build request to match. Each file goes through one
 * FilePurposePass in turn: blank ones are dropped with a note, then a stated purpose or a detected
 * table decides, then an answer or, without one, the words of the file's opening. Routing gathers
 * requests, notes and the first table in the shared outcome_, so the order of the files matters.
 */
#include "quorvel/engine/file_purpose.hpp"

#include <algorithm>
#include <array>

#include "quorvel/builder/collections/word_splitters_and_stemmers.hpp"
#include "quorvel/builder/phrases/build_trace.hpp"
#include "quorvel/builder/phrases/tables_in_attached_files.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::engine {

namespace unicode = core::unicode;

namespace {

constexpr std::array<std::string_view, 7> kExamplePhrases = {"example",   "sample",    "template", "looks like",
                                                             "look like", "like this", "format"};
constexpr std::array<std::string_view, 9> kDescriptionPhrases = {
    "should", "must", "the app", "the tool", "screen", "page", "feature", "i want", "we need"};

constexpr std::size_t kTypedChars = 300;
constexpr std::size_t kBeginsChars = 700;
constexpr std::size_t kDescriptionChars = 3000;
constexpr std::size_t kExampleLines = 6;
constexpr std::string_view kExampleKindLabel = "an example of the rows; do not load its contents";

// Phrases are found as plain substrings, so "format" also matches "formatted". The text must be
// lowered beforehand, and the phrases in the tables must stay in lower case.
template <std::size_t N>
bool names_any(std::string_view lowered, const std::array<std::string_view, N>& phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return lowered.find(phrase) != std::string_view::npos; });
}

bool is_purpose(std::string_view text) { return text == "description" || text == "example" || text == "rows"; }

std::string begins_of(const core::BlueprintAttachedFile& file) {
  return builder::clip_chars(file.content, kBeginsChars);
}

}  // namespace

// Any description phrase decides for "description"; everything else is "rows". "example" never
// comes from here.
std::string file_purpose_by_words(std::string_view text) {
  return names_any(unicode::to_lower(text), kDescriptionPhrases) ? "description" : "rows";
}

bool shows_example(std::string_view typed) {
  return names_any(unicode::to_lower(unicode::trim(typed)), kExamplePhrases);
}

std::string FilePurposeQuestion::user_text() const {
  return "The user typed: " + typed + "\nFile: " + filename + "\nBegins: " + begins;
}

// shows_example_ is computed from typed_, so typed_ has to be declared first in the class. Both
// requests keep all other fields of the original but start without files; route puts back the ones
// each should have.
FilePurposePass::FilePurposePass(const core::CompilePatchRequest& request)
    : typed_(unicode::trim(request.prompt)), shows_example_(shows_example(typed_)) {
  outcome_.load_request = request;
  outcome_.load_request.attached_files.clear();
  outcome_.build_request = request;
  outcome_.build_request.attached_files.clear();
}

bool FilePurposePass::pass_over_blank(const core::BlueprintAttachedFile& file) {
  if (!unicode::trim(file.content).empty()) return false;
  outcome_.notes.push_back(file.filename + ": nothing in it could be read.");
  return true;
}

// A valid stated purpose wins even over a detected table. A table counts as an example only if the
// typed text speaks of one; nullopt leaves the choice to purpose_from_answer.
std::optional<std::string> FilePurposePass::purpose_by_rule(const core::BlueprintAttachedFile& file) const {
  const std::string_view own = unicode::trim(file.purpose);
  if (is_purpose(own)) return std::string(own);
  if (builder::detect_table_delimiter(file.content)) return shows_example_ ? "example" : "rows";
  return std::nullopt;
}

FilePurposeQuestion FilePurposePass::question_for(const core::BlueprintAttachedFile& file) const {
  FilePurposeQuestion question;
  question.typed = typed_.empty() ? std::string("(nothing)") : builder::clip_chars(typed_, kTypedChars);
  question.filename = file.filename;
  question.begins = begins_of(file);
  return question;
}

// An answer of "example" is accepted only when the typed text asks for one; otherwise the file's
// rows are loaded rather than left out.
std::string FilePurposePass::purpose_from_answer(const core::BlueprintAttachedFile& file,
                                                 const std::optional<std::string>& answer) const {
  if (!answer) return file_purpose_by_words(begins_of(file));
  if (*answer == "example" && !shows_example_) return "rows";
  return *answer;
}

// Any purpose other than "description" or "example" is handled as rows.
void FilePurposePass::route(const core::BlueprintAttachedFile& file, std::string_view purpose) {
  if (purpose == "description") {
    const std::string_view text = unicode::clip_chars(file.content, kDescriptionChars);
    std::string& prompt = outcome_.build_request.prompt;
    const std::string_view so_far = unicode::trim(prompt);
    // The right side is built as a new string before the assignment, which is needed because
    // so_far is a view into the same prompt. Only the build request gets the text, and the file
    // itself is attached to neither request.
    prompt = so_far.empty() ? std::string(text) : std::string(so_far) + "\n\n" + std::string(text);
    const bool cut = unicode::char_count(file.content) > kDescriptionChars;
    outcome_.notes.push_back(file.filename + ": read as the description of the tool" +
                             (cut ? " (its first 3,000 characters)" : "") + ".");
    return;
  }
  if (purpose == "example") {
    // The first file that yields a table keeps this place; one that yields none leaves it open for
    // a later file.
    if (!outcome_.first_table) {
      outcome_.first_table = builder::columns_from_attached_file(file.content);
      outcome_.first_table_from_rows = false;
    }
    core::BlueprintAttachedFile copy;
    copy.filename = file.filename;
    // Only these opening lines go on, and only to the build request, so the load request never
    // holds an example's contents.
    const std::vector<std::string_view> lines = builder::first_lines(file.content, kExampleLines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) copy.content.push_back('\n');
      copy.content.append(lines[i]);
    }
    copy.kind_label = kExampleKindLabel;
    copy.purpose = file.purpose;
    outcome_.build_request.attached_files.push_back(std::move(copy));
    outcome_.notes.push_back(file.filename + ": used as an example of the rows. Nothing from it was put in.");
    return;
  }
  std::optional<AttachedTable> table = builder::columns_from_attached_file(file.content);
  // The flag and the row count are taken now because the table may be moved into outcome_ below,
  // while the note still needs both.
  const bool read_as_table = table.has_value();
  const std::size_t rows = read_as_table ? table->rows.size() : 0;
  if (!outcome_.first_table) {
    outcome_.first_table = std::move(table);
    outcome_.first_table_from_rows = true;
  }
  outcome_.load_request.attached_files.push_back(file);
  outcome_.build_request.attached_files.push_back(file);
  if (!read_as_table)
    outcome_.notes.push_back(file.filename + ": what it holds was put in the tool.");
  else
    outcome_.notes.push_back(file.filename + ": its " + std::to_string(rows) + " row" + (rows == 1 ? "" : "s") +
                             " were put in the tool.");
}

AttachedFilesOutcome judge_file_purpose(const core::CompilePatchRequest& request) {
  FilePurposePass pass(request);
  for (const core::BlueprintAttachedFile& file : request.attached_files) {
    if (pass.pass_over_blank(file)) continue;
    std::optional<std::string> purpose = pass.purpose_by_rule(file);
    // No model is asked on this path, so files the rules leave open are judged by their words.
    if (!purpose) purpose = pass.purpose_from_answer(file, std::nullopt);
    pass.route(file, *purpose);
  }
  return std::move(pass).take_outcome();
}

}  // namespace quorvel::engine
