/*
 * Records the builder's decisions as trace steps and composes the texts that go with them: the
 * prompt input for worked-out values and the note for a request that changed nothing. The trace
 * functions gather their fields in a JSON object and hand it to trace_build_step under a step
 * name. One further test tells whether a metric's row condition clashes with its column or title.
 */
#include "quorvel/builder/words/decision_traces.hpp"

#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/library/tidy.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The texts joined with ", ", or `none` when there are none.
std::string joined_or(std::span<const std::string> texts, std::string_view none) {
  return texts.empty() ? std::string(none) : kit::joined(texts);
}

}  // namespace

void trace_choice(const json::Value& fields, std::string_view chosen, std::string_view chosen_by) {
  // Members can be set only on an object, so other input, including null, is replaced by an empty
  // one. Entries already called "chosen" or "chosen_by" are overwritten.
  json::Value copy = fields.is_object() ? fields : json::Value::object();
  copy["chosen"] = std::string(chosen);
  copy["chosen_by"] = std::string(chosen_by);
  trace_build_step("choose", std::move(copy));
}

PartChoice trace_words_alone_choice(std::string_view words, const json::Value& fields) {
  library::KindFromWords picked = library::part_kind_from_words(words);
  trace_choice(fields, picked.kind, "the words alone");
  // The same kind fills two places of the choice, so it is copied; only the shown text, which is
  // used once, is moved out.
  return PartChoice{picked.kind, picked.kind, std::string(), std::move(picked.shows), std::string()};
}

bool metric_test_misfits(std::string_view column, const core::WidgetNode& part, bool counts_today,
                         const json::Value& rows) {
  const json::Value& when = json_member(rows, "when");
  if (!when.is_string()) return false;
  const std::string& w = when.get_ref<const std::string&>();
  // Each condition has its own clash: "past" with a title containing "since", "today" with a
  // metric that does not count today, and "filled" with a test on the metric's own column. Other
  // conditions, and one that is not a string, never clash.
  if (w == "past") return kit::contains(core::unicode::to_lower(part.title), "since");
  if (w == "today") return !counts_today;
  if (w == "filled") return kit::is_text(rows, "column", column);
  return false;
}

std::string worked_out_prompt_input(std::string_view tool, std::string_view work_out,
                                    std::span<const std::string> number_columns,
                                    std::span<const std::string> date_columns) {
  // Empty column lists are written as "(none)", so both labels are always followed by something.
  return "The tool: " + std::string(tool) + "\nWork out: " + std::string(work_out) +
         "\nNUMBER COLUMNS: " + joined_or(number_columns, "(none)") + "\nDATE COLUMNS: " + joined_or(date_columns, "(none)");
}

std::string join_with_commas(std::span<const std::string> texts, bool reverse) {
  std::string out;
  auto add = [&](const std::string& text) {
    // The comma depends on the output so far, not on the position, so an empty first text leaves
    // no leading comma.
    if (!out.empty()) out += ", ";
    out += text;
  };
  if (reverse)
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) add(*it);
  else
    for (const std::string& text : texts) add(text);
  return out;
}

void trace_group_fit(std::string_view part, std::string_view words, std::span<const std::string> stored,
                     std::string_view reason) {
  json::Value fields = json::Value::object();
  fields["part"] = std::string(part);
  fields["words"] = clip_chars(words, 240);
  fields["stored"] = json::Value(std::vector<std::string>(stored.begin(), stored.end()));
  fields["used_as_stored"] = std::string(reason);
  trace_build_step("fit", std::move(fields));
}

core::ToolChange nothing_changed_note(std::span<const core::WidgetNode> before, std::string_view request,
                                      core::ToolChange result) {
  // Whatever widgets the result carried are replaced by the ones from before, so the note and the
  // returned tool agree.
  result.widgets.assign(before.begin(), before.end());
  const std::vector<std::string> locked = locked_widget_titles_quoted(before);
  std::string prepared = core::unicode::to_lower(request);
  // Marks become spaces so that phrases match across punctuation; "don't" turns into "don t", and
  // the phrases must be written in that form. The three-byte curly apostrophe shrinks to a single
  // space, so the search can resume one byte further on.
  for (std::string_view mark : {",", ".", "'", "\u2019"}) {
    for (std::size_t at = prepared.find(mark); at != std::string::npos; at = prepared.find(mark, at + 1))
      prepared.replace(at, mark.size(), " ");
  }
  prepared = kit::padded(prepared);
  for (std::string_view phrase : kByHandPhrases) {
    if (!kit::contains(prepared, phrase)) continue;
    bool has_table = false;
    for (const core::WidgetNode& part : before) has_table = has_table || part.widget_type == "data.grid";
    if (has_table) {
      result.notes.emplace_back(kTableTypingNote);
      return result;
    }
    // Without a table the typing note would not apply, and another phrase would not change that,
    // so the general notes below take over.
    break;
  }
  if (!locked.empty()) {
    const bool one = locked.size() == 1;
    result.notes.push_back("Nothing was changed. " + joined_or(locked, "") + (one ? " is" : " are") +
                           " locked and stayed as " + (one ? "it is" : "they are") +
                           "; unlock a part to change it. If you meant something else, say it another way.");
  } else {
    result.notes.emplace_back(kNothingChangedNote);
  }
  return result;
}

}  // namespace quorvel::builder
