// Parts that show the rows of one list and need only that list's columns:
// the wheel, the checklist of steps, the who-owes-whom part, picture work
// and the marked picture.

#include <algorithm>
#include <array>

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/phrases/picture_work.hpp"
#include "quorvel/builder/recipes/timing_roles.hpp"
#include "quorvel/builder/wiring/list_parts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_roles.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/settle_props.hpp"
#include "quorvel/builder/words/wiring_fallbacks.hpp"
#include "wiring/wiring_kit.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Each phrase opens with a blank so that it matches only from the start of a word. wire_wheel
// therefore pads its text with a blank at the front. The ends are left open, so " half size" also
// finds "half sized".
constexpr std::array<std::string_view, 9> kHalfSizePhrases{" half the size",   " half as likely",      " smaller slice",
                                                           " half a slice",    " slice half",          " half as big",
                                                           " half the chance", " half as much chance", " half size"};
// Any one of these in the request sets fresh_daily on the checklist. The leading blank keeps a
// match at the start of a word, which is why wire_steps pads the request.
constexpr std::array<std::string_view, 16> kFreshDailyPhrases{
    " each day",    " every day",   " each morning", " every morning",    " daily",       " each night",
    " every night", " each shift",  " every shift",  " each time i open", " start fresh", " starts fresh",
    " fresh each",  " fresh every", " before each",  " each session"};

// Blanks out marks one for one after lowering, so "Kids, please" becomes "kids  please" with two
// blanks and a word next to a comma still has a blank on each side. The loop goes byte by byte, so
// the marks given must be single-byte ones.
std::string lowered_with_blanks(std::string_view text, std::string_view blanks) {
  std::string out = core::unicode::to_lower(text);
  for (char& c : out)
    if (blanks.find(c) != std::string_view::npos) c = ' ';
  return out;
}

// Needs at least one list in the pass, because front() is the fallback when the page has no main
// list. The reference points into pass.lists and holds only while that stays unchanged.
const ToolList& page_main_list(const WiringPass& pass, std::string_view page) {
  const ToolList* list = main_list_of_page(pass.lists, page, pass.rows_of);
  return list != nullptr ? *list : pass.lists.front();
}

}  // namespace

// The first list on the page that is not the `list` side of any rows_of link, so a list whose rows
// belong to another list's row is passed over. Gives null when the page has no list or only such
// linked ones; page_main_list turns that into the first list of the tool.
const ToolList* main_list_of_page(std::span<const ToolList> lists, std::string_view page,
                                  std::span<const RowsOfLink> links) {
  for (const ToolList& list : lists) {
    if (list.page != page) continue;
    const bool belongs =
        std::any_of(links.begin(), links.end(), [&](const RowsOfLink& l) { return l.list == list.key; });
    if (!belongs) return &list;
  }
  return nullptr;
}

// The list a wheel spins: the one its own words name ("Pick a kid" of Chores
// and Kids spins the kids, not the chores), else its page's main list.
const ToolList& wheel_list_of(const WiringPass& pass, const PartAtHand& hand) {
  // The blanks around the text and in place of the marks let a word be found whole as " word ",
  // even at the very start or end. "Pick the kid's job" becomes " pick the kid s job  ", in which
  // " kid " is found.
  const std::string own =
      " " + lowered_with_blanks(hand.part.title + " " + hand.part.note.value_or(""), ",.'?!") + " ";
  // Lists are tried in the order they are held and the first match wins, so when the wheel's words
  // name two lists the earlier one is spun.
  for (const ToolList& list : pass.lists) {
    const std::string title = core::unicode::to_lower(list.title);
    const auto words = kit::white_words(title);
    if (words.empty()) continue;
    // Only the last word of a list's title is looked for: a list called "Family Chores" is found
    // by "chores" or "chore", not by "family".
    const std::string last(words.back());
    std::string one = last;
    // The order of these endings matters: "ies" has to be tried before the plain "s", or "parties"
    // would become "partie" and not "party". A word with none of the endings stays as it is, and
    // both searches below then look for the same word.
    if (one.ends_with("ren")) one.resize(one.size() - 3);  // children: child
    else if (one.ends_with("ies")) one = one.substr(0, one.size() - 3) + "y";
    else if (one.ends_with('s')) one.pop_back();
    // The length test is on the cut-down word and guards both searches. A list called "Ads" gives
    // "ad", two letters, and is never matched by name, not even by "ads".
    if (one.size() >= 3 && (own.find(" " + last + " ") != std::string::npos || own.find(" " + one + " ") != std::string::npos))
      return list;
  }
  return page_main_list(pass, kit::text_of(hand.part.props, "page"));
}

