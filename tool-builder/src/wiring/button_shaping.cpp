// A button's own wiring: its actions reshaped by its words and by the other
// parts' actions, the columns its actions ask for added, and the result
// written into the button.

#include <algorithm>
#include <array>

#include "quorvel/builder/collections/column_filters.hpp"
#include "quorvel/builder/collections/json_collectors.hpp"
#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"
#include "quorvel/builder/wiring/button_chain.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/list_differences.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_readers.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/library/key_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The leading blank ties each entry to the start of a word, and " see " also closes with one so
// that "seed" does not count.
constexpr std::array<std::string_view, 9> kRevealTitleWords{" show", " reveal", " check",   " answer", " see ",
                                                            " turn", " flip",   " uncover", " hint"};
constexpr std::array<std::string_view, 10> kAllRowsPhrases{" all of them", " all at once",   " every one", " for all ",
                                                           " for every ",  " each of them",  " every row", " all the ",
                                                           " all grounds", " the whole list"};
// The order matters: name_the_counter stops at the first phrase that yields a text, so words after
// " for " win over words after " add ".
constexpr std::array<std::string_view, 4> kCounterNamePhrases{" for ", " of ", " count ", " add "};
// Compared with the finished snake-case name as a whole, so "one" is refused as a column name
// while "one_more" would pass.
constexpr std::array<std::string_view, 5> kRefusedCounterNames{"one", "row", "today", "picked", "mistake"};
// The kinds of action for which finish_button will set "once_a_day"; for other kinds, words asking
// for once a day have no effect there.
constexpr std::array<std::string_view, 5> kOnceADayKinds{"pick_random", "group_up", "draw", "deal", "roll"};
constexpr std::array<std::string_view, 8> kTrimmedArrays{
    "columns", "number_columns", "money_columns", "date_columns", "tick_columns", "photo_columns", "show", "reveal"};

bool is_do(const json::Value& action, std::string_view kind) {
  return kit::is_text(action, "do", kind);
}

// shared_for_all_rows and every_row_asked both rely on this test, so what a button may take over
// for all rows and what counts as running over every row stay the same set.
bool is_fetch_or_model(const json::Value& action) {
  return is_do(action, "use_service") || is_do(action, "ask_model");
}

// A part's own actions, then its row buttons' actions.
std::vector<json::Value> actions_of_part(const core::WidgetNode& part) {
  std::vector<json::Value> out;
  const json::Value& actions = json_member(part.props, "actions");
  if (actions.is_array()) out.assign(actions.begin(), actions.end());
  std::vector<json::Value> rows = row_button_actions(json_member(part.props, "row_buttons"));
  out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  return out;
}

// Equality is over the whole JSON value, so two actions that differ in a single setting count as
// different.
bool contains_equal(std::span<const json::Value> values, const json::Value& value) {
  return std::any_of(values.begin(), values.end(), [&](const json::Value& v) { return json::json_equal(v, value); });
}

using kit::cut_s;

// A button that holds both a reveal and a pick keeps only one of the two, and its title decides.
// With pick_random and reveal kept, "Show answer" keeps the reveal and moves the pick to
// pass.set_aside under this button's id, while "Next card" keeps the pick and loses its reveals. A
// button with only one of the two is left alone.
void reveal_or_pick(WiringPass& pass, const core::WidgetNode& button, ButtonWork& work) {
  const bool reveals =
      std::any_of(work.kept.begin(), work.kept.end(), [](const json::Value& a) { return is_do(a, "reveal"); });
  if (!reveals) return;
  const auto pick = std::find_if(work.kept.begin(), work.kept.end(), [](const json::Value& a) {
    return is_do(a, "pick_random") || is_do(a, "pick_next") || is_do(a, "draw");
  });
  if (pick == work.kept.end()) return;
  if (kit::contains_any(kit::padded_lower(button.title), kRevealTitleWords)) {
    // The copy has to be made before the erase, which invalidates the iterator.
    pass.set_aside.push_back({button.id, *pick});
    work.kept.erase(pick);
  } else {
    remove_reveal_actions(work.kept);
  }
}

