#pragma once
// Whether a name speaks of a sound recording.

#include <array>
#include <string_view>

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 5> kRecordingWords = {"recording", "voice", "audio", "sound", "clip"};

// True when one of the text's "_"-separated words, with every trailing "s"
// cut, is exactly one of kRecordingWords.
bool has_recording_word(std::string_view text);

}  // namespace quorvel::builder
