// Rules over a button's title that correct its kept actions: a tick button
// ticks, a give-out button deals, an add button on a child list adds a row.

#include <algorithm>
#include <array>
#include <string_view>

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/wiring/button_chain.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/prepared_inputs.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Matched against the start of marked_title's result, whose added spaces make these whole words: "
// mark " accepts "Mark paid" but not "Marker list".
constexpr std::array<std::string_view, 3> kTickStarts{" tick off ", " tick ", " mark "};
// If the kept actions include any of these, the button already has work of its own and tick_rule
// leaves it alone.
constexpr std::array<std::string_view, 5> kTickBlocking{"set", "draw", "tally", "set_all", "add_row"};
constexpr std::array<std::string_view, 7> kDealWords{" draw",   " deal",     " give",     " hand out",
                                                     " assign", " allocate", " share out"};
constexpr std::array<std::string_view, 5> kAddStarts{" add ", " log ", " record ", " new ", " enter "};
// Kept actions of these kinds stop add_row_rule from replacing them with a plain new row.
constexpr std::array<std::string_view, 3> kAddBlocking{"tally", "use_service", "ask_model"};

using kit::contains_any;
using kit::starts_with_any;

// Gives an empty view when the action is no object or has no text under "do", and that matches
// none of the tables here. The view points into the action, so it must not outlive it.
std::string_view do_of(const json::Value& action) {
  if (!action.is_object()) return {};
  const auto found = action.find("do");
  return found != action.end() && found->is_string() ? std::string_view(found->get_ref<const std::string&>())
                                                     : std::string_view();
}

bool any_do(std::span<const json::Value> actions, std::span<const std::string_view> kinds) {
  return std::any_of(actions.begin(), actions.end(), [&](const json::Value& action) {
    return std::find(kinds.begin(), kinds.end(), do_of(action)) != kinds.end();
  });
}

// Lowercases the title, turns apostrophes into spaces and pads both ends, so word searches also
// work at the edges. "Tick what's done" becomes " tick what s done ".
std::string marked_title(std::string_view title) {
  std::string text = core::unicode::to_lower(title);
  // The curly apostrophe takes three bytes in UTF-8 and is replaced by one space. The search can
  // go on from the same position, because a space now stands there.
  for (std::size_t at = text.find("\u2019"); at != std::string::npos; at = text.find("\u2019", at))
    text.replace(at, 3, " ");
  std::replace(text.begin(), text.end(), '\'', ' ');
  return " " + text + " ";
}

// Trailing "es" runs, then trailing "s" runs, removed.
std::string_view deal_stem(std::string_view word) {
  while (word.ends_with("es")) word.remove_suffix(2);
  while (word.ends_with('s')) word.remove_suffix(1);
  // The stem serves only for comparison and need not be a word: "glasses" and "glass" both end up
  // as "gla". It is a view into the word passed in.
  return word;
}

// Fills the same eight fields the model's answer must have, so a seeded action can go through the
// rule pass like a proposed one.
json::Value seed_action(std::string column, std::string_view doing, std::string list, std::string with) {
  return json::Value::object({{"column", std::move(column)},
                              {"do", std::string(doing)},
                              {"into", "none"},
                              {"job", "none"},
                              {"list", std::move(list)},
                              {"service", "none"},
                              {"to", "none"},
                              {"with", std::move(with)}});
}

// Runs a single seeded action through the pass that also handles the model's proposals. It returns
// the result without touching work.kept, so the caller can look at it before replacing anything.
std::vector<json::Value> rule_wiring(const WiringPass& pass, ButtonWork& work, json::Value seed) {
  const std::vector<json::Value> proposed{std::move(seed)};
  const std::vector<TitledListSpec> infos = list_specs_with_title(pass.lists);
  return wire_buttons_by_rule(proposed, infos, pass.rows_of, work.writing_box, pass.sources, pass.request, work.words);
}

// A list counts as a child when some link in rows_of names it as its list.
bool is_child_list(const WiringPass& pass, std::string_view key) {
  return std::any_of(pass.rows_of.begin(), pass.rows_of.end(),
                     [&](const RowsOfLink& link) { return link.list == key; });
}

// Replaces the kept actions with a single "set" on a tick column when the title starts like a tick
// button and names such a column. Lists are tried in order and the first match ends the search;
// with no match the work is unchanged.
void tick_rule(const WiringPass& pass, const core::WidgetNode& button, ButtonWork& work) {
  const std::string title = marked_title(button.title);
  if (!starts_with_any(title, kTickStarts) || any_do(work.kept, kTickBlocking)) return;
  for (const ToolList& list : pass.lists) {
    const std::vector<std::string> ticks = collect_json_strings_flat(list.spec, "tick_columns");
    const std::optional<std::string> column = find_column_word_in_request(ticks, title);
    if (!column) continue;
    // "Mark as not paid" contains " not ", so its column is unticked instead of ticked.
    const bool untick = title.find(" untick") != std::string::npos || title.find(" not ") != std::string::npos;
    trace_build_step("button_ticks", json::Value::object({{"button", button.title}, {"column", *column}}));
    work.kept = {json::Value::object(
        {{"do", "set"}, {"list", list.key}, {"column", *column}, {"to", untick ? "untick" : "tick"}})};
    return;
  }
}

