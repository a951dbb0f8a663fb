#pragma once
// What each file attached to a tool request is for, and the request routed
// by it: "description" (its text joins the request's words), "rows" (its
// contents go into the tool) or "example" (the build sees a short marked
// copy; nothing from it goes in). Every file gets one note for the person.
//
// The file's own purpose and the table test decide first; a file they leave
// open is decided by its words when the model side is absent. With the model
// side present such a file is put to the model instead (question_for, then
// purpose_from_answer with its answer); that pass drives the same steps as
// judge_file_purpose does, one file after another.

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/records.hpp"
#include "quorvel/engine/service_records.hpp"

namespace quorvel::engine {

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

}  // namespace quorvel::engine
