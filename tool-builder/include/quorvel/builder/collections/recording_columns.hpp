#pragma once
// Column names that speak of a sound: a "_"-piece that, with its trailing
// "s" run cut, is one of kRecordingWords (voice_note, sound_clips; not
// clipboard).

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 5> kRecordingWords{"recording", "voice", "audio", "sound", "clip"};

// A column key for a sound recording ("voice_notes", "sound_clips").
bool underscore_split_next(std::string_view key);

// The strings among the values that are recording column names, in order.
std::vector<std::string> recording_column_names(std::span<const core::json::Value> values);

}  // namespace quorvel::builder