// Reads the wheel's words from hand.part but writes to pass.parts[hand.at], because the part in
// hand is a copy made by the part loop and changes to it would be lost.
void wire_wheel(WiringPass& pass, const PartAtHand& hand) {
  const ToolList& wheel_list = wheel_list_of(pass, hand);
  // The marks are blanked in the request only; the note is just lowered. The two are joined with a
  // blank so that no phrase can form across the seam from two half words.
  const std::string words =
      " " + lowered_with_blanks(pass.request, ",.'") + " " + core::unicode::to_lower(hand.part.note.value_or("")) + " ";
  const bool half_last = kit::contains_any(words, kHalfSizePhrases);
  // The tick and number columns come from the list the wheel spins, which may differ from
  // hand.list, the list the loop found for the page.
  const std::optional<std::string> absent =
      find_absent_column(collect_json_strings_flat(wheel_list.spec, "tick_columns"));
  const std::optional<std::string> weight =
      find_weight_column(collect_json_strings_flat(wheel_list.spec, "number_columns"));
  trace_build_step("wire_wheel", json::Value::object({{"wheel", hand.part.title},
                                                      {"list", wheel_list.key},
                                                      {"half_last", half_last},
                                                      {"unless_ticked", wiring_kit::text_or_null(absent)},
                                                      {"weight_column", wiring_kit::text_or_null(weight)}}));
  core::WidgetNode& part = pass.parts[hand.at];
  part.binding_key = wheel_list.key;
  kit::props_object(part);
  // Each of these props is written only when something was found. Nothing is erased otherwise, so
  // a value the part already had stays.
  if (half_last) part.props["half_last"] = true;
  if (absent) part.props["unless_ticked"] = *absent;
  if (weight) part.props["weight_column"] = *weight;
  // The key is added without looking for an earlier one, so pickable can hold the same list more
  // than once.
  pass.pickable.push_back(wheel_list.key);
}

// Binds the checklist to its page's main list and looks for a second list with dates to serve as
// its log.
void wire_steps(WiringPass& pass, const PartAtHand& hand) {
  const std::string key = page_main_list(pass, kit::text_of(hand.part.props, "page")).key;
  const std::string words = " " + lowered_with_blanks(pass.request, ",.") + " ";
  const bool fresh_daily = kit::contains_any(words, kFreshDailyPhrases);
  // There is no break, so the last list that has date columns wins. The checklist's own list is
  // left out even when it has dates, and the pointer stays null when no other list qualifies.
  const ToolList* log_list = nullptr;
  for (const ToolList& list : pass.lists) {
    const json::Value& dates = json_member(list.spec, "date_columns");
    if (list.key != key && dates.is_array() && !dates.empty()) log_list = &list;
  }
  const std::optional<json::Value> log = check_log_props_json(log_list);
  trace_build_step("wire_steps", json::Value::object({{"part", hand.part.title},
                                                      {"list", key},
                                                      {"fresh_daily", fresh_daily},
                                                      {"log", log ? *log : json::Value()}}));
  core::WidgetNode& part = pass.parts[hand.at];
  part.binding_key = key;
  kit::props_object(part);
  if (fresh_daily) part.props["fresh_daily"] = true;
  // A log left from before is erased when none is found, so the part can't go on pointing at a
  // list that no longer fits. fresh_daily is different: it is only ever set here.
  if (log)
    part.props["log"] = *log;
  else
    part.props.erase("log");
  pass.pickable.push_back(key);
}

// What each person paid, on the list that names everyone: a money column of
// theirs named for it ("total_paid") is worked out from the costs by who
// paid each, not typed in by hand beside a settling up that knows it.
void work_out_what_each_paid(WiringPass& pass, const SettlePlan& plan) {
  // plan.people holds the key of the list of people and then its name column. When that is the
  // list of costs itself there is no separate row per person to carry a total, so nothing is done.
  if (!plan.people || plan.people->first == plan.list) return;
  const ToolList* people = pass.list_with_key(plan.people->first);
  if (people == nullptr) return;
  const auto at = std::find_if(pass.parts.begin(), pass.parts.end(),
                               [&](const core::WidgetNode& part) { return part.id == people->part_id; });
  if (at == pass.parts.end()) return;
  json::Value& props = kit::props_object(*at);
  // A working copy: props get it back at the end only if a column was added, so a part with
  // nothing to work out doesn't gain an empty "worked_out".
  json::Value worked = json_member(props, "worked_out").is_array() ? props["worked_out"] : json::Value::array();
  bool added = false;
  for (const std::string& column : collect_json_strings_flat(props, "money_columns")) {
    const bool paid = kit::piece_equals_any(column, std::array<std::string_view, 4>{"paid", "spent", "contributed", "put"});
    // Also sees the entries added by this loop, so a column listed twice gets one entry, and one
    // already worked out some other way keeps its own rule.
    const bool worked_already = std::any_of(worked.begin(), worked.end(), [&](const json::Value& entry) {
      return kit::text_of(entry, "key") == column;
    });
    if (!paid || worked_already || column == plan.people->second) continue;
    // With costs in "costs" (payer "who", amount "cost") and people named in "name", the column
    // "total_paid" becomes the sum of costs.cost over the rows whose "who" is that person's
    // "name".
    worked.push_back(json::Value{{"by", plan.payer},
                                 {"column", plan.amount},
                                 {"key", column},
                                 {"list", plan.list},
                                 {"name", plan.people->second},
                                 {"op", "from_list"},
                                 {"take", "sum"}});
    trace_build_step("what_each_paid", json::Value::object({{"list", people->key}, {"column", column}}));
    added = true;
  }
  if (added) props["worked_out"] = std::move(worked);
}

