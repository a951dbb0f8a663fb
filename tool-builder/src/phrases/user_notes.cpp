/*
 * Turns a request and the tool built for it into sentences the person reads. Asks are found by
 * matching phrase lists against a lower-cased, blank-padded copy of the request, and the resulting
 * text is either returned or written into the core::ToolChange that is passed in. That ToolChange
 * is the one thing the functions share: reminder_note rewrites notes already in it, so it has work
 * to do only after the notes have been added, while tool_outline_text reads the finished widgets
 * to replace the description. row_at_a_time_note reads both the request and the widgets and adds
 * at most one note.
 */
#include "quorvel/builder/phrases/user_notes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "phrase_kit.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/json_members.hpp"
#include "quorvel/core/model_failures.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

using kit::replace_all;

// Pairs a phrase list with the one note it earns. Both members are views, so what they point at
// has to outlive the group.
struct AskGroup {
  std::span<const std::string_view> phrases;
  std::string_view note;
};

// Notes come out in the order of these rows, so moving a row changes the order the person reads
// them in.
constexpr std::array<AskGroup, 10> kAskGroups{{
    {kRemindAskPhrases, kRemindersNote},
    {kMessageAskPhrases, kMessagesNote},
    {kOtherDeviceAskPhrases, kOtherDevicesNote},
    {kToScaleAskPhrases, kToScaleNote},
    {kWorkOutAskPhrases, kWorkOutNote},
    {kUnmadeFigureAskPhrases, kUnmadeFigureNote},
    {kPresetAskPhrases, kPresetsNote},
    {kTurningRotaAskPhrases, kTurningRotaNote},
    {kLookUpAskPhrases, kLookUpNote},
    {kWritingAskPhrases, kWritingNote},
}};

// The request lower-cased, line breaks and , . ; : ( ) made blanks, with a
// blank at each end.
std::string request_words(std::string_view request_text) {
  // The blanks at both ends let a phrase written with a leading or trailing blank match at the
  // very start or end of the request.
  std::string words = " ";
  words += unicode::to_lower(request_text);
  words += ' ';
  for (char& c : words)
    if (c == '\n' || c == '\r' || c == ',' || c == '.' || c == ';' || c == ':' || c == '(' || c == ')') c = ' ';
  return words;
}

// True only for a non-empty array. Callers rely on this before they use props.at("row_rules"),
// which would throw if the key were not there.
bool has_row_rules(const core::WidgetNode& part) {
  if (!part.props.is_object()) return false;
  const auto rules = part.props.find("row_rules");
  return rules != part.props.end() && rules->is_array() && !rules->empty();
}

bool is_ruled_table(const core::WidgetNode& part) {
  return part.widget_type == "data.grid" && has_row_rules(part);
}

// The title with its first letter lower-cased for the middle of a sentence,
// unless the next letter is a capital too ("GST included" stays).
std::string listed_title(std::string_view title) {
  // Characters are stepped over with decode_at rather than by bytes, so a first letter of several
  // bytes is lower-cased whole. A second character without case does not count as a capital: "A4
  // sheets" becomes "a4 sheets".
  const std::string_view trimmed = unicode::trim(title);
  if (trimmed.empty()) return {};
  std::size_t pos = 0;
  unicode::decode_at(trimmed, pos);
  std::size_t next = pos;
  unicode::decode_at(trimmed, next);
  const std::string_view second = trimmed.substr(pos, next - pos);
  if (!second.empty() && unicode::to_lower(second) != second) return std::string(trimmed);
  return unicode::to_lower(trimmed.substr(0, pos)) + std::string(trimmed.substr(pos));
}

// Kinds that tool_outline_text names by title. The other "viz." kinds are merely counted there as
// charts, so a kind added here moves from one treatment to the other.
bool is_figure_kind(std::string_view kind) {
  return kind == "viz.gauge" || kind == "viz.progress" || kind == "viz.metric" || kind == "viz.bullet" ||
         kind == "data.pivot";
}

}  // namespace

// Gives one note for a group however many of its phrases match, and an empty list when no group
// matches.
std::vector<std::string> notes_for_unmet_asks(std::string_view request_text) {
  std::string words = request_words(request_text);
  // This has to run before the groups are tested: a phrase for a thing is swapped for " letter",
  // so its own words can no longer set off an ask phrase.
  for (std::string_view thing : kReminderThingPhrases) replace_all(words, thing, " letter");
  std::vector<std::string> notes;
  for (const AskGroup& group : kAskGroups) {
    if (contains_any_phrase(group.phrases, words)) notes.emplace_back(group.note);
  }
  return notes;
}

