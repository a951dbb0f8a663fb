#pragma once
// Small helpers the formula stages share (private to them): the keys of a
// sheet's results, beside the builder's kit (keys joined for a prompt,
// whether a key is listed, a member's text).

#include <span>
#include <string>
#include <vector>

#include "quorvel/builder/words/workings_sheet.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder::formula_kit {

using kit::joined;
using kit::listed;

// The results' keys, in order.
inline std::vector<std::string> result_keys(std::span<const ResultFigure> results) {
  std::vector<std::string> keys;
  keys.reserve(results.size());
  for (const ResultFigure& result : results) keys.push_back(result.key);
  return keys;
}

}  // namespace quorvel::builder::formula_kit