// Turns a lone random pick into a deal when the title names something that one list holds and
// another has a column for. Take people with columns name and shift, shifts with columns shift and
// time, and the button "Give out shifts": the seed deals into people's shift column from the
// shifts list.
void deal_rule(const WiringPass& pass, const core::WidgetNode& button, ButtonWork& work) {
  if (work.kept.size() != 1 || pass.lists.size() < 2) return;
  if (do_of(work.kept.front()) != "draw" && do_of(work.kept.front()) != "pick_random") return;
  const std::string title = " " + core::unicode::to_lower(button.title) + " ";
  // These views point into title, which therefore has to stay unchanged while they are used.
  std::vector<std::string_view> title_words;
  for (std::size_t at = 0; at < title.size();) {
    while (at < title.size() && title[at] == ' ') ++at;
    const std::size_t end = std::min(title.find(' ', at), title.size());
    if (end > at) title_words.push_back(std::string_view(title).substr(at, end - at));
    at = end;
  }
  const ToolList* giver = nullptr;
  const ToolList* given = nullptr;
  std::string into;
  std::string what;
  // Tries each ordered pair of lists, since either may be the one whose column gets filled. The
  // first pair that fits ends both loops.
  for (const ToolList& a : pass.lists) {
    if (a.columns.empty()) continue;
    for (const ToolList& b : pass.lists) {
      if (b.key == a.key) continue;
      // Looks for a column of the receiving list with the same stem. It starts at index 1, so the
      // first column is never chosen as the one to fill.
      const auto later_match = [&](std::string_view column) -> const std::string* {
        for (std::size_t i = 1; i < a.columns.size(); ++i)
          if (deal_stem(a.columns[i]) == deal_stem(column)) return &a.columns[i];
        return nullptr;
      };
      const std::string* c = nullptr;
      // Takes the first column of the other list that has such a counterpart. A column named
      // exactly like the receiving list's first column is passed over.
      for (const std::string& column : b.columns)
        if (column != a.columns.front() && later_match(column) != nullptr) {
          c = &column;
          break;
        }
      if (c == nullptr) continue;
      const bool named = std::any_of(title_words.begin(), title_words.end(), [&](std::string_view word) {
        // Words under four bytes are ignored, so short ones cannot name a column by accident.
        // Comparing stems lets "shifts" in the title match the column "shift".
        return word.size() >= 4 && deal_stem(word) == deal_stem(*c);
      });
      if (!named) continue;
      giver = &a;
      given = &b;
      into = *later_match(*c);
      what = *c;
      break;
    }
    if (giver != nullptr) break;
  }
  // A matching pair is not enough; the title must also hold a word for giving out.
  if (giver == nullptr || !contains_any(title, kDealWords)) return;
  std::vector<json::Value> result = rule_wiring(pass, work, seed_action(into, "deal", giver->key, given->key));
  json::Value as_array = json::Value::array();
  for (const json::Value& action : result) as_array.push_back(action);
  // The rule pass may not keep the deal. In that case the original draw or pick stays in place.
  if (!any_deal_action(as_array)) return;
  trace_build_step("button_deals", json::Value::object({{"button", button.title}, {"what", what}, {"into", into}}));
  work.kept = std::move(result);
}

// Makes an add button on a child list add a row there. A child list that shares a word with the
// title is looked for first, in list order.
void add_row_rule(const WiringPass& pass, const core::WidgetNode& button, ButtonWork& work) {
  const std::string title = marked_title(button.title);
  if (!starts_with_any(title, kAddStarts)) return;
  const ToolList* chosen = nullptr;
  for (const ToolList& list : pass.lists)
    if (is_child_list(pass, list.key) && text_shares_list_word(title, list)) {
      chosen = &list;
      break;
    }
  if (chosen == nullptr)
    for (const ToolList& list : pass.lists)
      if (text_shares_list_word(title, list)) {
        chosen = &list;
        break;
      }
  // Stops unless the chosen list is a child list and the kept actions are free of tallies, service
  // calls and model calls.
  if (chosen == nullptr || any_do(work.kept, kAddBlocking) || pass.rows_of.empty() || !is_child_list(pass, chosen->key))
    return;
  // An "add_row" on the same list means the button already does this, so its kept actions,
  // including any others beside it, are left as they are.
  const bool already = std::any_of(work.kept.begin(), work.kept.end(), [&](const json::Value& action) {
    if (do_of(action) != "add_row") return false;
    const auto list = action.find("list");
    return list != action.end() && *list == chosen->key;
  });
  if (already) return;
  std::vector<json::Value> result = rule_wiring(pass, work, seed_action("none", "add_row", chosen->key, ""));
  // An empty result would leave the button with nothing to do, so the kept actions are replaced
  // only when the rules return something.
  if (result.empty()) return;
  trace_build_step("button_adds_a_row", json::Value::object({{"button", button.title}, {"list", chosen->key}}));
  work.kept = std::move(result);
}

}  // namespace

// Each rule sees what the one before left in work.kept. After tick_rule has fired, the only action
// is "set", so deal_rule, which needs a draw or a random pick, does nothing. The tick and add
// rules cannot both fire, because they need different opening words.
void apply_button_rules(WiringPass& pass, const core::WidgetNode& button, ButtonWork& work) {
  tick_rule(pass, button, work);
  deal_rule(pass, button, work);
  add_row_rule(pass, button, work);
}

}  // namespace quorvel::builder