void reminder_note(core::ToolChange& tool) {
  if (std::none_of(tool.widgets.begin(), tool.widgets.end(), is_ruled_table)) return;
  // Notes are recognised by this opening, so it has to stay word for word the same as the start of
  // the note it is meant to find.
  constexpr std::string_view kLead = "You asked to be reminded or warned.";
  bool replaced = false;
  for (std::string& note : tool.notes) {
    if (note.starts_with(kLead)) {
      note = kFlaggedRemindersNote;
      replaced = true;
    }
  }
  if (replaced) tool.notify_flagged = true;
}

// Picks the sentence by the kind of failure. Most branches join their own cause, the shared
// kByRule clause and a hint on what to try next.
std::string rule_built_tool_note(const ModelFailure& failure) {
  constexpr std::string_view kByRule = ", so this tool was put together by rule and may not be what you described.";
  switch (failure.kind) {
    case FailureKind::TooLong:
      return "Your description and its files are too long for the model's context" +
             core::overflow_counts_text({failure.prompt_tokens, failure.context_tokens}) + std::string(kByRule) +
             " Shorten the description or attach less to have the model read it.";
    case FailureKind::CutOff:
      return "The model's answer was cut off before it was complete" + std::string(kByRule) +
             " Build again, perhaps with a shorter description, to have the model read it.";
    case FailureKind::Unreadable:
      return "The model server could not read the model's answer (it said: " + failure.server_said + ")" +
             std::string(kByRule) + " Build again, perhaps in other words, to have the model read it.";
    // The ready-made text is returned whole, without kByRule being added.
    case FailureKind::Misfit: return std::string(kOutlineUnusableNote);
    // Leaves the switch for the general sentence at the end. With no default label, a compiler can
    // warn when a new kind is not handled here.
    case FailureKind::Other: break;
  }
  return "The model on this computer did not answer" + std::string(kByRule) +
         " Build again to have the model read your description.";
}

core::CoreError build_stopped_error() {
  return core::CoreError::inference(std::string(kBuildStoppedText));
}

// Replaces the description with a sentence made from the widgets. A table "Chores" and one chart
// give "A list of chores, with a chart." The old description stays when the tool has an
// action.workings widget or no data.grid with a title; a tool without a description is not given
// one.
void tool_outline_text(core::ToolChange& tool) {
  if (!tool.description) return;
  const auto& parts = tool.widgets;
  if (std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p.widget_type == "action.workings"; })) return;

  // Holds up to four different titles in widget order; later tables are passed over. Titles are
  // compared after listed_title, so "Chores" and "chores" count once.
  std::vector<std::string> lists;
  for (const core::WidgetNode& part : parts) {
    if (part.widget_type != "data.grid" || lists.size() == 4) continue;
    std::string title = listed_title(part.title);
    if (title.empty() || std::find(lists.begin(), lists.end(), title) != lists.end()) continue;
    lists.push_back(std::move(title));
  }
  if (lists.empty()) return;

  // A figure is named by its title in quotation marks: a title reads as a
  // label ("Still owes", "Waiting for a reply"), not as words of the
  // sentence. Flagged rows are named by what they are flagged as.
  std::vector<std::string> extras;
  std::size_t figures = 0;
  std::size_t charts = 0;
  for (const core::WidgetNode& part : parts) {
    if (is_figure_kind(part.widget_type)) {
      // The count goes up before the title is looked at, so an untitled figure still uses one of
      // the two places.
      if (figures++ < 2) {
        const std::string_view title = unicode::trim(part.title);
        if (!title.empty()) extras.push_back("\u201c" + std::string(title) + "\u201d");
      }
    } else if (part.widget_type.starts_with("viz.")) {
      // Reached only when is_figure_kind said no, so a gauge is not counted a second time as a
      // chart.
      ++charts;
    }
  }
  if (charts == 1) extras.emplace_back("a chart");
  if (charts >= 2) extras.emplace_back("charts");
  std::vector<std::string> flags;
  // Looks at every part with row rules, not just tables, and keeps the first two different labels.
  for (const core::WidgetNode& part : parts) {
    if (!has_row_rules(part)) continue;
    for (const core::json::Value& rule : part.props.at("row_rules")) {
      const core::json::Value& label = core::json_member(rule, "label");
      const std::string_view text = label.is_string() ? unicode::trim(label.get_ref<const std::string&>()) : "";
      if (text.empty() || flags.size() == 2) continue;
      std::string quoted = "\u201c" + std::string(text) + "\u201d";
      if (std::find(flags.begin(), flags.end(), quoted) == flags.end()) flags.push_back(std::move(quoted));
    }
  }
  if (!flags.empty()) {
    // With two labels, front and back are the pair joined by "or"; with one they are the same
    // label, so back is left out.
    extras.push_back("rows flagged " + flags.front() + (flags.size() > 1 ? " or " + flags.back() : std::string()));
  } else if (std::any_of(parts.begin(), parts.end(), has_row_rules)) {
    // Rules exist but none has a label to quote, so the rows are mentioned without a name.
    extras.emplace_back("flagged rows");
  }

  std::string sentence = lists.size() == 1 ? "A list of " : "Lists of ";
  sentence += join_with_and(lists);
  if (!extras.empty()) sentence += ", with " + join_with_and(extras);
  // Clipping comes before the full stop is added, so a sentence cut at the limit still ends in
  // one.
  std::string description(unicode::clip_chars(sentence, 150));
  description += '.';
  tool.description = std::move(description);
}

