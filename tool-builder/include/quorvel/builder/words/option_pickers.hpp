#pragma once
// Pickers over a part's library settings and over library parts: which
// settings can apply to a part, the best few for the request's words, the
// settings a part does not hold yet, proposals that would duplicate a part
// the tool has, and the parts offered to the model's part choice.

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// A setting with how many of its ask phrases the request names.
using ScoredOption = std::pair<std::size_t, library::PartOption>;

// A library part the builder means to place, with the summary word it was
// chosen for ("total", "count", ...).
struct ProposedPart {
  library::Part part;
  std::string summary;
};

// The next option from `pos` that applies to the part (its "needs" path holds
// a value, its prop's first segment does, or the prop is a "settings."
// path; a formula option only with a metric formula); `pos` moves past it.
const library::PartOption* next_applicable_option(std::span<const library::PartOption> options, std::size_t& pos,
                                                  const core::json::Value& props, const core::WidgetNode& part);
// Up to n options in ranked order (with the flag, only those scored above 0).
std::vector<library::PartOption> take_top_options(std::span<const ScoredOption> ranked, std::size_t n,
                                                  bool only_mentioned);
// Keeps the options that are no formula option and have no value yet.
void options_not_yet_set(std::vector<library::PartOption>& options, const core::json::Value& props);
// False when the tool has a part of the proposal's kind (for a viz.metric,
// one with the same formula).
bool new_parts_not_duplicated(const ProposedPart& proposal, std::span<const core::WidgetNode> parts, bool activities);
// The parts offered: every part with the flag, else visual and control parts
// and those whose name the words name.
std::vector<const library::Part*> library_parts_of_category(std::span<const library::Part> parts, bool keep_all,
                                                            std::span<const std::string> words);

}  // namespace quorvel::builder