namespace {

// A big number of what is owed over the list a settle-up settles shows what
// the settle-up moves between people: what is still owed is not what was
// spent (the total of the amounts the figure would add up).
void follow_the_settle_up(WiringPass& pass, const std::string& settle_id, const SettlePlan& plan) {
  // The one formula that counts as the plain total, such as "SUM(costs.cost)". The figure's
  // formula is compared with its blanks taken out, so "SUM( costs.cost )" matches too, but a
  // different case of letters does not.
  const std::string spent = "SUM(" + plan.list + "." + plan.amount + ")";
  for (core::WidgetNode& figure : pass.parts) {
    // A locked figure keeps what it shows, whatever its title says.
    if (figure.widget_type != "viz.metric" || !figure.formula || is_locked(figure)) continue;
    std::string formula;
    for (const char c : *figure.formula)
      if (c != ' ') formula.push_back(c);
    const std::string padded = " " + core::unicode::to_lower(figure.title) + " ";
    const bool owing = std::any_of(kOwingTitlePhrases.begin(), kOwingTitlePhrases.end(),
                                   [&](std::string_view phrase) { return padded.find(phrase) != std::string::npos; });
    // Both tests are needed: a plain total whose title doesn't speak of owing is still what was
    // spent, and an owing title over another formula already counts something else.
    if (formula != spent || !owing) continue;
    kit::props_object(figure);
    // The formula itself is left in place; the figure only gains the id of the settle-up to
    // follow.
    figure.props["settled_by"] = settle_id;
    trace_build_step("owed_follows_settle", json::Value::object({{"part", figure.title}, {"settle", settle_id}}));
  }
}

}  // namespace

// Plans which columns say who paid, how much and for whom, then writes the plan on the part. Once
// the part is bound, the same plan goes to the people list's totals and to the figures of what is
// owed, so all three use the same columns.
void wire_settle(WiringPass& pass, const PartAtHand& hand) {
  // A list with a column for who paid is preferred; the last list with numbers is taken only when
  // there is none.
  const ToolList* costs = find_payer_column(pass.lists);
  if (costs == nullptr) costs = last_list_with_numbers(nullptr, pass.lists);
  std::vector<SettleChoice> choices;
  for (const RowsOfLink& link : pass.rows_of) choices.push_back({link.list, link.from, link.from_column, link.by});
  const std::optional<SettlePlan> plan = plan_settle_columns(costs, choices, pass.lists);
  const std::optional<json::Value> found = settle_props_json(plan);
  trace_build_step("wire_settle",
                   json::Value::object({{"part", hand.part.title}, {"found", found ? *found : json::Value()}}));
  core::WidgetNode& part = pass.parts[hand.at];
  kit::props_object(part);
  // Without a plan the part keeps its binding and the props it had, and no other part is touched.
  if (!plan) return;
  part.props["payer_column"] = plan->payer;
  part.props["amount_column"] = plan->amount;
  // Optional columns are erased when the plan lacks them, so that a name from an earlier wiring
  // can't be mixed with the new payer and amount.
  if (plan->among)
    part.props["among_column"] = *plan->among;
  else
    part.props.erase("among_column");
  if (plan->people) {
    part.props["people_list"] = plan->people->first;
    part.props["people_column"] = plan->people->second;
  } else {
    part.props.erase("people_list");
    part.props.erase("people_column");
  }
  part.binding_key = plan->list;
  // Neither call adds or removes a part, which is what keeps the reference `part` good for the id
  // passed on the next line. Either of them growing pass.parts would break that.
  work_out_what_each_paid(pass, *plan);
  follow_the_settle_up(pass, part.id, *plan);
}

void wire_picture_work(WiringPass& pass, const PartAtHand& hand) {
  core::WidgetNode& part = pass.parts[hand.at];
  kit::props_object(part);
  // Tools already given are kept even if the array is empty; the words are read only when the prop
  // is missing.
  if (!part.props.contains("tools")) {
    const std::string words =
        " " + core::unicode::to_lower(pass.request) + " " + core::unicode::to_lower(part.note.value_or("")) + " ";
    if (auto tools = picture_work_from_words(words)) {
      json::Value array = json::Value::array();
      for (std::string& tool : *tools) array.push_back(std::move(tool));
      part.props["tools"] = std::move(array);
    }
  }
  // The part gets a key of its own rather than a list's. One that already starts with "picture_"
  // is kept, so wiring again doesn't cut the part off from its content; otherwise a part with id
  // "w_3" gets "picture_w_3".
  if (part.binding_key.size() < 8 || !part.binding_key.starts_with("picture_")) part.binding_key = "picture_" + part.id;
}

// Takes the list the part loop chose for the page as it is; neither the request nor the title is
// read.
void wire_marked_picture(WiringPass& pass, const PartAtHand& hand) {
  pass.parts[hand.at].binding_key = hand.list.key;
  pass.pickable.push_back(hand.list.key);
}

}  // namespace quorvel::builder
