#pragma once
// What each file attached to a tool request is for, and the request routed
// by it: "description" (its text joins the request's words), "rows" (its
// contents go into the tool) or "example" (the build sees a short marked
// copy; nothing from it goes in). Every file gets one note for the person.
//
// The file's own purpose and the table test decide first. A file they leave
// open is put to the model ("file_purpose") when there is one, and a failed
// request falls back to the file's words; with no model at all the words
// decide at once (and nothing is traced). The step never fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/judged_request.hpp"
#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::builder {

// The "file_purpose" instructions, sent whole.
std::string_view file_purpose_prompt();

// The "file_purpose" schema: "purpose", one of "description", "rows" and
// "example".
core::json::Value file_purpose_schema();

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

  const JudgedRequest& judged() const { return judged_; }
  // The pass's answer, once every file is routed: a rows file that holds no
  // table but stands beside the table a tool takes says that what it holds
  // was not put in.
  JudgedRequest take_judged() &&;

 private:
  JudgedRequest judged_;
  std::string typed_;
  bool shows_example_ = false;
  // Why a rows file's rows were not put in: ", because ..." to the end.
  std::string not_taken_because() const;

  std::string table_file_;                   // the file the file table came from
  std::vector<std::size_t> untabled_notes_;  // the notes of rows files that held no table
};

// The pass without a model: every purpose comes from the file's own field,
// the table test or the file's words.
JudgedRequest judge_file_purpose(const core::CompilePatchRequest& request);

// The pass with `engine`: each file the rules leave open costs one
// "file_purpose" request, one after another in attachment order, and writes
// a "file" line to the build trace with the model's own answer (null when it
// gave none). Without a model (no_model()) it is the pass above.
boost::asio::awaitable<JudgedRequest> judge_file_purpose(ModelAccess& engine, const core::CompilePatchRequest& request);

}  // namespace quorvel::builder
