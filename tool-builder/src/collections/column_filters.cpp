/*
 * Narrows lists of column names to those that pass a test. Most functions wrap a test on one name
 * in a lambda and give it to the keep helper, which copies the passing names in order. Two
 * functions append to a vector owned by the caller instead, and next_column_not_listed_or_first
 * hands out one name per call through a cursor. column_matches_any_name holds its own matching
 * rules and serves as the test for filter_by_column_matches_any_name.
 */
#include "quorvel/builder/collections/column_filters.hpp"

#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "collections/text_set.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

// Copies the strings, so the result stays valid after names is gone. The lambdas passed in capture
// by reference, which is fine because they are used only during this call.
template <class Passes>
std::vector<std::string> keep(Names names, Passes passes) {
  std::vector<std::string> out;
  for (const std::string& name : names)
    if (passes(name)) out.push_back(name);
  return out;
}

}  // namespace

std::vector<std::string> filter_by_column_stem_in_words(Names names, std::size_t skip_count, std::string_view skip,
                                                        std::string_view other_skip, Names words) {
  // Guards subspan, whose offset must not exceed the size. The skipped names at the front never
  // reach the test.
  if (skip_count >= names.size()) return {};
  return keep(names.subspan(skip_count),
              [&](const std::string& n) { return column_stem_in_words(n, skip, other_skip, words); });
}

std::vector<std::string> filter_columns_newly_named(Names names, std::string_view prepared, Names taken) {
  return keep(names, [&](const std::string& n) { return column_newly_named_in_request(n, taken, prepared); });
}

std::vector<std::string> filter_columns_unused_by_actions(Names names, std::span<const core::WidgetNode> parts) {
  return keep(names, [&](const std::string& n) { return column_unused_by_actions(n, parts); });
}

std::vector<std::string> filter_by_column_matches_any_name(Names names, std::string_view skip, const BuilderList& list,
                                                           Names wanted) {
  return keep(names, [&](const std::string& n) { return column_matches_any_name(n, skip, list, wanted); });
}

std::vector<std::string> filter_by_column_words_in_request(Names names, std::string_view prepared) {
  return keep(names, [&](const std::string& n) { return column_words_in_request(n, prepared); });
}

std::vector<std::string> filter_date_columns_of_part(Names names, const core::WidgetNode& part, Names skip) {
  return keep(names, [&](const std::string& n) { return is_date_column_of_part(n, part, skip); });
}

// Four of the five arguments here are further name lists of one type, passed on in the order
// number, tick, photo, date. A swap would still compile, so check the order when changing a call.
std::vector<std::string> filter_date_columns_for_rules(Names names, Names number_columns, Names tick_columns,
                                                       Names photo_columns, Names date_columns) {
  return keep(names, [&](const std::string& n) {
    return is_date_column_for_rules(n, number_columns, tick_columns, photo_columns, date_columns);
  });
}

std::vector<std::string> filter_date_columns_for_filter(Names names, const core::WidgetNode& part, Names skip) {
  return keep(names, [&](const std::string& n) { return is_date_column_for_filter(n, part, skip); });
}

// Adds to out and leaves what is already there. names must not refer to out itself, since
// push_back may move its storage during the loop.
void filter_by_name_has_word_today(std::vector<std::string>& out, Names names) {
  for (const std::string& name : names)
    if (name_has_word_today(name)) out.push_back(name);
}

std::vector<std::string> texts_not_listed(Names names, Names listed) {
  std::vector<std::string> out;
  append_texts_not_listed(out, names, listed);
  return out;
}

// Existing entries of out are kept and not compared, so a text can end up there twice. As above,
// names must not be a view of out.
void append_texts_not_listed(std::vector<std::string>& out, Names names, Names listed) {
  const detail::TextSet set(listed);
  for (const std::string& name : names)
    if (!set.contains(name)) out.push_back(name);
}

std::optional<std::string> next_column_not_listed_or_first(Names names, Names listed, const BuilderList& list,
                                                           Cursor& cursor) {
  while (cursor < names.size()) {
    // The cursor moves on before any test, so a rejected name is not looked at again and the next
    // call resumes just after the name returned.
    const std::string& name = names[cursor++];
    // The list's first column is passed over even when listed doesn't hold it. A list without
    // columns has no such name to compare.
    if (!list.columns.empty() && name == list.columns.front()) continue;
    bool in_listed = false;
    for (const std::string& l : listed)
      if (l == name) {
        in_listed = true;
        break;
      }
    if (!in_listed) return name;
  }
  // Reached with the cursor at or past the end, so further calls with the same cursor also give
  // nothing.
  return std::nullopt;
}

std::vector<std::string> columns_not_listed_or_first(Names names, Names listed, const BuilderList& list) {
  std::vector<std::string> out;
  Cursor cursor = 0;
  while (auto name = next_column_not_listed_or_first(names, listed, list, cursor)) out.push_back(std::move(*name));
  return out;
}

std::vector<std::string> column_names_other_than(std::span<const ColumnSpec> columns, std::string_view name) {
  std::vector<std::string> out;
  for (const ColumnSpec& column : columns)
    if (column.name != name) out.push_back(column.name);
  return out;
}

// The two exclusions come first and win over any match: the name equal to skip and the list's
// first column are refused even if wanted names them outright.
bool column_matches_any_name(std::string_view name, std::string_view skip, const BuilderList& list,
                             std::span<const std::string> wanted) {
  if (name == skip) return false;
  if (!list.columns.empty() && name == list.columns.front()) return false;
  // Worked out once before the loop, as it doesn't depend on the wanted name.
  const std::vector<std::string_view> own_words = name_words_without_articles(name, U'_');
  for (const std::string& w : wanted) {
    if (w == name) return true;
    // Containment counts in both directions, but only for names of at least four bytes, so that
    // very short names don't match by chance. "rate" matches "hourly_rate", while "tax" does not
    // match "tax_rate" this way.
    if (name.size() >= 4 && (kit::contains(w, name) || kit::contains(name, w))) return true;
    // Last, the two names match if the same words remain in the same order once articles are
    // removed. The empty check stops a name with no words left from matching another such name.
    if (!own_words.empty() && name_words_without_articles(w, U'_') == own_words) return true;
  }
  return false;
}

}  // namespace quorvel::builder
