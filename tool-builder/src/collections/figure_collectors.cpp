/*
 * Collects keys, names, units and notes from the given and result figures of a workings sheet.
 * Whenever both kinds are gathered, given figures come before results. Filters with a simple
 * condition are written out here, while others ask a test or a next_ function elsewhere for each
 * figure or key. Nearly everything is returned as copies; figure_key_unit_views is the exception
 * and depends on the sheet staying alive.
 */
#include "quorvel/builder/collections/figure_collectors.hpp"

#include "quorvel/builder/collections/figures.hpp"
#include "quorvel/builder/words/sheet_lookups.hpp"
#include "quorvel/core/unicode.hpp"
#include "collections/text_set.hpp"

namespace quorvel::builder {

namespace {

// Puts name in place of the first "{}", and the 2 skips the marker itself. With "{} stays" and
// "Total", at is 0, the front part is empty and the rest is " stays", giving "Total stays". The
// note has to contain the marker.
std::string with_name(std::string_view note, std::string_view name) {
  std::string out;
  const std::size_t at = note.find("{}");
  out.append(note.substr(0, at)).append(name).append(note.substr(at + 2));
  return out;
}

}  // namespace

std::vector<std::string> workings_given_keys(std::span<const GivenFigure> given) {
  std::vector<std::string> out;
  out.reserve(given.size());
  for (const GivenFigure& f : given) out.push_back(f.key);
  return out;
}

std::vector<std::string> workings_result_keys(std::span<const ResultFigure> results) {
  std::vector<std::string> out;
  out.reserve(results.size());
  for (const ResultFigure& f : results) out.push_back(f.key);
  return out;
}

std::vector<std::string> result_figure_names(std::span<const ResultFigure> results) {
  // Passing the full size as the limit makes the limited version below cover all results.
  return result_figure_names(results, results.size());
}

std::vector<std::string> result_figure_names(std::span<const ResultFigure> results, std::size_t count) {
  std::vector<std::string> out;
  // count limits how many figures are looked at from the front, and a count above the size simply
  // gives them all.
  for (std::size_t i = 0; i < results.size() && i < count; ++i) out.push_back(results[i].name);
  return out;
}

std::vector<std::string> given_figure_names(std::span<const GivenFigure> given, std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < given.size() && i < count; ++i) out.push_back(given[i].name);
  return out;
}

// Here count limits the names collected, not the figures looked at, unlike given_figure_names.
// With count 1 and a first figure that has a value, the search goes on to the second. Names come
// out in lower case.
std::vector<std::string> names_of_unvalued_figures(std::span<const GivenFigure> given, std::size_t count) {
  std::vector<std::string> out;
  for (const GivenFigure& f : given) {
    // Checked before adding, so a count of 0 gives an empty result.
    if (out.size() >= count) break;
    if (!f.value) out.push_back(core::unicode::to_lower(f.name));
  }
  return out;
}

// Given keys first, then result keys. A key present in both groups appears twice.
std::vector<std::string> workings_all_keys(const WorkingsSheet& sheet) {
  std::vector<std::string> out = workings_given_keys(sheet.given);
  for (const ResultFigure& f : sheet.results) out.push_back(f.key);
  return out;
}

std::vector<std::string> result_keys_without_warning(std::span<const ResultFigure> results) {
  std::vector<std::string> out;
  for (const ResultFigure& f : results)
    if (!f.warn) out.push_back(f.key);
  return out;
}

std::vector<std::string> collect_result_keys_listed(std::span<const ResultFigure> results, Texts listed) {
  // first_result_key_listed, one figure at a time.
  std::vector<std::string> out;
  // first_result_key_listed gives at most one key per call, so each figure is passed as a span of
  // length one. Handing over the whole span would yield a single key however many are listed.
  for (std::size_t i = 0; i < results.size(); ++i)
    if (auto key = first_result_key_listed(results.subspan(i, 1), listed)) out.push_back(std::move(*key));
  return out;
}

// Only the sheet's results are searched. The limit count goes to next_name_not_listed on each
// call, together with the position that it moves on.
std::vector<std::string> collect_names_not_listed(const WorkingsSheet& sheet, std::size_t count, Texts listed) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (auto key = next_name_not_listed(sheet.results, pos, count, listed)) out.push_back(std::move(*key));
  return out;
}

// The test needs the state before the change (keys_before, unwarned_before) and the results after
// it, so the arguments must not all be taken from one side.
std::vector<std::string> filter_figures_change_allowed(Texts keys, Texts keys_before, const core::json::Value& answer,
                                                       Texts unwarned_before,
                                                       std::span<const ResultFigure> results_after) {
  std::vector<std::string> out;
  for (const std::string& key : keys)
    if (figure_change_allowed(key, keys_before, answer, unwarned_before, results_after)) out.push_back(key);
  return out;
}