// Lets a button that speaks of all rows take over the one fetch or model action found on the other
// parts. It also records the phrase test in work.all_rows_phrase, which every_row_asked reads
// later, so this step must run before the sending check and the finish.
void shared_for_all_rows(const WiringPass& pass, const core::WidgetNode& button, ButtonWork& work) {
  work.all_rows_phrase = kit::contains_any(work.padded_words, kAllRowsPhrases);
  if (!work.all_rows_phrase) return;
  // all_of is true for an empty range, so without the emptiness test a button with no actions
  // would return here and never take one over.
  if (!work.kept.empty() && std::all_of(work.kept.begin(), work.kept.end(), is_fetch_or_model)) return;
  std::vector<json::Value> gathered;
  for (const core::WidgetNode& part : pass.parts) {
    if (part.id == button.id) continue;
    // actions_of_part returns fresh copies, so moving an action out leaves the other part's props
    // untouched. Equal actions are gathered once: the same fetch on two parts still counts as one
    // candidate.
    for (json::Value& action : actions_of_part(part))
      if (is_fetch_or_model(action) && !contains_equal(gathered, action)) gathered.push_back(std::move(action));
  }
  // Only a single candidate is taken. With none, or with two different ones, there is no clear
  // choice and the button keeps what it had.
  if (gathered.size() == 1) work.kept = {std::move(gathered.front())};
}

// Looks for the first add-one action on another part, trying a part's own actions before its row
// buttons, and remembers it in work.borrowed. It is remembered even when the button does not adopt
// it, because name_the_counter compares against it afterwards.
void borrowed_counter(const WiringPass& pass, const core::WidgetNode& button, ButtonWork& work) {
  for (const core::WidgetNode& part : pass.parts) {
    if (part.id == button.id) continue;
    const json::Value& actions = json_member(part.props, "actions");
    if (actions.is_array()) {
      const auto found = std::find_if(actions.begin(), actions.end(), action_adds_one);
      if (found != actions.end()) {
        work.borrowed = *found;
        break;
      }
    }
    const std::vector<json::Value> rows = row_button_actions(json_member(part.props, "row_buttons"));
    if (auto found = first_add_one_action(rows)) {
      work.borrowed = std::move(found);
      break;
    }
  }
  if (!work.borrowed) return;
  const std::vector<std::string> worked = collect_worked_out_keys(pass.lists);
  // The button's own actions may be replaced in three cases: there are none, all of them are
  // set_all, or at least one names a column listed among the worked-out keys.
  const bool open =
      work.kept.empty() ||
      std::all_of(work.kept.begin(), work.kept.end(), [](const json::Value& a) { return is_do(a, "set_all"); }) ||
      std::any_of(work.kept.begin(), work.kept.end(), [&](const json::Value& a) {
        const json::Value& column = json_member(a, "column");
        return column.is_string() && kit::listed(worked, column.get_ref<const std::string&>());
      });
  const std::string_view words = work.padded_words;
  // The words must also ask for adding, either by starting with "add " or by holding one of the
  // two phrases. Since the padded words begin with a blank, the first non-blank is looked up; when
  // there is none, words.size() gives an empty view, where npos would make substr throw.
  const bool asks =
      words.substr(words.find_first_not_of(' ') == std::string_view::npos ? words.size() : words.find_first_not_of(' '))
          .starts_with("add ") ||
      kit::contains(words, " button for ") || kit::contains(words, " to add ");
  if (open && asks) work.kept = {*work.borrowed};
}

// Gives a button its own counter column when its only action is the same add-one action that
// another part has. For words such as "add one for wins", the text after " for " leads to the name
// "wins". If that is already a number column of the list, the action is pointed at it; if the list
// has no such column, the action also asks for it through "adds_number".
void name_the_counter(const WiringPass& pass, const core::WidgetNode& button, ButtonWork& work) {
  if (work.kept.size() != 1) return;
  json::Value& action = work.kept.front();
  if (!is_do(action, "tally") && !(is_do(action, "set") && kit::is_text(action, "to", "+1"))) return;
  // An action just adopted by borrowed_counter equals work.borrowed, so it counts as shared
  // without searching the parts.
  bool shared = work.borrowed && json::json_equal(*work.borrowed, action);
  for (const core::WidgetNode& part : pass.parts)
    if (!shared && part.id != button.id) shared = contains_equal(actions_of_part(part), action);
  if (!shared) return;

  std::optional<std::string> after;
  for (std::string_view phrase : kCounterNamePhrases)
    if ((after = text_after_phrase(phrase, work.padded_words))) break;
  if (!after) return;
  std::string words;
  for (std::string_view word : counter_words_without_filler(*after, SIZE_MAX)) {
    if (!words.empty()) words += ' ';
    words += word;
  }
  const std::string name = library::snake_key(words);
  if (core::unicode::char_count(name) < 3 || kit::listed(kRefusedCounterNames, name)) return;
  // Both names go through cut_s first, so a name that differs from the current column only in what
  // that strips does not lead to a second column.
  if (cut_s(name) == cut_s(kit::text_of(action, "column"))) return;
  const auto list = std::find_if(pass.lists.begin(), pass.lists.end(),
                                 [&](const ToolList& l) { return kit::is_text(action, "list", l.key); });
  if (list == pass.lists.end()) return;
  // A name that exists in the list but is not a number column matches neither branch, and the
  // action keeps its old column.
  if (kit::listed(kit::texts_of(list->spec, "number_columns"), name)) {
    action["column"] = name;
  } else if (!kit::listed(list->columns, name)) {
    action["column"] = name;
    action["adds_number"] = name;
  }
}

