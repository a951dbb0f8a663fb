#pragma once
// Finders over the tool's lists (the first list that passes, as a pointer
// into the caller's lists, or null), the readers of a list's spec arrays,
// and the column that holds a list's amounts.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/list_record.hpp"

namespace quorvel::builder {

// The wiring pass's record that the rows of `list` belong to the rows of
// `other_list`.
struct BelongsToLink {
  std::string list;
  std::string other_list;
};

// A payer-like column and a title that does not speak of owing or settling.
const BuilderList* find_payments_list(std::span<const BuilderList> lists);
// Spec "date_columns" holds more than one text.
const BuilderList* find_list_with_date_texts(std::span<const BuilderList> lists);
// Spec "date_columns" is an array of more than one item of any kind.
const BuilderList* find_list_with_two_dates(std::span<const BuilderList> lists);
// On the page and belonging to no other list.
const BuilderList* find_unlinked_list_on_page(std::span<const BuilderList> lists, std::string_view page,
                                              std::span<const BelongsToLink> links);
const BuilderList* find_list_of_grid_part(std::span<const BuilderList> lists, std::string_view part_id);
bool any_list_belongs_to(std::span<const BelongsToLink> links, std::string_view key);
bool any_list_with_key(std::span<const ChangeListRecord> records, std::string_view key);
std::vector<std::string> list_date_columns(const BuilderList& list);
// The texts of the first list's spec array under `key`.
std::vector<std::string> list_spec_strings(std::span<const BuilderList> lists, std::string_view key);
// The list's amount column: a money, then a number column with a money word,
// then any money, then any number column; worked-out keys never.
std::optional<std::string> number_like_columns(const BuilderList& list);

}  // namespace quorvel::builder
