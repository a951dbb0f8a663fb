// A roll button rolls dice, tosses a coin or gives a number, and may write
// its result into (or add it to) a column of the picked row; a copy button
// copies one column of the picked row.

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/recipes/random_pick_words.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder::recipe {

namespace {

// " die " needs its closing blank so that "diet" does not count as a roll.
constexpr std::array<std::string_view, 5> kRollPhrases{" dice", " die ", " coin", " random number", " number between"};
constexpr std::array<std::string_view, 14> kWriteResultPhrases{
    " score",   " add ",    " adds ",          " added ",        " keep ",       " keeps ", " write ",
    " writes ", " record ", " for the picked", " to the picked", " their total", " move ",  " moves "};
constexpr std::array<std::string_view, 4> kAddWords{" add", " score", " total", " move"};

// Serves both as the last resort and as the value that marks a roll as too plain to settle the
// matter.
const RandomPick kPlainDie{1, 1, 6, {}};

}  // namespace

// The sources are asked in order: the button's words, the "with" text, then the joined words if
// they hold a roll phrase, and at last the plain die. The action gets either options or a count
// with its bounds, never both.
void roll_action_rule(ButtonCall& call, const ActionContext& ctx) {
  std::optional<RandomPick> phrase_roll;
  if (kit::contains_any(" " + call.joined + " ", kRollPhrases)) phrase_roll = random_pick_from_words(call.joined);
  std::optional<RandomPick> roll = random_pick_from_words(call.button_words);
  // A plain die from the button is set aside so that a more exact roll from the later sources can
  // win; if they give none, it comes back as the fallback.
  if (roll == kPlainDie) roll.reset();
  if (!roll) roll = random_pick_from_words(kit::text_of(ctx.action, "with"));
  if (!roll) roll = phrase_roll;
  if (!roll) roll = kPlainDie;

  Value action{{"do", "roll"}, {"list", ctx.list}};
  const bool options = !roll->options.empty();
  if (options) {
    action["options"] = roll->options;
  } else {
    action["count"] = roll->count;
    action["low"] = roll->low;
    action["high"] = roll->high;
  }
  const Value& spec = ctx.record.spec;
  const bool first = !ctx.record.columns.empty() && ctx.record.columns.front() == ctx.column;
  const bool number = kit::array_holds(spec, "number_columns", ctx.column);
  // The last test pairs kinds: options go only into a column that is not a number column, and
  // rolled numbers only into one that is. The first column is never written to.
  const bool fits = ctx.column_known && !first && !kit::array_holds(spec, "date_columns", ctx.column) &&
                    !kit::array_holds(spec, "tick_columns", ctx.column) && options != number;
  if (fits && kit::contains_any(call.button, kWriteResultPhrases)) {
    action["column"] = ctx.column;
    // Options cannot be summed, so only a rolled number may be added.
    if (!options && (ctx.to == "+1" || kit::contains_any(call.button, kAddWords))) action["add"] = true;
  }
  call.result.push_back(std::move(action));
}

// Number and date columns can be copied; for an unknown, tick or photo column no action is added.
void copy_rule(ButtonCall& call, const ActionContext& ctx) {
  if (!ctx.column_known || kit::array_holds(ctx.record.spec, "tick_columns", ctx.column) ||
      kit::array_holds(ctx.record.spec, "photo_columns", ctx.column))
    return;
  call.result.push_back(Value{{"do", "copy"}, {"list", ctx.list}, {"column", ctx.column}});
}

}  // namespace quorvel::builder::recipe
