#include "quorvel/media/capture.hpp"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>

#include "quorvel/core/base64.hpp"
#include "quorvel/core/private_files.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/media/programs.hpp"

namespace quorvel::media {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using core::CoreError;
using core::Result;

namespace {

// The longest voice payload that may name a file, and the shortest
// recording that may be one.
constexpr std::size_t kLongestVoicePath = 599;
constexpr std::size_t kShortestRecording = 44;

Result<std::string> refuse(std::string_view text) {
  return std::unexpected(CoreError::validation(std::string(text)));
}

// A program or a model that this computer does not have.
Result<std::string> missing(std::string_view text) {
  return std::unexpected(CoreError::media_pipeline(std::string(text)));
}

bool is_picture_type(std::string_view media_type) {
  return media_type == "image" || media_type == "invoice" || media_type == "receipt_image";
}

// The bytes of a data URL (after its first ";base64,"); none when it has no
// such mark or its base64 does not decode.
std::optional<std::string> data_url_bytes(std::string_view data_url) {
  const std::size_t mark = data_url.find(";base64,");
  if (mark == std::string_view::npos) return std::nullopt;
  return core::decode_base64_strict(core::unicode::trim(data_url.substr(mark + 8)));
}

// A file's bytes as the pages send them: a data URL with base64.
bool is_base64_data_url(std::string_view payload) {
  const std::string_view trimmed = core::unicode::trim(payload);
  return trimmed.starts_with("data:") && trimmed.find(";base64,") != std::string_view::npos;
}

// Something that is a regular file at exactly this path: never a pipe, a
// device or a folder.
bool regular_file_at(std::string_view payload) {
  if (payload.empty() || payload.find('\0') != std::string_view::npos) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::path(std::string(payload)), ec);
}

enum class VoiceForm { DataUrl, Path, Text };

VoiceForm voice_form(std::string_view payload, bool allow_local_path) {
  if (payload.starts_with("data:audio/")) return VoiceForm::DataUrl;
  if (payload.size() > kLongestVoicePath) return VoiceForm::Text;
  if (allow_local_path && regular_file_at(payload)) return VoiceForm::Path;
  return VoiceForm::Text;
}

// A recording or a picture sent as a data URL, written out for its program
// in a folder of its own that goes away with it.
struct PrivateCopy {
  core::PrivateFolder folder;
  fs::path file;
};

Result<PrivateCopy> write_private_copy(std::string_view prefix, std::string_view name, std::string_view bytes) {
  auto folder = core::PrivateFolder::make(prefix);
  if (!folder) return std::unexpected(folder.error());
  const fs::path file = folder->path() / std::string(name);
  if (auto written = core::write_new_private_file(file, bytes); !written) return std::unexpected(written.error());
  return PrivateCopy{std::move(*folder), file};
}

Result<PrivateCopy> write_recording(std::string_view data_url) {
  // No ";base64," mark decodes to nothing, which is no recording.
  auto bytes = data_url.find(";base64,") == std::string_view::npos ? std::optional<std::string>(std::string())
                                                                   : data_url_bytes(data_url);
  if (!bytes) return std::unexpected(CoreError::validation(std::string(kRecordingBrokenText)));
  if (bytes->size() < kShortestRecording || !bytes->starts_with("RIFF"))
    return std::unexpected(CoreError::validation(std::string(kRecordingFormText)));
  return write_private_copy("quorvel-voice-",
                            "quorvel_voice_" + std::to_string(::getpid()) + "_" +
                                std::to_string(core::unix_millis(std::chrono::system_clock::now())) + ".wav",
                            *bytes);
}

// The picture of a data URL in a file of its own for the picture program,
// named for its kind ("data:image/png;..." gives picture.png).
Result<PrivateCopy> write_picture(std::string_view data_url) {
  auto bytes = data_url_bytes(data_url);
  if (!bytes || bytes->empty()) return std::unexpected(CoreError::validation(std::string(kPictureUnreadableText)));
  std::string kind(data_url.substr(0, data_url.find(';')));
  kind = kind.starts_with("data:image/") ? kind.substr(11) : std::string();
  const bool plain = !kind.empty() && std::all_of(kind.begin(), kind.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  return write_private_copy("quorvel-picture-", "picture." + (plain ? kind : std::string("png")), *bytes);
}

// The voice route, with the media lock held by the caller.
asio::awaitable<Result<std::string>> voice_note_text(const MediaTools& tools, const std::string& payload,
                                                     bool allow_local_path) {
  const VoiceForm form = voice_form(payload, allow_local_path);
  if (form == VoiceForm::Text) co_return std::string(core::unicode::trim(payload));
  // A speech program installed since start-up is found now.
  const std::optional<fs::path> whisper = tools.whisper_cli ? tools.whisper_cli : find_whisper_cli();
  if (!whisper) co_return missing(kNoSpeechProgramText);
  const std::optional<fs::path> model = speech_model_path();
  if (!model) co_return missing(kNoSpeechModelText);

  std::optional<PrivateCopy> recording;
  fs::path wav(payload);
  if (form == VoiceForm::DataUrl) {
    auto written = write_recording(payload);
    if (!written) co_return std::unexpected(std::move(written.error()));
    recording.emplace(std::move(*written));
    wav = recording->file;
  }
  std::optional<std::string> transcript;
  try {
    auto run = core::spawn_blocking([program = *whisper, model = *model, wav, limit = tools.speech_limit] {
      return run_speech_program(program, model, wav, limit);
    });
    transcript = co_await std::move(run);
  } catch (const std::exception&) {
    transcript.reset();
  }
  recording.reset();
  if (!transcript) co_return refuse(kRecordingFailedText);
  if (transcript_has_no_words(*transcript)) co_return refuse(kNoWordsText);
  co_return std::move(*transcript);
}

// 250000 as "250,000".
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The name a refusal gives the file by.
std::string refused_name(std::string_view file_name) {
  return core::unicode::trim(file_name).empty() ? std::string("the file") : core::unicode::clip_input(file_name);
}

// The notices one after another, as the reader wrote them (a file's name
// that begins one keeps its small letters).
std::string sentences(const std::vector<std::string>& notices) {
  std::string out;
  for (const std::string& notice : notices) {
    if (notice.empty()) continue;
    if (!out.empty()) out += ' ';
    out += notice;
  }
  return out;
}

// The refusal of a document the reader kept only a part of: that part would
// be added as if it were the whole file, its last line cut short, or an
// archive's first files as if they were all of them.
Result<std::string> cut_refusal(std::string_view file_name) {
  return refuse("Nothing was added: " + refused_name(file_name) + " is longer than Quorvel reads from one file (" +
                grouped(ingest::kDocumentMaxChars) + " characters, " + grouped(ingest::kDocumentTableRows) +
                " rows of a sheet, or " + std::to_string(ingest::kContentPartsCap) +
                " files of an archive), so only a part of it could be read. Split it into smaller files and add "
                "each one.");
}

// The refusal of an archive some of whose files are not in its reading:
// the rest would be added as if they were all of it.
Result<std::string> left_out_refusal(std::string_view file_name, const std::vector<std::string>& left_out) {
  return refuse("Nothing was added: not all of " + refused_name(file_name) + " could be read. " + sentences(left_out) +
                " Add those files on their own, and the rest without them.");
}

// The refusal of a document the reader read and found no text in, with the
// reader's own words for why ("This PDF has no text layer: its pages are
// pictures.").
Result<std::string> no_text_refusal(std::string_view file_name, const std::vector<std::string>& notices) {
  return refuse("Nothing was added: " + refused_name(file_name) + " could not be read. " + sentences(notices));
}

// The document reader's text of the item, when it read one that is no
// picture, or the refusal of one it read only a part of; none for any
// failure, and then `unavailable` says what is missing when the reader
// itself is not there.
asio::awaitable<std::optional<Result<std::string>>> document_text(const std::string& payload,
                                                                  const std::string& file_name,
                                                                  bool allow_local_path, std::string& unavailable) {
  const std::string name = core::unicode::trim(file_name).empty() ? std::string("document.txt") : file_name;
  try {
    auto task = core::spawn_blocking([&payload, &name, allow_local_path] {
      return ingest::read_document_content(payload, name, ingest::kDocumentMaxChars, ingest::kDocumentTableRows,
                                           allow_local_path);
    });
    auto reading = co_await std::move(task);
    if (!reading && reading.error().kind == ingest::NolkError::Kind::Unavailable) unavailable = reading.error().text;
    // A text whose bytes the reader finds are none (a file of other bytes a
    // page read as text) holds no words of the person's: never rows.
    if (reading && reading->status == "unsupported" && !is_base64_data_url(payload) &&
        !(allow_local_path && regular_file_at(payload)))
      co_return Result<std::string>(refuse(kNotTextText));
    if (!reading || reading->status != "ok" || reading->family == "image") co_return std::nullopt;
    if (ingest::reading_was_cut(*reading)) co_return cut_refusal(file_name);
    if (auto left_out = ingest::left_out_notices(*reading); !left_out.empty())
      co_return left_out_refusal(file_name, left_out);
    const std::string_view text = core::unicode::trim(reading->text);
    // A document with no text the reader can say why of (its pages are
    // pictures) is refused with that.
    if (text.empty() && !reading->notices.empty()) co_return no_text_refusal(file_name, reading->notices);
    // A data URL whose base64 did not decode is read as the text it is.
    if (text.empty() || (is_base64_data_url(payload) && text == core::unicode::trim(payload))) co_return std::nullopt;
    co_return Result<std::string>(std::string(text));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// The picture route, with the media lock held by the caller: a picture's
// data URL, or a picture file of this computer, is read by the picture
// program; anything else is typed text and taken as it stands.
asio::awaitable<Result<std::string>> picture_text(const MediaTools& tools, const std::string& payload,
                                                  bool allow_local_path) {
  const std::string_view trimmed = core::unicode::trim(payload);
  const bool data_url = trimmed.starts_with("data:image");
  const bool local_file = !data_url && allow_local_path && regular_file_at(payload);
  if (!data_url && !local_file) {
    if (trimmed.empty()) co_return refuse(kPictureUnreadableText);
    co_return std::string(trimmed);
  }
  // One installed since start-up is found now.
  const std::optional<fs::path> tesseract = tools.tesseract_cli ? tools.tesseract_cli : find_tesseract();
  if (!tesseract) co_return missing(kNoPictureReaderText);

  std::optional<PrivateCopy> copy;
  fs::path picture(payload);
  if (data_url) {
    auto written = write_picture(trimmed);
    if (!written) co_return std::unexpected(std::move(written.error()));
    copy.emplace(std::move(*written));
    picture = copy->file;
  }
  std::optional<std::string> text;
  try {
    auto run = core::spawn_blocking([program = *tesseract, picture, limit = tools.picture_limit] {
      return run_picture_program(program, picture, limit);
    });
    text = co_await std::move(run);
  } catch (const std::exception&) {
    text.reset();
  }
  copy.reset();
  if (!text) co_return refuse(kPictureUnreadableText);
  if (text->empty()) co_return refuse(kNoWordsInPictureText);
  co_return std::move(*text);
}

// The media type of the file kinds that are bytes rather than text, by the
// file's name; empty for any other name.
std::string_view binary_type_of(std::string_view file_name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".pdf", "application/pdf"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".xls", "application/vnd.ms-excel"},
      {".zip", "application/zip"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".m4a", "audio/mp4"},
      {".ogg", "audio/ogg"}};
  const std::string lower = core::unicode::to_lower(core::unicode::trim(file_name));
  for (const auto& [end, type] : kTypes)
    if (lower.ends_with(end)) return type;
  return {};
}

// Only the letters of base64, with its padding and line breaks.
bool base64_only(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == '\n' || c == '\r';
  });
}