// ---- added columns ---------------------------------------------------------------

struct ColumnAsk {
  std::string name;
  std::string kind;  // empty: no kind
};

// Turns the "adds_" members of an action into copies of the names and their kinds, so the result
// stays valid after add_columns_for_actions erases those members. Members of the wrong type are
// passed over.
std::vector<ColumnAsk> column_asks_of(const json::Value& action) {
  std::vector<ColumnAsk> asks;
  const json::Value& many = json_member(action, "adds_columns");
  if (many.is_array())
    for (const json::Value& name : many) {
      if (!name.is_string()) continue;
      const std::string& text = name.get_ref<const std::string&>();
      // "date", "date_paid" and "due_date" become date columns, while "update" gets no kind
      // because it ends in "date" without the underscore.
      const bool date = text == "date" || text.starts_with("date_") || text.ends_with("_date");
      asks.push_back({text, date ? "date_columns" : ""});
    }
  if (const json::Value& one = json_member(action, "adds_column"); one.is_string()) asks.push_back({one, ""});
  if (const json::Value& tick = json_member(action, "adds_tick"); tick.is_string())
    asks.push_back({tick, "tick_columns"});
  if (const json::Value& number = json_member(action, "adds_number"); number.is_string())
    asks.push_back({number, "number_columns"});
  if (const json::Value& worked = json_member(action, "adds_worked"); json_member(worked, "key").is_string())
    asks.push_back({json_member(worked, "key"), "number_columns"});
  return asks;
}

bool has_columns_key(const core::WidgetNode& part) {
  return part.props.is_object() && part.props.contains("columns");
}

// When a number column joins a list, a grid's total that so far added up all its number columns
// takes in the new one as well. With number columns a and b and a total of [a, b], adding c gives
// [a, b, c]. With number columns a, b and d, a total of [a, b] was a chosen part of them and stays
// as it is.
void keep_running_totals_whole(WiringPass& pass, std::string_view list, std::string_view name) {
  for (core::WidgetNode& part : pass.parts) {
    if (part.widget_type != "data.grid" || part.binding_key != list || !part.props.is_object()) continue;
    // Indexing a missing key creates a null member, so the null case below erases it again and the
    // props gain nothing from the look.
    json::Value& worked = part.props["worked_out"];
    if (worked.is_null()) {
      part.props.erase("worked_out");
      continue;
    }
    if (!worked.is_array()) continue;
    const json::Value& numbers_value = json_member(part.props, "number_columns");
    const std::vector<std::string_view> numbers = kit::texts_of(part.props, "number_columns");
    for (json::Value& entry : worked) {
      if (!kit::is_text(entry, "op", "add")) continue;
      if (!entry.is_object() || !entry.contains("of") || !entry["of"].is_array() || entry["of"].size() < 2) continue;
      json::Value& of = entry["of"];
      const std::string_view own = kit::text_of(entry, "key");
      // A total must not add itself. This happens for "adds_worked", whose entry is already in the
      // part when its own key arrives here as the new number column.
      if (own == name) continue;
      const bool held = std::any_of(of.begin(), of.end(), [&](const json::Value& v) { return v == name; });
      if (held) continue;
      // The total's own column and the new one may be absent from "of" without making it a partial
      // sum, since either can already be listed among the number columns. A part without a
      // number_columns array cannot show that the sum is partial, so it counts as whole.
      const bool sums_all =
          !numbers_value.is_array() || std::all_of(numbers.begin(), numbers.end(), [&](std::string_view column) {
            return column == own || column == name ||
                   std::any_of(of.begin(), of.end(), [&](const json::Value& v) { return v == column; });
          });
      if (sums_all) of.push_back(std::string(name));
    }
  }
}

