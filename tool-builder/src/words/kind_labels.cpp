/*
 * Writes column names with their kind in brackets, as in "price (number)". Four functions hand
 * labels() a ranked set of kind lists and a fallback for names found in none of them; they differ
 * in the ranking, the kinds and the fallback. The last function takes the kind from the "holds"
 * member of JSON columns instead. Results keep the order of the input, one text per column.
 */
#include "quorvel/builder/words/kind_labels.hpp"
#include "quorvel/builder/words/json_members.hpp"

#include <string_view>
#include <utility>

#include "word_kit.hpp"

namespace quorvel::builder {

namespace {

using KindList = std::pair<std::string_view, Names>;

// The kinds are tried in the order given, and the first list that holds the name decides. With the
// date list first, a name in both the date and number lists is labelled "date"; with the number
// list first it is "number". Reordering an initializer list therefore changes the output.
template <class Otherwise>
std::vector<std::string> labels(Names names, std::initializer_list<KindList> kinds, Otherwise otherwise) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    std::string_view kind;
    for (const auto& [word, list] : kinds)
      if (kit::listed(list, name)) {
        kind = word;
        break;
      }
    if (kind.empty()) kind = otherwise(name);
    // An empty kind from the fallback means unknown, and the name goes out bare.
    out.push_back(kind.empty() ? name : name + " (" + std::string(kind) + ")");
  }
  return out;
}

bool looks_like_date(std::string_view name) {
  if (kit::contains(name, "date") || kit::contains(name, "due") || kit::contains(name, "expir")) return true;
  // The endings catch names without a date word: "starts_on" and "pay_by" count as dates.
  if (name.size() >= 3 && (name.ends_with("_on") || name.ends_with("_by"))) return true;
  return name == "day" || name == "when";
}

}  // namespace

std::vector<std::string> column_labels_with_kinds(Names names, Names date_columns, Names tick_columns,
                                                  Names number_columns) {
  return labels(names, {{"date", date_columns}, {"tick", tick_columns}, {"number", number_columns}},
                [](std::string_view) { return std::string_view(); });
}

std::vector<std::string> column_kinds_for_change(Names names, Names number_columns, Names tick_columns,
                                                 Names date_columns) {
  return labels(names, {{"number", number_columns}, {"tick", tick_columns}, {"date", date_columns}},
                [](std::string_view n) { return std::string_view(kit::contains(n, "date") ? "date" : "text"); });
}

std::vector<std::string> column_kinds_for_rules(Names names, Names number_columns, Names tick_columns,
                                                Names photo_columns, Names date_columns) {
  return labels(names,
                {{"number", number_columns}, {"tick", tick_columns}, {"photo", photo_columns}, {"date", date_columns}},
                [](std::string_view n) { return std::string_view(looks_like_date(n) ? "date" : "text"); });
}

std::vector<std::string> column_kinds_for_filter(Names names, Names number_columns, Names tick_columns,
                                                 Names date_columns) {
  return labels(names, {{"number", number_columns}, {"tick", tick_columns}, {"date", date_columns}},
                [](std::string_view) { return std::string_view("text"); });
}

std::vector<std::string> column_lines_with_holds(const core::json::Value& columns) {
  std::vector<std::string> out;
  if (!columns.is_array()) return out;
  for (const core::json::Value& column : columns) {
    const core::json::Value& holds = json_member(column, "holds");
    // A "holds" that is not a string is written as "text", the default fix_column_holds also uses.
    out.push_back(std::string(kit::text_of(column, "name")) + " (" +
                  (holds.is_string() ? holds.get<std::string>() : std::string("text")) + ")");
  }
  return out;
}

}  // namespace quorvel::builder
