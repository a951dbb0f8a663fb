#pragma once
// Running the speech and picture programs on one file each. Both block the
// calling thread until the program has ended or its time limit has passed
// (then it is killed); callers run them on the blocking pool.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::media {

// whisper-cli -m <model> -f <wav> -nt -np, run in whisper-cli's folder: the
// cleaned transcript, or none when the program could not start, exited
// with a code other than 0, or ran past the limit.
std::optional<std::string> run_speech_program(const std::filesystem::path& whisper_cli,
                                              const std::filesystem::path& model, const std::filesystem::path& wav,
                                              std::chrono::milliseconds limit);

// tesseract <picture> stdout: the text trimmed (line breaks inside kept), or
// none when the run failed as above.
std::optional<std::string> run_picture_program(const std::filesystem::path& tesseract,
                                               const std::filesystem::path& picture, std::chrono::milliseconds limit);

// whisper-cli's output as one line: lines trimmed, empty ones dropped, the
// rest joined with one space, "[BLANK_AUDIO]" removed, the whole trimmed.
// Bytes that are not UTF-8 are read as U+FFFD.
std::string clean_transcript(std::string_view output);

// Empty, or wholly in parentheses or square brackets ("(music)",
// "[inaudible]"): whisper's way of saying it heard no words.
bool transcript_has_no_words(std::string_view transcript);

}  // namespace quorvel::media