std::string_view kind_suffix(std::string_view kind) {
  if (kind == "number_columns") return " (number)";
  if (kind == "tick_columns") return " (tick)";
  if (kind == "date_columns") return " (date)";
  return "";
}

// Enters one column in the list and in each part bound to it that has "columns", so that both
// agree. Names already present are not added twice, so two actions asking for the same column are
// harmless.
void apply_column_ask(WiringPass& pass, std::string_view list_key, const ColumnAsk& ask) {
  if (ask.kind == "number_columns") keep_running_totals_whole(pass, list_key, ask.name);
  for (ToolList& list : pass.lists) {
    if (list.key != list_key || kit::listed(list.columns, ask.name)) continue;
    list.columns.push_back(ask.name);
    // The label carries the kind, so a number column "wins" is appended as ", wins (number)".
    list.column_labels += ", " + ask.name + std::string(kind_suffix(ask.kind));
    if (!ask.kind.empty() && list.spec.is_object()) {
      if (!list.spec.contains(ask.kind)) list.spec[ask.kind] = json::Value::array();
      if (list.spec[ask.kind].is_array()) list.spec[ask.kind].push_back(ask.name);
    }
  }
  for (core::WidgetNode& part : pass.parts) {
    if (!has_columns_key(part) || part.binding_key != list_key) continue;
    json::Value& columns = part.props["columns"];
    if (columns.is_array() &&
        std::none_of(columns.begin(), columns.end(), [&](const json::Value& v) { return v == ask.name; }))
      columns.push_back(ask.name);
    if (!ask.kind.empty()) append_text_once(part.props, ask.kind, ask.name);
  }
}

// A reveal needs a card to act on. With a single list any card will do; with several, a card must
// be bound to the list that the action names.
void drop_reveals_without_card(const WiringPass& pass, std::vector<json::Value>& kept) {
  std::erase_if(kept, [&](const json::Value& action) {
    if (!is_do(action, "reveal")) return false;
    return std::none_of(pass.parts.begin(), pass.parts.end(), [&](const core::WidgetNode& part) {
      if (part.widget_type != "data.card") return false;
      return pass.lists.size() == 1 || kit::is_text(action, "list", part.binding_key);
    });
  });
}

// ---- finishing -----------------------------------------------------------------

void carry_fetch_settings(const WiringPass& pass, ButtonWork& work) {
  // Only a tool being changed has earlier actions whose settings are worth carrying over.
  if (!pass.changed || !work.earlier.is_array()) return;
  for (json::Value& action : work.kept) {
    if (!is_do(action, "use_service")) continue;
    const json::Value& service = json_member(action, "service");
    // Actions are matched by service alone, so the first earlier fetch from the same service
    // supplies its settings and outputs, replacing the new values.
    const auto earlier = std::find_if(work.earlier.begin(), work.earlier.end(), [&](const json::Value& old) {
      return is_do(old, "use_service") && json::json_equal(json_member(old, "service"), service);
    });
    if (earlier == work.earlier.end()) continue;
    // An earlier action without a key (made before the key existed, or
    // edited by hand) leaves the new value as it is.
    for (std::string_view key : {"settings", "outputs"})
      if (kit::has_member(*earlier, key)) action[std::string(key)] = json_member(*earlier, key);
  }
}

