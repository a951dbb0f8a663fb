// A set button changes one column of the picked row. The rule checks that
// the value fits the column's kind, finds a tick column named only in the
// button's words ("Mark as known"), completes the list a next-name value
// goes through, and hands counting by one to the counting rewrite.

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder::recipe {

namespace {

bool is_tick_value(std::string_view to) {
  return to == "tick" || to == "untick" || to == "toggle";
}

// Only builds the action. The callers decide whether it is allowed, and add extra keys such as
// "adds_tick" or "through" before they push it.
Value set_action(const ActionContext& ctx, std::string_view column) {
  return Value{{"do", "set"}, {"list", ctx.list}, {"column", column}, {"to", ctx.to}};
}

// The raw button words without . , ' and ’, padded with a blank.
std::string mark_text(std::string_view words) {
  std::string out = " ";
  std::size_t pos = 0;
  while (pos < words.size()) {
    const std::size_t at = pos;
    const char32_t c = core::unicode::decode_at(words, pos);
    if (c == '.' || c == ',' || c == '\'' || c == U'\u2019') continue;
    out.append(words, at, pos - at);
  }
  out.push_back(' ');
  return out;
}

// "Mark as known": the tick column named after " as ", made when missing.
void mark_as(ButtonCall& call, const ActionContext& ctx) {
  const std::string text = mark_text(call.button_words);
  const std::size_t at = text.find(" as ");
  // Without " as " no column is named, so the button gets no action from here. The search takes
  // the first " as "; with at + 4 at most the text's length, the substr below is valid even when
  // nothing follows.
  if (at == std::string::npos) return;
  std::string joined;
  for (std::string_view word : words_without_state_filler(std::string_view(text).substr(at + 4), 3)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(word);
  }
  const std::string key = library::snake_key(joined);
  if (key.empty()) return;
  const bool tick = kit::array_holds(ctx.record.spec, "tick_columns", key);
  // A column that exists but is not a tick column keeps its kind, so nothing is pushed. A key that
  // is not in the list goes on, and "adds_tick" then asks for the column: "Mark as known" without
  // a known column gives column "known" and adds_tick "known".
  if (kit::listed(ctx.record.columns, key) && !tick) return;
  Value action = set_action(ctx, key);
  if (!tick) action["adds_tick"] = key;
  call.result.push_back(std::move(action));
}

// Pushes a set action only when "with" names another list that has columns. The names come from
// that list's first column, and the target must be neither number, date nor tick.
void next_name(ButtonCall& call, const ActionContext& ctx, bool number, bool date, bool tick) {
  const std::string_view with = core::unicode::trim(kit::text_of(ctx.action, "with"));
  const TitledListSpec* through = nullptr;
  for (const TitledListSpec& list : call.lists)
    if (list.key == with && list.key != ctx.list) {
      through = &list;
      break;
    }
  if (!through || number || date || tick || through->columns.empty()) return;
  Value action = set_action(ctx, ctx.column);
  action["through"] = Value{{"list", through->key}, {"column", through->columns.front()}};
  call.result.push_back(std::move(action));
}

}  // namespace

void set_rule(ButtonCall& call, const ActionContext& ctx) {
  const std::string_view to = ctx.to;
  if (!ctx.column_known) {
    if (is_tick_value(to)) mark_as(call, ctx);
    return;
  }
  const Value& spec = ctx.record.spec;
  const bool number = kit::array_holds(spec, "number_columns", ctx.column);
  const bool date = kit::array_holds(spec, "date_columns", ctx.column);
  const bool tick = kit::array_holds(spec, "tick_columns", ctx.column);
  const bool first = !ctx.record.columns.empty() && ctx.record.columns.front() == ctx.column;
  const bool typed = column_in_spec_lists(spec, kTickDateOrPhoto, ctx.column);
  if (to == "+1" || to == "-1") {
    // A number column counts even when it is the list's first column; the test for first and typed
    // columns comes after this and stops just the columns that are not numbers yet.
    if (number) return counting_rewrite(call, ctx, true);
    if (first || typed) return;
    return counting_rewrite(call, ctx, false);
  }
  if (to == "+amount" || to == "-amount") {
    // Here the first column is refused even when it is a number column, unlike the +1 and -1 case
    // above. Any other untyped column is accepted and marked with "adds_number".
    if (first || typed) return;
    Value action = set_action(ctx, ctx.column);
    if (!number) action["adds_number"] = ctx.column;
    call.result.push_back(std::move(action));
    return;
  }
  if (to == "next_in" || to == "next_unused") return next_name(call, ctx, number, date, tick);
  if (is_tick_value(to)) {
    // The given column cannot be ticked, so the button's words get a chance to name a different
    // one.
    if (!tick) return mark_as(call, ctx);
    if (number || date) return;
    if (to == "tick" && draw_marks_taken(call.result, ctx.column)) return;
    call.result.push_back(set_action(ctx, ctx.column));
    return;
  }
  // Whatever is not number, date or tick counts as text here. Each fixed value fits one kind:
  // "zero" a number, "today" a date, "empty" and "now" text. Other pairs, such as "zero" on a
  // date, push nothing.
  const bool text = !number && !date && !tick;
  if ((to == "zero" && number) || (to == "today" && date) || ((to == "empty" || to == "now") && text))
    call.result.push_back(set_action(ctx, ctx.column));
}

}  // namespace quorvel::builder::recipe
