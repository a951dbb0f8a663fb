/*
 * Looks up lists, their links and their columns. The finders scan in order and return a pointer to
 * the first list that fits, or null; the pointer refers into the caller's span and lasts only as
 * long as that storage. Column names come from members of the list's JSON spec, such as
 * "date_columns".
 */
#include "quorvel/builder/words/list_finders.hpp"

#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

const BuilderList* find_payments_list(std::span<const BuilderList> lists) {
  for (const BuilderList& list : lists) {
    bool payer = false;
    for (const std::string& column : list.columns) payer = payer || kit::contains_any(column, kPayerFragments);
    // A payer column is not enough: a list whose title holds an owing phrase is passed over, and
    // the search goes on to the next list.
    if (payer && !kit::contains_any(kit::padded_lower(list.title), kOwingTitlePhrases)) return &list;
  }
  return nullptr;
}

const BuilderList* find_list_with_date_texts(std::span<const BuilderList> lists) {
  for (const BuilderList& list : lists)
    if (kit::texts_of(list.spec, "date_columns").size() > 1) return &list;
  return nullptr;
}

const BuilderList* find_list_with_two_dates(std::span<const BuilderList> lists) {
  for (const BuilderList& list : lists) {
    const json::Value& dates = json_member(list.spec, "date_columns");
    // This counts the entries of the array whatever their type, where find_list_with_date_texts
    // counts what kit::texts_of yields.
    if (dates.is_array() && dates.size() > 1) return &list;
  }
  return nullptr;
}

const BuilderList* find_unlinked_list_on_page(std::span<const BuilderList> lists, std::string_view page,
                                              std::span<const BelongsToLink> links) {
  for (const BuilderList& list : lists) {
    if (list.page != page) continue;
    bool belongs = false;
    // A link counts when this list is its `list` side; being the `other_list` of a link does not
    // rule the list out.
    for (const BelongsToLink& link : links) belongs = belongs || link.list == list.key;
    if (!belongs) return &list;
  }
  return nullptr;
}

const BuilderList* find_list_of_grid_part(std::span<const BuilderList> lists, std::string_view part_id) {
  for (const BuilderList& list : lists)
    if (list.part_id == part_id) return &list;
  return nullptr;
}

bool any_list_belongs_to(std::span<const BelongsToLink> links, std::string_view key) {
  for (const BelongsToLink& link : links)
    if (link.other_list == key) return true;
  return false;
}

bool any_list_with_key(std::span<const ChangeListRecord> records, std::string_view key) {
  for (const ChangeListRecord& record : records)
    if (record.key == key) return true;
  return false;
}

std::vector<std::string> list_date_columns(const BuilderList& list) {
  return collect_json_strings(json_member(list.spec, "date_columns"));
}

std::vector<std::string> list_spec_strings(std::span<const BuilderList> lists, std::string_view key) {
  if (lists.empty()) return {};
  // The first list alone is consulted, even if it lacks the member.
  return collect_json_strings(json_member(lists.front().spec, key));
}

std::optional<std::string> number_like_columns(const BuilderList& list) {
  const std::vector<std::string> money = collect_json_strings(json_member(list.spec, "money_columns"));
  const std::vector<std::string> numbers = collect_json_strings(json_member(list.spec, "number_columns"));
  const std::vector<std::string> worked_out = collect_json_key_strings(json_member(list.spec, "worked_out"));
  // The order sets the preference: what find_money_word_column picks among the money columns, then
  // among the number columns, then the first money or number column that is not worked out. The
  // name is copied because the vectors are local.
  if (auto found = find_money_word_column(money, worked_out)) return std::string(*found);
  if (auto found = find_money_word_column(numbers, worked_out)) return std::string(*found);
  for (const std::vector<std::string>* kind : {&money, &numbers})
    for (const std::string& name : *kind)
      if (!kit::listed(worked_out, name)) return name;
  return std::nullopt;
}

}  // namespace quorvel::builder