// Takes columns that the filter matches to a choose action's options out of the list, its labels
// and the parts bound to it, so that the three stay in step.
void trim_choice_columns(WiringPass& pass, ButtonWork& work) {
  // Only a new tool's outline gets its option columns trimmed: in a tool
  // being changed they hold the values of the person's rows.
  if (pass.changed) return;
  for (const json::Value& action : work.kept) {
    if (!is_do(action, "ask_model") || !kit::is_text(action, "job", "choose")) continue;
    const std::string_view list_key = kit::text_of(action, "list");
    const std::vector<std::string> stems = collect_option_stems(json_member(action, "options"));
    const auto list =
        std::find_if(pass.lists.begin(), pass.lists.end(), [&](const ToolList& l) { return l.key == list_key; });
    if (list == pass.lists.end()) continue;
    const std::vector<std::string> dropped = filter_by_column_stem_in_words(
        list->columns, 1, kit::text_of(action, "into"), kit::text_of(action, "from"), stems);
    // At least two columns must remain. Dropping three of five goes ahead, while dropping three of
    // four would leave one, so nothing is trimmed.
    if (dropped.empty() || list->columns.size() - dropped.size() < 2) continue;
    std::erase_if(list->columns, [&](const std::string& c) { return kit::listed(dropped, c); });
    list->column_labels.clear();
    for (const std::string& column : list->columns) {
      if (!list->column_labels.empty()) list->column_labels += ", ";
      list->column_labels += column;
    }
    for (core::WidgetNode& part : pass.parts) {
      if (part.binding_key != list_key || !part.props.is_object()) continue;
      for (std::string_view key : kTrimmedArrays) {
        const auto found = part.props.find(std::string(key));
        if (found == part.props.end() || !found->is_array()) continue;
        // The array is rebuilt because erasing while looping over it would upset the loop. Items
        // that are not strings are kept.
        json::Value kept_items = json::Value::array();
        for (const json::Value& item : *found)
          if (!item.is_string() || !kit::listed(dropped, item.get_ref<const std::string&>()))
            kept_items.push_back(item);
        *found = std::move(kept_items);
      }
    }
  }
}

// An empty span gives an empty array and not null, so a button's "actions" is an array even when
// nothing was kept.
json::Value as_array(std::span<const json::Value> values) {
  json::Value out = json::Value::array();
  for (const json::Value& value : values) out.push_back(value);
  return out;
}

// Worked out from the current actions on each call, because check_every_row_sends may erase some
// in between. If it erases the last one, the emptiness test makes the answer false for
// finish_button.
bool every_row_asked(const ButtonWork& work) {
  return work.all_rows_phrase && !work.kept.empty() &&
         std::all_of(work.kept.begin(), work.kept.end(), is_fetch_or_model);
}

}  // namespace

// Puts exactly one blank around each word so that phrases can be found with their blanks: "Add
// one, please." becomes " add one please ". Text without words gives two blanks.
std::string padded_button_words(std::string_view words) {
  std::string text = core::unicode::to_lower(words);
  for (char& c : text)
    if (c == ':' || c == ',' || c == '.' || c == ';') c = ' ';
  std::string out = " ";
  for (std::string_view word : kit::white_words(text)) {
    out += word;
    out += ' ';
  }
  return out.size() == 1 ? std::string("  ") : out;
}

// The order matters. The padded words must exist before the last three steps read them, and naming
// comes last because it needs both work.borrowed and the action that the earlier steps settled on.
void reshape_button_actions(WiringPass& pass, const core::WidgetNode& button, ButtonWork& work) {
  work.padded_words = padded_button_words(work.words);
  reveal_or_pick(pass, button, work);
  shared_for_all_rows(pass, button, work);
  borrowed_counter(pass, button, work);
  name_the_counter(pass, button, work);
}

// Unwired reveals go first, so that they cannot add columns. For each remaining action the asks
// are read before its "adds_" members are erased, and a worked-out entry is placed before its
// column is applied, so that keep_running_totals_whole can recognise the total's own key.
void add_columns_for_actions(WiringPass& pass, ButtonWork& work) {
  drop_reveals_without_card(pass, work.kept);
  for (json::Value& action : work.kept) {
    const std::vector<ColumnAsk> asks = column_asks_of(action);
    const std::string list_key(kit::text_of(action, "list"));
    if (const json::Value& worked = json_member(action, "adds_worked"); json_member(worked, "key").is_string()) {
      for (core::WidgetNode& part : pass.parts) {
        if (!has_columns_key(part) || part.binding_key != list_key) continue;
        if (!part.props.contains("worked_out")) part.props["worked_out"] = json::Value::array();
        json::Value& entries = part.props["worked_out"];
        if (!entries.is_array()) continue;
        std::vector<json::Value> kept(entries.begin(), entries.end());
        // An earlier entry with the same key is removed first, so asking again replaces the
        // formula instead of listing it twice.
        remove_objects_with_same_key(kept, worked);
        kept.push_back(worked);
        entries = as_array(kept);
      }
    }
    if (action.is_object())
      for (std::string_view key : {"adds_column", "adds_columns", "adds_tick", "adds_number", "adds_worked"})
        action.erase(std::string(key));
    for (const ColumnAsk& ask : asks) apply_column_ask(pass, list_key, ask);
  }
}

