#pragma once
// The working-out sheet of an "action.workings" part as the builder holds it:
// the figures the person types in and the figures worked out from them.

#include <optional>
#include <string>
#include <vector>

namespace quorvel::builder {

struct GivenFigure {
  std::string key;   // what formulas, warnings and kept rows refer to
  std::string name;  // the label shown to the person
  std::string unit;  // empty for a plain count
  std::optional<double> value;

  bool operator==(const GivenFigure&) const = default;
};

struct FigureWarning {
  std::string when;   // "over" or "under"
  std::string limit;  // the key of a given figure (a text, never a number)

  bool operator==(const FigureWarning&) const = default;
};

struct ResultFigure {
  std::string key;
  std::string name;
  std::string unit;
  std::string sum;  // the formula, "=" first; empty until one is settled
  std::optional<FigureWarning> warn;

  bool operator==(const ResultFigure&) const = default;
};

struct WorkingsSheet {
  std::string title;
  std::vector<GivenFigure> given;
  std::vector<ResultFigure> results;
  bool kept = false;
};

}  // namespace quorvel::builder
