#pragma once
// Which library parts and ready-made tools fit a request, without the
// language model: weighted matches of the request's content words against
// each part's index entry (rare stems weigh more).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/library/parts_library.hpp"

namespace quorvel::library {

// The distinct content stems of a request, after lower-casing it.
std::vector<std::string> query_stems(std::string_view query);

// One weight per stem: ln(N / (c + 1) + 1) in 32-bit floats, N the number of
// parts in the library (at least 1), c the stem's count (0 when unknown).
std::vector<float> query_weights(const PartsLibrary& library, std::span<const std::string> stems);

// 6 for each of the entry's phrases found anywhere in the lowered query, then
// for each stem with weight w: 4w on a keyword, 3w on a name word and 1w on an
// about word, each list counted once per stem. `weights` matches `stems`.
float score_part(const PartIndexEntry& entry, std::string_view lowered_query, std::span<const std::string> stems,
                 std::span<const float> weights);

// From `start` on, the first (score, position) of a part other than a
// ready-made tool (level "template") / of a ready-made tool whose score is
// above 0; none when no later entry scores.
std::optional<std::pair<float, std::size_t>> first_scored_part(const PartsLibrary& library, std::size_t start,
                                                               std::string_view lowered_query,
                                                               std::span<const std::string> stems,
                                                               std::span<const float> weights);
std::optional<std::pair<float, std::size_t>> first_scored_template(const PartsLibrary& library, std::size_t start,
                                                                   std::string_view lowered_query,
                                                                   std::span<const std::string> stems,
                                                                   std::span<const float> weights);
// The best-scoring parts other than ready-made tools, then every core part in
// library order: `limit` minus the core parts are searched parts, at least one.
std::vector<const Part*> search_parts(const PartsLibrary& library, std::string_view query, std::size_t limit);

// The best-scoring ready-made tools (level "template"), at most `limit`.
std::vector<const Part*> search_templates(const PartsLibrary& library, std::string_view query, std::size_t limit);

}  // namespace quorvel::library