boost::asio::awaitable<void> check_every_row_sends(WiringPass& pass, const core::WidgetNode& button, ButtonWork& work) {
  // A sending action that this button runs over every row was checked, if
  // at all, for one row of another button: it is asked about again for this
  // use, and each press asks the person before anything is sent.
  if (!every_row_asked(work)) co_return;
  // The loop has no step of its own because erase already returns the next action; every other
  // path must advance the iterator itself.
  for (auto action = work.kept.begin(); action != work.kept.end();) {
    const OutsideSource* source =
        is_do(*action, "use_service") ? find_entry_named(pass.sources, kit::text_of(*action, "service")) : nullptr;
    // Model actions and fetches from sources that do not send pass through without a question.
    if (source == nullptr || !source->sends) {
      ++action;
      continue;
    }
    auto asked = sending_fits(pass, button, *source, " (for every row at once)");
    const bool fits = co_await std::move(asked);
    if (!fits) {
      action = work.kept.erase(action);
      add_no_source_note(pass, core::unicode::to_lower(clip_chars(button.title, 80)));
      continue;
    }
    (*action)["confirm"] = true;
    ++action;
  }
}

// Settings are carried over and columns trimmed first, so that the trace and the written props
// show the final state. Lists are marked pickable before the index check, so that happens even
// when the part's position is out of range.
void finish_button(WiringPass& pass, std::size_t at, const core::WidgetNode& button, ButtonWork& work) {
  carry_fetch_settings(pass, work);
  trim_choice_columns(pass, work);
  const bool every_row = every_row_asked(work);
  trace_build_step("wire_button", json::Value::object({{"button", button.title},
                                                       {"asked", as_array(work.model_actions)},
                                                       {"kept", as_array(work.kept)}}));
  for (const json::Value& action : work.kept)
    if (!is_do(action, "add_row") && json_member(action, "list").is_string())
      pass.pickable.push_back(json_member(action, "list").get<std::string>());
  if (at >= pass.parts.size()) return;
  core::WidgetNode& part = pass.parts[at];
  if (!part.props.is_object()) part.props = json::Value::object();
  // A working button the person asked to change, that neither the model nor
  // the rules could wire again, keeps what it did (its actions, binding and
  // settings) rather than being emptied and then taken away as idle.
  if (pass.changed && work.kept.empty() && kit::has_member(part.props, "rewire") && work.earlier.is_array() &&
      !work.earlier.empty()) {
    part.props["actions"] = work.earlier;
    note_button_goes_on(pass, button.title);
    return;
  }
  part.props["actions"] = as_array(work.kept);

  // Punctuation becomes blanks and each piece is set off by blanks, so that words at the edge of
  // the request, title or note can still match as whole words.
  const std::string once_text =
      " " +
      kit::replaced(kit::replaced(kit::replaced(core::unicode::to_lower(pass.request), ',', ' '), '.', ' '), '\'',
                    ' ') +
      " " + core::unicode::to_lower(button.title) + " " + core::unicode::to_lower(button.note.value_or("")) + " ";
  const bool picks = std::any_of(work.kept.begin(), work.kept.end(), [](const json::Value& a) {
    return kit::listed(kOnceADayKinds, kit::text_of(a, "do"));
  });
  // The flag is only ever set here; one already in the props stays when the words do not ask for
  // it.
  if (picks && asks_once_a_day(once_text)) part.props["once_a_day"] = true;

  // The pointer is null only when no action was kept. every_row implies at least one, which is why
  // the next test may follow the pointer without checking it.
  const json::Value* first_list = work.kept.empty() ? nullptr : &json_member(work.kept.front(), "list");
  if (every_row && first_list->is_string())
    part.props["every_row"] = *first_list;
  else
    part.props.erase("every_row");
  // Without a list on the first action, the part keeps the binding it had.
  if (first_list != nullptr && first_list->is_string()) part.binding_key = first_list->get<std::string>();
}

}  // namespace quorvel::builder
