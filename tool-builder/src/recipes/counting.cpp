// Counting buttons: a tally that adds one to the count kept for today's row,
// or a plain plus-one, minus-one or typed-amount set on the picked row. Both
// the tally rule and the set rule's counting by one end in the rewrite here.

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder::recipe {

namespace {

constexpr std::array<std::string_view, 6> kDailyPhrases{" today", " each day", " per day",
                                                        " daily", " a day",    " every day"};

// The first rows-of link that shows the list, as its "by" column and the
// placeholder of the value picked in the other list.
std::optional<std::pair<std::string, std::string>> picked_link(const ButtonCall& call, std::string_view list) {
  for (const RowsOfLink& link : call.links)
    if (link.list == list) return std::pair{link.by, "picked:" + link.from + "." + link.from_column};
  return std::nullopt;
}

}  // namespace

void counting_rewrite(ButtonCall& call, const ActionContext& ctx, bool number_entry) {
  const std::vector<std::string_view> dates = kit::texts_of(ctx.record.spec, "date_columns");
  const std::optional<std::string_view> date =
      dates.empty() ? std::nullopt : std::optional<std::string_view>(dates.front());
  bool dated = false;
  if (ctx.act == "tally") {
    dated = date.has_value();
  } else if (date && !ctx.record.columns.empty() && ctx.record.columns.front() == *date) {
    dated = true;
  } else {
    dated = date && kit::contains_any(call.joined, kDailyPhrases);
  }
  const bool down = ctx.to == "-1";
  Value action{{"do", dated ? "tally" : "set"}, {"list", ctx.list}, {"column", ctx.column}};
  if (dated) {
    Value where = Value::object();
    where[std::string(*date)] = "today";
    if (auto link = picked_link(call, ctx.list)) where[link->first] = link->second;
    action["by"] = down ? -1 : 1;
    action["where"] = std::move(where);
  } else if (number_entry && ctx.act == "set" && asks_for_amount(call.button)) {
    action["to"] = down ? "-amount" : "+amount";
    call.result.push_back(std::move(action));
    return;
  } else {
    action["to"] = down ? "-1" : "+1";
  }
  if (!number_entry) action["adds_number"] = ctx.column;
  call.result.push_back(std::move(action));
}

void tally_rule(ButtonCall& call, const ActionContext& ctx) {
  if (!ctx.column_known) return;
  if (kit::array_holds(ctx.record.spec, "number_columns", ctx.column)) return counting_rewrite(call, ctx, true);
  if (!ctx.record.columns.empty() && ctx.record.columns.front() == ctx.column) return;
  if (column_in_spec_lists(ctx.record.spec, kTickDateOrPhoto, ctx.column)) return;
  counting_rewrite(call, ctx, false);
}

}  // namespace quorvel::builder::recipe
