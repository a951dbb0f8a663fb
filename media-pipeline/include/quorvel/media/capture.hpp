#pragma once
// The text of a captured item: a voice note, a receipt picture or a
// document that reaches a tool, from a drop in the desktop window, from the
// bridge or from the outbox.
//
// Voice notes go through the speech program, documents through the
// document reader first; pictures, and documents the reader could not read,
// then go through the picture program or are taken as the text they are.
// The speech, picture and text steps run one at a time across the
// application (the media lock); a document's reading comes before the lock.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/error.hpp"
#include "quorvel/media/media_tools.hpp"

namespace quorvel::media {

// What the person is told: a program or model that is not there is a
// MediaPipeline error, every other failure a Validation error.
inline constexpr std::string_view kNoSpeechProgramText =
    "Voice notes need the speech program whisper-cli, which is not set up on this computer.";
inline constexpr std::string_view kNoSpeechModelText =
    "Voice notes need the speech model ggml-large-v3-turbo-q5_0.bin, which is not on this computer.";
inline constexpr std::string_view kNoPictureReaderText =
    "Pictures need the picture reader tesseract, which is not set up on this computer.";
inline constexpr std::string_view kRecordingBrokenText = "The recording did not arrive whole.";
inline constexpr std::string_view kRecordingFormText = "The recording is not in a form this computer can play.";
inline constexpr std::string_view kRecordingFailedText = "The recording could not be written out.";
inline constexpr std::string_view kNoWordsText = "No words could be made out in the recording.";
inline constexpr std::string_view kPictureUnreadableText = "The picture could not be read on this computer.";
inline constexpr std::string_view kNoWordsInPictureText = "No words could be made out in the picture.";
inline constexpr std::string_view kFileUnreadableText = "The file could not be read on this computer.";
// A text whose bytes the document reader finds are no text (a file of
// other bytes read as if it were one).
inline constexpr std::string_view kNotTextText =
    "Nothing was added: the file holds no text, and it is no document Quorvel reads (a PDF, a Word document, a "
    "workbook, a CSV, a text or a picture).";
// A file's bytes that no reader could read because the document reader is
// not there: then ": " and what is missing, and ".".
inline constexpr std::string_view kNoDocumentReaderText =
    "PDF, Word and other documents need the document reader, which is not set up on this computer";

// Voice notes: media type "audio" or "voice_memo", or a file name ending in
// .wav, .mp3, .m4a or .ogg in any case. Pictures: "image", "invoice",
// "receipt_image", or any payload that is a picture's data URL. Anything
// else is a document.
//
// `payload` is a data URL, plain text, or (only with `allow_local_path`,
// which only the desktop window's own drops set) the path of a regular file
// on this computer. The answer is always words: typed text as it came, or
// what a program or the document reader read. A recording, a picture or a
// file's bytes that could not be read, and a document the reader read only
// a part of, are a CoreError with a message for the person, never the text. A failure of the document reader itself is
// never one: the item goes on to the picture or text step. Those messages
// (Validation and MediaPipeline errors) are marked Worded, so that
// core::shown_text gives them as they stand and any other failure after its
// kind's lead.
boost::asio::awaitable<core::Result<std::string>> process_capture(MediaTools tools, std::string media_type,
                                                                  std::string file_name, std::string payload,
                                                                  bool allow_local_path);

// Whether the item takes the voice route.
bool is_voice_item(std::string_view media_type, std::string_view file_name);

}  // namespace quorvel::media
