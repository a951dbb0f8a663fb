/*
 * Turns a choice from choose_part into the figure shown by a metric part that already exists. The
 * coroutine waits for the choice and drops it unless it is a metric and the part is still there
 * and unlocked. The helper then rewrites formula, title and props in place, and state.changed is
 * set only after that.
 */
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/decisions/choose_part.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/tidy.hpp"

namespace quorvel::builder {

void apply_metric_choice(core::WidgetNode& part, const PartChoice& choice, bool activities) {
  const std::string_view summary = choice.shows == "none" ? std::string_view("total") : std::string_view(choice.shows);
  const std::string_view list = activities ? "activities" : "expenses";
  const std::string_view column = activities ? "cost" : "amount";
  if (std::optional<std::string> formula = library::summary_formula_text(summary, activities)) {
    // The formula is written for the list "expenses" or "activities" and is first pointed at the
    // part's own key. The column swap searches for that key, so it must come second: with the key
    // "rows_list_2" and choice.of "pages", "rows_list_2.amount" becomes "rows_list_2.pages".
    std::string text = rebind_list_name(*formula, list, part.binding_key);
    const std::string_view figure = core::unicode::trim(choice.of);
    if (!figure.empty())
      text = library::replace_whole_references(text, part.binding_key + "." + std::string(column),
                                               part.binding_key + "." + std::string(figure));
    part.formula = std::move(text);
  } else {
    part.formula.reset();
  }
  if (!part.title_locked && !choice.title.empty()) part.title = choice.title;
  if (part.props.is_object()) {
    part.props.erase("where");
    part.props.erase("names_row");
  }
}

boost::asio::awaitable<void> metric_part_change(ChangeState& state, const ChangeFields& change, std::size_t at) {
  auto choose = choose_part(state.engine.model, state.description, state.columns, change.words, false);
  const PartChoice choice = co_await std::move(choose);
  if (choice.kind != "viz.metric") co_return;
  // The index is tested after the wait, against the parts as they stand then.
  if (at >= state.parts().size() || is_locked(state.parts()[at])) co_return;
  apply_metric_choice(state.parts()[at], choice, state.activities);
  state.changed = true;
}

}  // namespace quorvel::builder