std::vector<std::string> filter_figures_not_given(Texts keys, const core::WidgetNode& workings_part) {
  std::vector<std::string> out;
  for (const std::string& key : keys)
    if (workings_lacks_given_named(key, workings_part)) out.push_back(key);
  return out;
}

// With on false the result is empty, not the unfiltered texts, and the set is never built.
std::vector<std::string> texts_not_listed_when(Texts texts, Texts listed, bool on) {
  std::vector<std::string> out;
  if (!on) return out;
  const detail::TextSet set(listed);
  for (const std::string& text : texts)
    if (!set.contains(text)) out.push_back(text);
  return out;
}

std::vector<std::string> texts_other_than(Texts texts, std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& t : texts)
    if (t != text) out.push_back(t);
  return out;
}

// Leaves text out of both sources and puts the given figures' keys ahead of more. Repeats between
// the two are kept.
std::vector<std::string> figure_keys_other_than(std::span<const GivenFigure> given, Texts more, std::string_view text) {
  std::vector<std::string> out;
  for (const GivenFigure& f : given)
    if (f.key != text) out.push_back(f.key);
  for (const std::string& t : more)
    if (t != text) out.push_back(t);
  return out;
}

// Pairs each key with its sum text. Figures with an empty sum are included, so the result matches
// results index for index.
std::vector<std::pair<std::string, std::string>> result_keys_and_sums(std::span<const ResultFigure> results) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(results.size());
  for (const ResultFigure& f : results) out.emplace_back(f.key, f.sum);
  return out;
}

// The views point into the strings of sheet, so the sheet must outlive the result and its figures
// must not change meanwhile. A temporary sheet would leave the views dangling.
std::vector<std::pair<std::string_view, std::string_view>> figure_key_unit_views(const WorkingsSheet& sheet) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  out.reserve(sheet.given.size() + sheet.results.size());
  for (const GivenFigure& f : sheet.given) out.emplace_back(f.key, f.unit);
  for (const ResultFigure& f : sheet.results) out.emplace_back(f.key, f.unit);
  return out;
}

// The sheet is passed on with each call so that next_figure_unit_text can look at its figures; the
// cursor keeps the place in keys.
std::vector<std::string> figure_unit_labels(Texts keys, const WorkingsSheet& sheet) {
  std::vector<std::string> out;
  Cursor cursor = 0;
  while (auto label = next_figure_unit_text(keys, sheet, cursor)) out.push_back(std::move(*label));
  return out;
}

// Names are checked against both the existing workings part and the changed given figures, which
// is why the two go into every call alongside the cursor.
std::vector<std::string> collect_new_given_names_quoted(Texts keys, const core::WidgetNode& workings_part,
                                                        std::span<const GivenFigure> changed_given) {
  std::vector<std::string> out;
  Cursor cursor = 0;
  while (auto name = next_new_given_figure_name(keys, workings_part, changed_given, cursor))
    out.push_back(std::move(*name));
  return out;
}

std::vector<std::string> collect_given_figure_lines(std::span<const GivenFigure> given) {
  return given_figure_lines(given);
}

std::vector<std::string> collect_result_figure_lines(std::span<const ResultFigure> results) {
  return result_figure_lines(results);
}

std::vector<KeyedSample> collect_sample_value_pairs(std::span<const std::vector<double>> samples,
                                                    std::span<const GivenFigure> given) {
  return pair_sample_values_with_keys(samples, given);
}

// Follows the order of keys. A key that matches no result adds no note, while a key listed twice
// is handled twice. The note shows the figure's name, not its key.
std::vector<std::string> workings_not_changed_notes(Texts keys, std::span<const ResultFigure> results) {
  std::vector<std::string> notes;
  for (const std::string& key : keys) {
    for (const ResultFigure& f : results) {
      if (f.key != key) continue;
      // An empty sum picks kSumMissingNote, any other sum kSumKeptNote.
      notes.push_back(with_name(f.sum.empty() ? kSumMissingNote : kSumKeptNote, f.name));
      // Stops at the first result with this key, so one key never gives two notes.
      break;
    }
  }
  return notes;
}

// Takes the notes by value because notes_without_covered_asks edits the vector in place. A caller
// that passes its own vector without moving it keeps the full list.
std::vector<std::string> retain_notes_not_covered(std::vector<std::string> notes, const CoveredAsks& facts) {
  notes_without_covered_asks(notes, facts);
  return notes;
}

// Draws the texts one at a time until next_worked_out_step_text has no more, with the cursor
// holding the place in steps.
std::vector<std::string> step_texts(const core::json::Value& steps) {
  std::vector<std::string> out;
  Cursor cursor = 0;
  while (auto text = next_worked_out_step_text(steps, cursor)) out.push_back(std::move(*text));
  return out;
}

}  // namespace quorvel::builder
