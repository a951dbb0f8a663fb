// The text of a capture by kind: notes as they stand, documents decoded when
// they are text, pictures and recordings refused with a plain sentence while
// their readers are not set up.

#include "quorvel/media/capture.hpp"

#include <gtest/gtest.h>

namespace {

namespace media = quorvel::media;

TEST(Capture, TextByKind) {
  const media::MediaTools tools;
  struct Case {
    const char* kind;
    std::string content;
    std::optional<std::string> text;  // none: refused
    std::string_view refusal = {};
  };
  const Case cases[] = {
      {"text_note", "  milk, $4 ", "  milk, $4 "},
      {"TextNote", "data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
      {"document", "Invoice 12\nTotal $30", "Invoice 12\nTotal $30"},
      {"document", "data:text/plain;base64,SGVsbG8gd29ybGQ=", "Hello world"},
      {"document", "base64:SGk=", "Hi"},
      {"document", "data:application/pdf;base64,JVBERi0xLjQKAP8=", std::nullopt, media::kDocumentUnreadableText},
      {"document", "data:text/plain;base64,not base64!", "data:text/plain;base64,not base64!"},
      {"receipt_image", "data:image/jpeg;base64,/9j/", std::nullopt, media::kPictureUnreadableText},
      {"voice_memo", "data:audio/wav;base64,UklG", std::nullopt, media::kRecordingUnreadableText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + std::string(" ") + c.content);
    auto capture = media::process_capture(tools, "", c.kind, c.content);
    if (c.text) {
      ASSERT_TRUE(capture.has_value()) << capture.error().text();
      EXPECT_EQ(capture->text, *c.text);
    } else {
      ASSERT_FALSE(capture.has_value());
      EXPECT_EQ(capture.error().kind(), quorvel::core::CoreError::Kind::Validation);
      EXPECT_EQ(capture.error().message(), c.refusal);
    }
  }
}

}  // namespace