// A file's bytes sent as bare base64, as a page that cut a data URL's head
// off sends them (an older tool page did): put back into the data URL the
// readers take, by the type the file's name says. Anything else is left as
// it came.
std::string as_data_url(std::string_view file_name, std::string payload) {
  const std::string_view type = binary_type_of(file_name);
  const std::string_view trimmed = core::unicode::trim(payload);
  if (type.empty() || trimmed.starts_with("data:") || !base64_only(trimmed) ||
      !core::decode_base64_strict(trimmed))
    return payload;
  return "data:" + std::string(type) + ";base64," + std::string(trimmed);
}

// Whether a text is a file's bytes in base64 (a PDF, a workbook or a
// document, a picture, a recording), which is never the words of a row.
bool is_file_bytes(std::string_view text) {
  const std::string_view trimmed = core::unicode::trim(text);
  if (trimmed.size() < 16 || !base64_only(trimmed)) return false;
  const std::optional<std::string> bytes = core::decode_base64_strict(trimmed.substr(0, 16));
  if (!bytes) return false;
  for (std::string_view magic : {std::string_view("%PDF"), std::string_view("PK\x03\x04"),
                                 std::string_view("\x89PNG"), std::string_view("\xFF\xD8\xFF"),
                                 std::string_view("GIF8"), std::string_view("RIFF"),
                                 std::string_view("\xD0\xCF\x11\xE0"), std::string_view("ID3")})
    if (bytes->starts_with(magic)) return true;
  return false;
}

}  // namespace

