/*
 * Filters lists of texts, records and notes against other lists. The functions that erase do so in
 * place and keep the order of what is left, with set_of giving them quick lookups. The functions
 * named next_ search instead: the caller owns a position that moves past the entries looked at, so
 * repeated calls walk through the matches one by one until nothing is returned.
 */
#include "quorvel/builder/words/list_differences.hpp"

#include <unordered_set>
#include "quorvel/builder/words/part_tests.hpp"

#include "word_kit.hpp"

namespace quorvel::builder {

namespace {

// The texts as a set of views, so that a filter over n texts against a list
// of m takes n + m steps rather than n × m.
template <class List>
std::unordered_set<std::string_view> set_of(const List& list) {
  // The set borrows the characters of the list, so the list must outlive it. In the filters below
  // it must also not be the very vector being filtered, because erase_if moves strings about while
  // the views still point at them.
  std::unordered_set<std::string_view> set;
  set.reserve(list.size());
  for (const auto& text : list) set.insert(std::string_view(text));
  return set;
}

}  // namespace

void texts_not_listed_nor_given(std::vector<std::string>& texts, std::span<const std::string> list,
                                std::string_view text) {
  const auto listed = set_of(list);
  std::erase_if(texts, [&](const std::string& t) { return t == text || listed.contains(t); });
}

std::optional<std::string_view> next_column_in_neither(std::span<const std::string> texts, std::size_t& pos,
                                                       std::span<const std::string> first,
                                                       std::span<const std::string> second) {
  while (pos < texts.size()) {
    // The position moves on before the test, so a later call resumes after the text returned here.
    // The returned view points into `texts` and lasts as long as that string does.
    const std::string& text = texts[pos++];
    if (!kit::listed(first, text) && !kit::listed(second, text)) return text;
  }
  return std::nullopt;
}

void texts_in_neither_lists_b(std::vector<std::string>& texts, std::span<const std::string_view> first,
                              std::span<const std::string> second) {
  const auto first_set = set_of(first);
  const auto second_set = set_of(second);
  std::erase_if(texts, [&](const std::string& t) { return first_set.contains(t) || second_set.contains(t); });
}

void result_keys_not_listed(std::vector<std::string>& texts, std::span<const std::string> list,
                            std::span<const ResultFigure> results) {
  const auto listed = set_of(list);
  std::unordered_set<std::string_view> keys;
  for (const ResultFigure& r : results) keys.insert(r.key);
  // A text survives if it is the key of a result and is not in the list; with no results, the
  // whole vector is emptied.
  std::erase_if(texts, [&](const std::string& t) { return listed.contains(t) || !keys.contains(t); });
}

void records_with_first_text_not_listed(std::vector<TextTriple>& records, std::span<const std::string> list) {
  const auto listed = set_of(list);
  std::erase_if(records, [&](const TextTriple& r) { return listed.contains(r[0]); });
}

std::optional<std::string> next_new_text(std::span<const std::optional<std::string>> texts, std::size_t& pos,
                                         std::span<const std::string> list) {
  while (pos < texts.size()) {
    const std::optional<std::string>& text = texts[pos++];
    // Entries without a value are passed over as if they were listed.
    if (text && !kit::listed(list, *text)) return *text;
  }
  return std::nullopt;
}

std::optional<std::string> next_name_not_listed(std::span<const ResultFigure> results, std::size_t& pos, std::size_t n,
                                                std::span<const std::string> list) {
  // The cap lets a caller ask for the first 5 of 3 results without reading past the end.
  const std::size_t end = std::min(n, results.size());
  while (pos < end) {
    const ResultFigure& result = results[pos++];
    if (!kit::listed(list, result.key)) return result.key;
  }
  return std::nullopt;
}

void triples_with_given_text(std::span<const std::pair<std::string, std::string>> pairs, std::string_view text,
                             std::vector<TextTriple>& out) {
  for (const auto& [a, b] : pairs) out.push_back(TextTriple{std::string(text), a, b});
}

void notes_without_covered_asks(std::vector<std::string>& notes, const CoveredAsks& facts) {
  std::erase_if(notes, [&](const std::string& note) {
    if (facts.has_workings && note.starts_with(kWorkOutAskOpening)) return true;
    if ((facts.warns_on_result || facts.warns_on_time) && note.starts_with(kRemindAskOpening)) return true;
    // A changed tool drops the work-out, look-up and writing asks but not the reminder ask, which
    // goes only when a warning on a result or a time is present.
    return facts.changed_tool && (note.starts_with(kWorkOutAskOpening) || note.starts_with(kLookUpAskOpening) ||
                                  note.starts_with(kWritingAskOpening));
  });
}

std::optional<core::json::Value> first_add_one_action(std::span<const core::json::Value> actions) {
  for (const core::json::Value& action : actions)
    if (action_adds_one(action)) return action;
  return std::nullopt;
}

}  // namespace quorvel::builder
