// Four actions that need little more than their canonical form: speak one
// column, reveal the picked row a step further, add a row with its starting
// values, and set one column of every row.

#include "button_rules.hpp"
#include "quorvel/builder/recipes/action_rules.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

bool is_plain_column(const core::json::Value& spec, std::string_view column) {
  for (std::string_view key : {"tick_columns", "photo_columns", "date_columns"})
    if (kit::array_holds(spec, key, column)) return false;
  return true;
}

namespace recipe {

namespace {

// The plain column the button's words name (" best score " or " best
// scores "), else the action's own plain column, else the first plain one.
std::optional<std::string_view> spoken_column(const ButtonCall& call, const ActionContext& ctx) {
  const Value& spec = ctx.record.spec;
  for (const std::string& column : ctx.record.columns) {
    if (!is_plain_column(spec, column)) continue;
    const std::string words = kit::spaced(column);
    if (kit::contains(call.button, " " + words + " ") || kit::contains(call.button, " " + words + "s ")) return column;
  }
  if (ctx.column_known && is_plain_column(spec, ctx.column)) return ctx.column;
  for (const std::string& column : ctx.record.columns)
    if (is_plain_column(spec, column)) return column;
  return std::nullopt;
}

}  // namespace

void speak_rule(ButtonCall& call, const ActionContext& ctx) {
  const auto column = spoken_column(call, ctx);
  if (!column) return;
  call.result.push_back(Value{{"do", "speak"}, {"list", ctx.list}, {"column", *column}});
}

void reveal_rule(ButtonCall& call, const ActionContext& ctx) {
  call.result.push_back(Value{{"do", "reveal"}, {"list", ctx.list}});
}

void add_row_rule(ButtonCall& call, const ActionContext& ctx) {
  Value starting = Value::object();
  const std::vector<std::string_view> dates = kit::texts_of(ctx.record.spec, "date_columns");
  if (!dates.empty()) starting[std::string(dates.front())] = "today";
  for (const RowsOfLink& link : call.links)
    if (link.list == ctx.list) {
      starting[link.by] = "picked:" + link.from + "." + link.from_column;
      break;
    }
  call.result.push_back(Value{{"do", "add_row"}, {"list", ctx.list}, {"set", std::move(starting)}});
}

void set_all_rule(ButtonCall& call, const ActionContext& ctx) {
  if (!ctx.column_known) return;
  const Value& spec = ctx.record.spec;
  // The first column names each row (or dates it, in a log): emptying or
  // zeroing it for every row at once would leave rows no one can tell apart.
  if (ctx.column == ctx.record.columns.front() && !kit::array_holds(spec, "tick_columns", ctx.column)) return;
  std::string_view to = "empty";
  if (kit::array_holds(spec, "number_columns", ctx.column))
    to = "zero";
  else if (kit::array_holds(spec, "date_columns", ctx.column))
    to = "empty";
  else if (kit::array_holds(spec, "tick_columns", ctx.column))
    to = ctx.to == "tick" ? "tick" : "untick";
  else if (ctx.to == "tick" || ctx.to == "untick")
    to = ctx.to;
  call.result.push_back(Value{{"do", "set_all"}, {"list", ctx.list}, {"column", ctx.column}, {"to", to}});
}

}  // namespace recipe

}  // namespace quorvel::builder
