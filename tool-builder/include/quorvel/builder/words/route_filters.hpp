#pragma once
// On a rule route of a tool change, the model's changes that would do the
// route's job a second time or work against it: each test is true for a
// change to be removed. Word tests look for fragments in the lower-cased
// "words"; a change without words never matches a word test.

#include <array>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 4> kVoiceNoteFragments{"record", "note", "voice", "audio"};
inline constexpr std::array<std::string_view, 3> kWheelSliceFragments{"slice", "size", "chance"};
inline constexpr std::array<std::string_view, 7> kDistanceFragments{"kilomet", " km", "distance", "mile",
                                                                    "total",   "run", "how far"};

// Tap counter route: an add_part, change_part or add_column.
bool is_part_or_column_change(const core::json::Value& change);
// Voice note route: an add_column, add_part or add_list about recording.
bool is_voice_note_request(const core::json::Value& change);
// Wheel slice route: an add_column about slices, or any change of the wheel part.
bool is_wheel_slice_request(const core::json::Value& change, std::string_view wheel_part_id);
// Distance route: an add_column or add_part about distance.
bool is_distance_request(const core::json::Value& change);

}  // namespace quorvel::builder
