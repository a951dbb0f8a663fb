#pragma once
// The part choice's answer: the chosen entry and where it goes.

#include <string>

namespace quorvel::builder {

struct PartChoice {
  std::string chosen;  // the chosen library entry
  std::string kind;    // the part kind placed
  std::string title;
  std::string shows = "none";  // what a big number shows; "none" for other kinds
  std::string of;              // the column it works on

  bool operator==(const PartChoice&) const = default;
};

}  // namespace quorvel::builder
