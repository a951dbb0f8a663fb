/*
 * Removes entries from lists in place, each function handing the shared removal helper a test that
 * picks the entries to drop. The theme and option filters copy the value they match on before the
 * pass, because entries may be overwritten while the list closes up. Functions given a list of
 * names or keys return at once when it is empty, and otherwise build one set to use for the whole
 * pass.
 */
#include "quorvel/builder/collections/record_filters.hpp"

#include <algorithm>

#include "collections/in_place.hpp"
#include "collections/text_set.hpp"

namespace quorvel::builder {

void remove_themes_with_id(std::vector<core::AppTheme>& themes, const core::AppTheme& theme) {
  const std::string id = theme.id;  // the given theme may be one of the list's own
  detail::remove_in_order(themes, [&](const core::AppTheme& t) { return t.id == id; });
}

void remove_options_with_prop(std::vector<library::PartOption>& options, const library::PartOption& option) {
  const std::string prop = option.prop;
  detail::remove_in_order(options, [&](const library::PartOption& o) { return o.prop == prop; });
}

void remove_undrawn_kinds(std::vector<library::Piece>& pieces) {
  const detail::TextSet undrawn(kUndrawnKinds);
  detail::remove_in_order(pieces, [&](const library::Piece& p) { return undrawn.contains(p.kind); });
}

void remove_given_figures_in_list(std::vector<GivenFigure>& figures, std::span<const std::string> names) {
  if (names.empty()) return;
  const detail::TextSet listed(names);
  detail::remove_in_order(figures, [&](const GivenFigure& f) { return listed.contains(f.key); });
}

void remove_keyed_texts_of_lists(std::vector<KeyedTexts>& records, std::span<const std::string> keys) {
  if (keys.empty()) return;
  const detail::TextSet listed(keys);
  detail::remove_in_order(records, [&](const KeyedTexts& r) { return listed.contains(r.first); });
}

void remove_keyed_values_of_lists(std::vector<KeyedValues>& records, std::span<const std::string> keys) {
  if (keys.empty()) return;
  const detail::TextSet listed(keys);
  detail::remove_in_order(records, [&](const KeyedValues& r) { return listed.contains(r.first); });
}

// The key is a view read throughout the pass, so it must not point into the records being edited.
void remove_keyed_values_of_list(std::vector<KeyedValues>& records, std::string_view key) {
  detail::remove_in_order(records, [&](const KeyedValues& r) { return r.first == key; });
}

void remove_named_numbers(std::vector<std::pair<std::string, double>>& pairs, std::string_view name) {
  // Only the name is compared: the pairs ("x", 1) and ("x", 2) both match "x".
  detail::remove_in_order(pairs, [&](const auto& p) { return p.first == name; });
}

}  // namespace quorvel::builder
