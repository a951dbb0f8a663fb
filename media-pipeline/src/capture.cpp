#include "quorvel/media/capture.hpp"

#include <string>

#include "quorvel/core/base64.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::media {

namespace {

bool is_picture_kind(std::string_view kind) { return kind == "receipt_image" || kind == "photo"; }
bool is_recording_kind(std::string_view kind) { return kind == "voice_memo"; }

// The bytes of a data URL's base64 part, or of "base64:" text; none for
// plain text.
std::optional<std::string> decoded_bytes(std::string_view content) {
  if (content.starts_with("base64:")) return core::decode_base64_strict(content.substr(7));
  if (content.starts_with("data:")) {
    const std::size_t mark = content.find(";base64,");
    if (mark != std::string_view::npos) return core::decode_base64_strict(content.substr(mark + 8));
  }
  return std::nullopt;
}

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = core::unicode::sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

core::Result<Capture> refuse(std::string_view text) {
  return std::unexpected(core::CoreError::validation(std::string(text)));
}

}  // namespace

core::Result<Capture> process_capture(const MediaTools& tools, std::string_view /*file_name*/, std::string_view kind,
                                      std::string_view content) {
  // Pictures and recordings need their reading programs, whose runs this
  // build does not have yet: the person is told, nothing is guessed.
  (void)tools;
  if (is_picture_kind(kind)) return refuse(kPictureUnreadableText);
  if (is_recording_kind(kind)) return refuse(kRecordingUnreadableText);
  if (kind == "document") {
    auto bytes = decoded_bytes(content);
    if (!bytes) return Capture{std::string(content), "text", "Text"};
    if (!valid_utf8(*bytes) || bytes->find('\0') != std::string::npos) return refuse(kDocumentUnreadableText);
    return Capture{std::move(*bytes), "text", "Text"};
  }
  // A note or any other kind a caller stored: the content is the text.
  return Capture{std::string(content), "text", "Text"};
}

}  // namespace quorvel::media
