/*
 * Works out from a list's columns which one holds the amount, who paid, who shares and where the
 * people are listed, and writes such findings as JSON. plan_settle_columns makes the plan that
 * settle_props_json turns into props; the other functions stand alone and serve check logs, list
 * and column pairs and a rule for unticked rows. The JSON writers return nothing when they are
 * given nothing.
 */
#include "quorvel/builder/words/settle_props.hpp"

#include <vector>

#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/list_finders.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

// An amount and a payer are required, and without either there is no plan; the sharers and the
// people may be missing.
std::optional<SettlePlan> plan_settle_columns(const BuilderList* list, std::span<const SettleChoice> choices,
                                              std::span<const BuilderList> lists) {
  if (!list) return std::nullopt;
  std::optional<std::string> amount = number_like_columns(*list);
  if (!amount) return std::nullopt;
  const std::vector<std::string> dates = collect_json_strings(json_member(list->spec, "date_columns"));
  const std::vector<std::string> ticks = collect_json_strings(json_member(list->spec, "tick_columns"));
  const std::vector<std::string> numbers = collect_json_strings(json_member(list->spec, "number_columns"));
  const SettleChoice* choice = nullptr;
  for (const SettleChoice& c : choices)
    if (c.list == list->key) {
      choice = &c;
      break;
    }
  std::optional<std::string> among;
  for (const std::string& column : list->columns) {
    // The amount and the date, tick and number columns are passed over even when their names hold
    // a sharers fragment. The first other column that fits is taken.
    if (column == *amount || kit::listed(dates, column) || kit::listed(ticks, column) || kit::listed(numbers, column))
      continue;
    if (kit::contains_any(column, kSharersFragments)) {
      among = column;
      break;
    }
  }
  std::string payer;
  if (choice) {
    // A choice made for this list settles the payer and the people as they stand, while the amount
    // and the sharers are still read from the columns.
    payer = choice->payer;
  } else {
    for (Words words : {Words(kPayerWords), Words(kSettlePersonWords)}) {
      auto found = find_person_column(list->columns, *amount, dates, ticks, numbers, words);
      // The column taken for the sharers cannot be the payer as well. When the search lands on it,
      // the next set of words is tried, not the next column.
      if (found && found != among) {
        payer = std::move(*found);
        break;
      }
    }
    if (payer.empty()) return std::nullopt;
  }
  std::optional<std::pair<std::string, std::string>> people;
  if (choice) {
    people = std::pair{choice->people_list, choice->people_column};
  } else {
    for (const BuilderList& other : lists) {
      // Only the first column of each other list is looked at, and the first list where a piece of
      // that name is a people word wins.
      if (other.key == list->key || other.columns.empty()) continue;
      bool names_people = false;
      for (std::string_view piece : kit::pieces(other.columns.front()))
        names_people = names_people || kit::equals_any(kit::cut_s(piece), kPeopleWords);
      if (names_people) {
        people = std::pair{other.key, other.columns.front()};
        break;
      }
    }
  }
  return SettlePlan{list->key, std::move(payer), std::move(*amount), std::move(among), std::move(people)};
}

std::optional<json::Value> settle_props_json(const std::optional<SettlePlan>& plan) {
  if (!plan) return std::nullopt;
  json::Value props = json::Value::object();
  props["list"] = plan->list;
  props["payer"] = plan->payer;
  props["amount"] = plan->amount;
  // An empty Value is null, so "among" and "people" are present in the props even when nothing was
  // found.
  props["among"] = plan->among ? json::Value(*plan->among) : json::Value();
  props["people"] = plan->people ? json::Value::array({plan->people->first, plan->people->second}) : json::Value();
  return props;
}

std::optional<json::Value> check_log_props_json(const BuilderList* list) {
  if (!list) return std::nullopt;
  const std::vector<std::string> dates = collect_json_strings(json_member(list->spec, "date_columns"));
  json::Value props = json::Value::object();
  props["list"] = list->key;
  // Here a missing date or role leaves its key out, unlike the nulls in settle_props_json.
  if (!dates.empty()) props["date"] = dates.front();
  const std::pair<std::string_view, Words> roles[] = {
      {"time", kCheckTimeWords}, {"who", kCheckWhoWords}, {"skipped", kCheckSkippedWords}, {"note", kCheckNoteWords}};
  for (const auto& [key, words] : roles) {
    // Each role searches the columns afresh and takes the first that fits, by whole name or by one
    // piece of it. A column already used for one role can therefore serve another too.
    for (const std::string& column : list->columns) {
      if (kit::listed(dates, column)) continue;
      if (kit::equals_any(column, words) || kit::piece_equals_any(column, words)) {
        props[std::string(key)] = column;
        break;
      }
    }
  }
  return props;
}

std::optional<json::Value> list_column_json(const std::optional<std::pair<std::string, std::string>>& pair) {
  if (!pair) return std::nullopt;
  return json::Value{{"list", pair->first}, {"column", pair->second}};
}

std::optional<json::Value> list_column_json_for_word(std::optional<std::string_view> word,
                                                     std::span<const ListFirstColumn> pairs) {
  if (!word) return std::nullopt;
  // Both the word and the column name go through cut_s, so they are compared in the same form; the
  // first pair that fits is used.
  const std::string_view cut = kit::cut_s(*word);
  for (const ListFirstColumn& pair : pairs)
    if (kit::cut_s(pair.second) == cut) return json::Value{{"list", pair.first}, {"column", pair.second}};
  return std::nullopt;
}

std::optional<json::Value> not_ticked_rule_json(std::optional<std::string_view> tick_column) {
  if (!tick_column) return std::nullopt;
  return json::Value{{"column", std::string(*tick_column)}, {"when", "not_ticked"}, {"value", ""}};
}

}  // namespace quorvel::builder
