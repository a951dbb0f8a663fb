/*
 * Fills the gaps left when a name, column or list was not chosen: a choice that is present comes
 * back as it is, and only a missing one leads to a default or a search. Functions that take
 * `added` also append a column spec for the name they make up, so the caller must create those
 * columns for the name to be valid. Searches take the first match in the order given, except the
 * one for number lists, which starts at the end. Returned views and pointers refer to the caller's
 * names and lists, which must outlive them.
 */
#include "quorvel/builder/words/wiring_fallbacks.hpp"

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/list_finders.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

std::string added_column(std::vector<ColumnSpec>& added, std::string name, std::string holds) {
  // The name is copied into the spec, not moved, since it is still needed as the result.
  added.push_back(ColumnSpec{name, std::move(holds)});
  return name;
}

}  // namespace

// Only a missing name gives the default; an empty one that is present stays empty.
std::string width_or_default(std::optional<std::string_view> name) {
  return std::string(name.value_or("width"));
}
std::string depth_or_default(std::optional<std::string_view> name) {
  return std::string(name.value_or("depth"));
}
std::string notes_title_or_default(std::optional<std::string_view> title) {
  return std::string(title.value_or("Notes"));
}

// `added` grows only when no column was given, so a caller can tell from it whether the table
// needs a new column.
std::string date_column_or_add(std::optional<std::string_view> column, std::vector<ColumnSpec>& added) {
  if (column) return std::string(*column);
  return added_column(added, "date", "date");
}

std::string start_column_or_add(std::optional<std::string_view> column, std::vector<ColumnSpec>& added) {
  if (column) return std::string(*column);
  return added_column(added, "start", "text");
}

// No result means a duration column already settles the end, and nothing is added. A given end
// wins over a duration; with neither, a text column "end" is added.
std::optional<std::string> end_column_or_add(std::optional<std::string_view> end,
                                             std::optional<std::string_view> duration, std::vector<ColumnSpec>& added) {
  if (end) return std::string(*end);
  if (duration) return std::nullopt;
  return added_column(added, "end", "text");
}

// Without a column, the name comes from the first entry of `others`, less its trailing s run
// ("rooms" gives "room"), else from a resource word found in the text, else it is "unit".
std::string resource_column_or_add(std::optional<std::string_view> column, std::span<const ListFirstColumn> others,
                                   std::span<const std::string_view> resource_words, std::string_view prepared,
                                   std::vector<ColumnSpec>& added) {
  if (column) return std::string(*column);
  std::string name;
  if (!others.empty()) {
    name = kit::cut_s(others.front().second);
  } else {
    // The order of `resource_words` decides, not the place in the text. Blanks around both forms
    // make "van" match " van " and " vans " but not "advance", so `prepared` needs a blank at each
    // end too.
    for (std::string_view word : resource_words) {
      const std::string single = kit::padded(word);
      const std::string plural = " " + std::string(word) + "s ";
      if (kit::contains(prepared, single) || kit::contains(prepared, plural)) {
        name = word;
        break;
      }
    }
    if (name.empty()) name = "unit";
  }
  return added_column(added, std::move(name), "text");
}

// Compares whole "_"-pieces, so "due_date" matches and "update" does not.
std::optional<std::string> date_named_column(std::optional<std::string_view> column,
                                             std::span<const std::string> names) {
  if (column) return std::string(*column);
  static constexpr std::array<std::string_view, 3> kDatePieces{"date", "when", "day"};
  for (const std::string& name : names)
    if (kit::piece_equals_any(name, kDatePieces)) return name;
  return std::nullopt;
}

// `taken` and `other` limit the search only: a given column is returned even if it is among them.
// A null `taken` bars nothing.
std::optional<std::string_view> first_free_column(std::optional<std::string_view> column,
                                                  std::span<const std::string> names,
                                                  const std::vector<std::string>* taken,
                                                  std::optional<std::string_view> other) {
  if (column) return column;
  for (const std::string& name : names) {
    if (taken && kit::listed(*taken, name)) continue;
    if (other && name == *other) continue;
    return name;
  }
  return std::nullopt;
}

std::optional<std::string_view> first_column_besides(std::optional<std::string_view> column,
                                                     std::span<const std::string> names, std::string_view avoid,
                                                     std::span<const std::string> avoid_list) {
  if (column) return column;
  for (const std::string& name : names)
    if (name != avoid && !kit::listed(avoid_list, name)) return name;
  return std::nullopt;
}

// A name with both a planned and a spent fragment is passed over, so a column of time already used
// is not picked as the plan.
std::optional<std::string_view> planned_time_column_or_find(std::optional<std::string_view> column,
                                                            std::span<const std::string> names) {
  if (column) return column;
  for (const std::string& name : names)
    if (kit::contains_any(name, kPlannedTimeFragments) && !kit::contains_any(name, kSpentTimeFragments)) return name;
  return std::nullopt;
}

std::optional<std::string_view> done_column_or_find(std::optional<std::string_view> column,
                                                    std::span<const std::string> names) {
  if (column) return column;
  for (const std::string& name : names)
    if (kit::contains_any(name, kDoneFragments)) return name;
  return std::nullopt;
}

// Needs at least one string among the date columns; an array such as [3] does not count.
const BuilderList* first_list_date_column(const BuilderList* list, std::span<const BuilderList> lists) {
  if (list) return list;
  for (const BuilderList& candidate : lists)
    if (!kit::texts_of(candidate.spec, "date_columns").empty()) return &candidate;
  return nullptr;
}

// Looser than `first_list_date_column`: any array that is not empty will do, whatever its items
// are.
const BuilderList* first_list_with_dates(const BuilderList* list, std::span<const BuilderList> lists) {
  if (list) return list;
  for (const BuilderList& candidate : lists) {
    const json::Value& dates = json_member(candidate.spec, "date_columns");
    if (dates.is_array() && !dates.empty()) return &candidate;
  }
  return nullptr;
}

// Walks backwards, so among several lists with number-like columns the latest one wins.
const BuilderList* last_list_with_numbers(const BuilderList* list, std::span<const BuilderList> lists) {
  if (list) return list;
  for (auto it = lists.rbegin(); it != lists.rend(); ++it)
    if (number_like_columns(*it)) return &*it;
  return nullptr;
}

// Three answers: 2 without a list, 1 when a number column's name holds a duration fragment, 0 when
// none does. As 2 is also non-zero, compare the value instead of testing it as a truth.
std::uint8_t has_duration_number_column(const BuilderList* list) {
  if (!list) return 2;
  for (std::string_view name : kit::texts_of(list->spec, "number_columns"))
    if (kit::contains_any(name, kDurationNumberFragments)) return 1;
  return 0;
}

// The given list is moved out of the parameter; the fallback is copied and stays untouched.
BuilderList list_or_clone(std::optional<BuilderList> list, const BuilderList& fallback) {
  if (list) return std::move(*list);
  return fallback;
}

std::optional<BuilderList> list_cloned(const BuilderList* list) {
  if (!list) return std::nullopt;
  return *list;
}

// Takes just the three identifying fields, which spares a copy of the whole list and its spec.
std::optional<ListNames> list_names_cloned(const BuilderList* list) {
  if (!list) return std::nullopt;
  return ListNames{list->part_id, list->key, list->page};
}

}  // namespace quorvel::builder