bool is_voice_item(std::string_view media_type, std::string_view file_name) {
  if (media_type == "audio" || media_type == "voice_memo") return true;
  const std::string lower = core::unicode::to_lower(file_name);
  for (std::string_view end : {".wav", ".mp3", ".m4a", ".ogg"})
    if (lower.ends_with(end)) return true;
  return false;
}

namespace {

asio::awaitable<Result<std::string>> capture_text(MediaTools tools, std::string media_type, std::string file_name,
                                                  std::string payload, bool allow_local_path) {
  payload = as_data_url(file_name, std::move(payload));
  if (is_voice_item(media_type, file_name)) {
    auto locking = tools.media_lock->lock();
    auto guard = co_await std::move(locking);
    auto task = voice_note_text(tools, payload, allow_local_path);
    auto text = co_await std::move(task);
    co_return text;
  }
  // A picture's data URL is no document: the reader would at best read
  // its base64 as text.
  const bool picture_url = core::unicode::trim(payload).starts_with("data:image");
  std::string reader_missing;
  if (!picture_url) {
    // The reader has its own pool and limits: the lock is not held for it.
    auto reading = document_text(payload, file_name, allow_local_path, reader_missing);
    auto read = co_await std::move(reading);
    if (read) co_return std::move(*read);
  }

  auto locking = tools.media_lock->lock();
  auto guard = co_await std::move(locking);
  if (is_picture_type(media_type) || picture_url) {
    auto task = picture_text(tools, payload, allow_local_path);
    auto text = co_await std::move(task);
    co_return text;
  }
  // A file's own bytes that the reader could not read are no text; when
  // the reader is not there, what is missing is said.
  if (is_base64_data_url(payload) && !reader_missing.empty())
    co_return missing(std::string(kNoDocumentReaderText) + ": " + reader_missing + ".");
  if (is_base64_data_url(payload)) co_return refuse(kFileUnreadableText);
  co_return payload;
}

}  // namespace

asio::awaitable<Result<std::string>> process_capture(MediaTools tools, std::string media_type, std::string file_name,
                                                     std::string payload, bool allow_local_path) {
  auto task = capture_text(std::move(tools), std::move(media_type), std::move(file_name), std::move(payload),
                           allow_local_path);
  auto text = co_await std::move(task);
  // A file's bytes that no reader turned into words are never added as if
  // they were some.
  if (text && is_file_bytes(*text)) text = refuse(kFileUnreadableText);
  // The Validation and MediaPipeline failures are the capture's own
  // sentences for the person, shown as they stand; any other keeps its
  // kind's lead.
  if (!text && (text.error().kind() == CoreError::Kind::Validation ||
                text.error().kind() == CoreError::Kind::MediaPipeline))
    co_return std::unexpected(std::move(text.error()).marked(CoreError::Mark::Worded));
  co_return text;
}

}  // namespace quorvel::media
