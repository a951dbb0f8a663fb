#pragma once
// The part choice's answer: which library part goes into one place of a
// page, its title, and for a figure what it shows and of which column.

#include <string>

namespace quorvel::builder {

struct PartChoice {
  std::string chosen;  // the chosen library entry, as traced
  std::string kind;    // the part kind placed; equal to chosen
  std::string title;
  std::string shows = "none";  // what a big number shows; "none" for other kinds
  std::string of;              // the column it works on; empty for rows or none

  bool operator==(const PartChoice&) const = default;
};

}  // namespace quorvel::builder
