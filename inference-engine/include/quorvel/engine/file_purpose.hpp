#pragma once
// What each file attached to a tool request is for, and the request routed
// by it: "description" (its text joins the request's words), "rows" (its
// contents go into the tool) or "example" (the build sees a short marked
// copy; nothing from it goes in). Every file gets one note for the person.
//
// The file's own purpose and the table test decide first; a file they leave
// open is decided by its words when the model side is absent. With the model
// side present such a file is put to the model instead ("file_purpose"), and
// a failed request falls back to the words; the pass never fails.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/engine/service_records.hpp"

namespace quorvel::engine {

class ModelAccess;

inline constexpr std::string_view kFilePurposePrompt =
    "A user of Quorvel, a desktop app that builds small tools, attached a file when asking for a tool. You get what "
    "they typed (it may be empty), the file's name and how the file begins. Reply with JSON only.\n"
    "\n"
    "\"purpose\": what the file is for, one of:\n"
    "- \"description\": the file says what the tool should be or do. A brief, a specification, a list of features, "
    "pages or fields, notes or a conversation with an assistant about the tool they want.\n"
    "- \"rows\": the file holds the things the tool will keep. A table or list of records, or a document such as an "
    "invoice, a statement, a roster or a price list whose contents should go into the tool.\n"
    "- \"example\": the file only shows what the tool's records will look like and its contents are not to be put "
    "in. Choose this only when the user's own words say it is an example, a sample or a template.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The user typed: (nothing)\n"
    "File: app-idea.md\n"
    "Begins: Here's the plan we worked out. The app is for tracking my bee hives. It should have: 1. A list of hives "
    "with location and queen age. 2. An inspection log per hive. 3. A honey harvest total per season.\n"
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
    "Begins: You: I want a little app for my market stall. Assistant: Great, here is a design. Screens: Sales today, "
    "Stock, Suppliers. Sales today has a quick add row and a total.\n"
    "{\"purpose\":\"description\"}";

// The "file_purpose" schema: "purpose", one of "description", "rows" and
// "example".
core::json::Value file_purpose_schema();

// "description" when the text, lower-cased, names any of "should", "must",
// "the app", "the tool", "screen", "page", "feature", "i want", "we need";
// "rows" otherwise.
std::string file_purpose_by_words(std::string_view text);

// Whether the typed request, trimmed and lower-cased, names "example",
// "sample", "template", "looks like", "look like", "like this" or "format".
bool shows_example(std::string_view typed);

// The model's question about one file: what the person typed (clipped to
// 300 characters, "(nothing)" when empty), the file's name, and how the file
// begins (clipped to 700 characters).
struct FilePurposeQuestion {
  std::string typed;
  std::string filename;
  std::string begins;

  // "The user typed: {typed}\nFile: {filename}\nBegins: {begins}".
  std::string user_text() const;
};

// One pass over a request's attached files, in attachment order.
class FilePurposePass {
 public:
  explicit FilePurposePass(const core::CompilePatchRequest& request);

  // A file whose content is blank gets the note "{filename}: nothing in it
  // could be read." and goes nowhere: true. False for any other file.
  bool pass_over_blank(const core::BlueprintAttachedFile& file);
  // The file's own purpose (trimmed, exactly "description", "example" or
  // "rows"), else for a table "example" when the typed words show one and
  // "rows" otherwise; none when neither settles it.
  std::optional<std::string> purpose_by_rule(const core::BlueprintAttachedFile& file) const;
  FilePurposeQuestion question_for(const core::BlueprintAttachedFile& file) const;
  // The purpose of a file the rules left open, from the model's "purpose"
  // text: an "example" stands only when the typed words show one (else
  // "rows"); no answer falls back to file_purpose_by_words of its beginning.
  std::string purpose_from_answer(const core::BlueprintAttachedFile& file,
                                  const std::optional<std::string>& answer) const;
  // Routes the file by its purpose and adds its note.
  void route(const core::BlueprintAttachedFile& file, std::string_view purpose);

  const AttachedFilesOutcome& outcome() const { return outcome_; }
  AttachedFilesOutcome take_outcome() && { return std::move(outcome_); }

 private:
  AttachedFilesOutcome outcome_;
  std::string typed_;
  bool shows_example_ = false;
};

// The pass with no model side: every purpose comes from the file's own
// field, the table test or the file's words. Never fails.
AttachedFilesOutcome judge_file_purpose(const core::CompilePatchRequest& request);

// The pass with the model side `model` (none: the pass above). Each file the
// rules leave open costs one "file_purpose" request, made one after another
// in attachment order, and writes a "file" line to the build trace with the
// model's own answer (null when it gave none). Never fails.
boost::asio::awaitable<AttachedFilesOutcome> judge_file_purpose(const core::CompilePatchRequest& request,
                                                                ModelAccess* model);

}  // namespace quorvel::engine
