// A next-row button moves the picked row on (or back), passing over the rows
// ticked in the action's tick column.

#include <array>

#include "button_rules.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder::recipe {

namespace {

// Plain substrings of the button text: " reverse" also matches "reversed".
constexpr std::array<std::string_view, 9> kBackPhrases{" reverse",       " backwards",    " backward",
                                                       " previous",      " go back",      " the one before",
                                                       " last to first", " back through", " back one"};

}  // namespace

void next_row_rule(ButtonCall& call, const ActionContext& ctx) {
  Value action{{"do", "pick_next"}, {"list", ctx.list}};
  if (ctx.column_known && kit::array_holds(ctx.record.spec, "tick_columns", ctx.column))
    action["unless_ticked"] = ctx.column;
  if (kit::contains_any(call.button, kBackPhrases)) action["back"] = true;
  call.result.push_back(std::move(action));
}

}  // namespace quorvel::builder::recipe