namespace {

// Fills the first "{}" still left, so calls must follow the order of the blanks in the text.
// Without a blank the text is unchanged.
void fill_next(std::string& text, std::string_view with) {
  if (const std::size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, with);
}

// Writes a rule's value as a person would: a string as it stands, 10.0 as "10", and nothing for
// other kinds of value.
std::string number_words(const json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_number()) return {};
  const double n = value.get<double>();
  // The limit of 1e15 keeps the cast well within long long; larger or broken numbers go through
  // to_text.
  if (std::trunc(n) == n && std::fabs(n) < 1e15) return std::to_string(static_cast<long long>(n));
  std::string text = json::to_text(value).value_or("");
  return text;
}

// "any child who", "each member whose", "any guest that".
bool flags_by_all_rows(const std::string& words) {
  if (contains_any_phrase(kGroupFlagPhrases, words)) return true;
  const std::vector<std::string_view> all = kit::white_words(words);
  // The follower is two words on: in "any child who", i is "any" and i + 2 is "who". The bound
  // keeps i + 2 inside the list, so a request of two words is not looked at.
  for (std::size_t i = 0; i + 2 < all.size(); ++i)
    if ((all[i] == "any" || all[i] == "each") && kit::equals_any(all[i + 2], kGroupFlagFollowers)) return true;
  return false;
}

}  // namespace

// Adds a note when the request speaks of a whole group but a table's rule tests a number in one
// row. It needs a table with a person column and a rule "above" or "below" a number column; the
// first such rule gives the note and ends the search.
void row_at_a_time_note(core::ToolChange& tool, std::string_view request) {
  const std::string words = kit::blank_out(kit::padded_lower(request), ",.;:()!?");
  if (!flags_by_all_rows(words)) return;
  for (const core::WidgetNode& table : tool.widgets) {
    if (table.widget_type != "data.grid" || !has_row_rules(table)) continue;
    const std::vector<std::string> columns = kit::owned_texts_of(table.props, "columns");
    const std::vector<std::string> numbers = kit::owned_texts_of(table.props, "number_columns");
    // Takes the first column outside number_columns with a name piece in kPersonPieces, tried as
    // it stands and then through cut_s.
    const auto person = std::find_if(columns.begin(), columns.end(), [&](const std::string& column) {
      if (kit::listed(numbers, column)) return false;
      for (std::string_view piece : kit::pieces(column))
        if (kit::equals_any(piece, kPersonPieces) || kit::equals_any(kit::cut_s(piece), kPersonPieces)) return true;
      return false;
    });
    if (person == columns.end()) continue;
    for (const json::Value& rule : table.props.at("row_rules")) {
      const std::string_view when = kit::text_of(rule, "when");
      const std::string_view column = kit::text_of(rule, "column");
      if ((when != "above" && when != "below") || !kit::listed(numbers, column)) continue;
      std::string note(kRowAtATimeNote);
      // The five blanks are filled in the order label, column, direction, value, person, which
      // must match kRowAtATimeNote. A blank label becomes "Flagged".
      fill_next(note, unicode::trim(kit::text_of(rule, "label")).empty() ? "Flagged"
                                                                         : unicode::trim(kit::text_of(rule, "label")));
      fill_next(note, kit::spaced(column));
      fill_next(note, when);
      fill_next(note, number_words(core::json_member(rule, "value")));
      fill_next(note, kit::spaced(*person));
      // A data.pivot on the same binding_key, grouped by the same person column, already holds
      // totals per person, so the note also points to it by title.
      for (const core::WidgetNode& totals : tool.widgets) {
        if (totals.widget_type != "data.pivot" || totals.binding_key != table.binding_key) continue;
        if (kit::text_of(core::json_member(totals.props, "fields"), "group") != *person) continue;
        std::string stands(kTotalsStandNote);
        fill_next(stands, unicode::trim(totals.title));
        note += stands;
        break;
      }
      tool.notes.push_back(std::move(note));
      return;
    }
  }
}

}  // namespace quorvel::builder
