#pragma once
// How a request names a part's settings: the settings it names, ranked,
// and the settings a change keeps because the request does not name them.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/service_records.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// The settings that apply to the part (their "needs" present, a dotted
// setting's parent there, a figure setting only on a metric formula), most
// ask phrases named first (ties keep their order), at most 10; with
// `only_named`, none that the text names no phrase of.
std::vector<library::PartOption> rank_options_for_words(std::vector<library::PartOption> options,
                                                        const core::WidgetNode& part, std::string_view text,
                                                        bool only_named);

// Whether every word of more than 3 characters of the phrase stands in the
// text (also with or without its trailing "s"); a phrase of short words only
// must stand whole. False for a phrase without words.
bool all_long_words_in_text(std::string_view phrase, std::string_view text);

// After a change, every setting of a changed part that the part had before
// and the request does not name goes back to its earlier value (traced as
// "setting_kept"). A dotted path is walked and written key by key.
// Writes a setting back where keep_settings_named_in_request read it: one
// key at a time, each parent already an object ("settings" made when
// missing), so "a.b.c" goes into the object at a.b, not into a key "b.c".
// False (nothing written) when a parent is missing or no object.
bool restore_setting_at_path(core::json::Value& props, std::string_view path, core::json::Value value);

void keep_settings_named_in_request(std::string_view request, std::span<const core::WidgetNode> earlier_parts,
                                    core::ToolChange& tool, std::span<const std::string> changed_ids);

}  // namespace quorvel::builder
