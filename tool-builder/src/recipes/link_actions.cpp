// A link button opens something outside the tool for the picked row: its
// place on a map, a new mail to its address, a call to its number or its web
// page. The rule settles the kind ("as", one of four fixed words) and a
// column that can hold such a link; the page opens web links only when they
// are http or https, and builds map, mail and phone addresses from encoded
// values, so a row's text never becomes an address of another kind.

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/recipes/action_rules.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

constexpr std::array<std::string_view, 13> kPlaceWords{"address",     "location", "place", "where", "suburb",
                                                       "town",        "city",     "venue", "site",  "stop",
                                                       "destination", "spot",     "street"};
constexpr std::array<std::string_view, 8> kWebWords{"website", "link", "url",  "web",
                                                    "listing", "page", "site", "homepage"};

}  // namespace

std::optional<std::string> first_column_named_by_words(std::span<const std::string> columns,
                                                       std::span<const std::string> excluded,
                                                       std::span<const std::string_view> words) {
  for (const std::string& column : columns) {
    if (kit::listed(excluded, column)) continue;
    for (std::string_view word : words)
      for (std::string_view piece : kit::pieces(column))
        if (piece == word || kit::cut_s(piece) == word) return column;
  }
  return std::nullopt;
}

namespace recipe {

void link_rule(ButtonCall& call, const ActionContext& ctx) {
  const std::string_view to = ctx.to;
  std::string_view kind;
  if (to == "map" || to == "link")
    kind = to;
  else if (ctx.column_known)
    kind = to == "mail" || to == "phone" ? to : std::string_view("link");
  else
    return;

  std::vector<std::string> typed;
  for (std::string_view key : {"number_columns", "tick_columns", "date_columns", "photo_columns"})
    for (std::string_view name : kit::texts_of(ctx.record.spec, key)) typed.emplace_back(name);
  const bool own_fits = ctx.column_known && !kit::listed(typed, ctx.column);
  const std::vector<std::string>& columns = ctx.record.columns;

  std::string column(ctx.column);
  std::optional<std::string> adds;
  if (kind == "map") {
    if (!own_fits || !kit::contains_any(ctx.column, kPlaceWords)) {
      if (auto found = first_column_named_by_words(columns, typed, kPlaceWords))
        column = *found;
      else if (!own_fits)
        return;
    }
  } else if (kind == "link") {
    if (!own_fits || !kit::contains_any(ctx.column, kWebWords)) {
      if (auto found = first_column_named_by_words(columns, typed, kWebWords)) {
        column = *found;
      } else {
        column = kit::contains(call.joined, "listing") ? "listing" : "website";
        adds = column;
      }
    }
  }

  Value action{{"do", "open_link"}, {"list", ctx.list}, {"column", column}, {"as", kind}};
  if (adds) action["adds_column"] = *adds;
  const std::string_view into = kit::text_of(ctx.action, "into");
  if (kind == "mail" && kit::listed(columns, into) && into != column) action["with"] = into;
  call.result.push_back(std::move(action));
}

}  // namespace recipe

}  // namespace quorvel::builder
