#pragma once
// The colours a timer turns, as the timer words read them and the orderings
// sort them.

#include <string>

namespace quorvel::builder {

// One colour a timer turns at a time: "Red", "Amber" or "Green", the
// seconds at which it starts, and its tone ("bad", "warn" or "good").
struct ColourStage {
  std::string word;
  double at_seconds = 0;
  std::string tone;

  bool operator==(const ColourStage&) const = default;
};

}  // namespace quorvel::builder
