#pragma once
// The formula writer of a working-out sheet: for each worked-out figure that
// needs a formula, the model is asked up to four times (the figures listed in
// different orders) and a formula is kept only when two answers give the same
// numbers on nine sets of sample values, it uses no number the words do not
// account for, and it does not repeat a figure or another answer under a new
// name. What cannot be settled is left for the person, with a note.

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/formulas/formula.hpp"
#include "quorvel/builder/words/workings_sheet.hpp"

namespace quorvel::builder {

class ModelAccess;

// One set of sample values: figure key to number. A key set again takes the
// new number (the set is a map, whatever order keys arrive in).
class SampleSet {
 public:
  void set(std::string_view key, double value);
  std::optional<double> get(std::string_view key) const;
  std::size_t size() const { return values_.size(); }
  // The set's figures, each key once.
  const std::vector<std::pair<std::string, double>>& figures() const { return values_; }

 private:
  std::vector<std::pair<std::string, double>> values_;
};

// The system prompt of every "sheet_formula" and "sheet_formula_change" ask.
std::string_view sheet_formula_prompt();

// True when the two formulas, outer roundings taken off, give values within
// one part in a million of each other in at least three sets and no set gives
// a value for only one of them.
bool formulas_agree(const FormulaExpr& first, const FormulaExpr& second, std::span<const SampleSet> sets);

// Writes the formula of each worked-out figure whose key is in `keys` (in
// sheet order) into its `sum`. For a new sheet `request` is what the person
// wrote and `tool_text` is none; for a change `tool_text` is what the tool is
// for and `request` the change asked, and `new_keys` the typed-in figures the
// change added. `stop` is read before each figure: once set, the rest are
// left unwritten. Answers the notes for the figures left without a formula.
boost::asio::awaitable<std::vector<std::string>> write_sheet_formula(
    ModelAccess& engine, std::string_view request, std::optional<std::string_view> tool_text,
    std::span<const GivenFigure> given, std::vector<ResultFigure>& results, std::span<const std::string> keys,
    std::span<const std::string> new_keys, const std::atomic<bool>& stop);

}  // namespace quorvel::builder
