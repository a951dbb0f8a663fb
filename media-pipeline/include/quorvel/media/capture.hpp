#pragma once
// The text of a capture: a typed note, a photo, a recording or a document
// sent from the phone or dropped on a tool.

#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/media/media_tools.hpp"

namespace quorvel::media {

struct Capture {
  std::string text;
  std::string kind;
  std::string label;
};

inline constexpr std::string_view kPictureUnreadableText = "The picture could not be read on this computer.";
inline constexpr std::string_view kRecordingUnreadableText =
    "Voice notes cannot be read on this computer yet: the speech reader is not set up.";
inline constexpr std::string_view kDocumentUnreadableText =
    "This file could not be read on this computer: only text files can be read for now.";

// The text of `content` (text, or a data URL with base64 data) for its
// kind: a note's text as it stands; a document's text when it is text; a
// picture or a recording needs its reading program, and without one the
// answer is a Validation error with a sentence for the person.
core::Result<Capture> process_capture(const MediaTools& tools, std::string_view file_name, std::string_view kind,
                                      std::string_view content);

}  // namespace quorvel::media
