#include "quorvel/media/capture.hpp"

#include <unistd.h>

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

bool is_picture_type(std::string_view media_type) {
  return media_type == "image" || media_type == "invoice" || media_type == "receipt_image";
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

// A recording sent as a data URL, written out for the speech program in a
// folder of its own that goes away with it.
struct Recording {
  core::PrivateFolder folder;
  fs::path file;
};

Result<Recording> write_recording(std::string_view data_url) {
  const std::size_t mark = data_url.find(";base64,");
  const std::string_view data = mark == std::string_view::npos ? std::string_view() : data_url.substr(mark + 8);
  auto bytes = core::decode_base64_strict(core::unicode::trim(data));
  if (!bytes) return std::unexpected(CoreError::validation(std::string(kRecordingBrokenText)));
  if (bytes->size() < kShortestRecording || !bytes->starts_with("RIFF"))
    return std::unexpected(CoreError::validation(std::string(kRecordingFormText)));
  auto folder = core::PrivateFolder::make("quorvel-voice-");
  if (!folder) return std::unexpected(CoreError::storage(folder.error()));
  const fs::path file = folder->path() / ("quorvel_voice_" + std::to_string(::getpid()) + "_" +
                                          std::to_string(core::unix_millis(std::chrono::system_clock::now())) + ".wav");
  if (auto written = core::write_new_private_file(file, *bytes); !written)
    return std::unexpected(CoreError::storage(written.error()));
  return Recording{std::move(*folder), file};
}

// The voice route, with the media lock held by the caller.
asio::awaitable<Result<std::string>> voice_note_text(const MediaTools& tools, const std::string& payload,
                                                     bool allow_local_path) {
  const VoiceForm form = voice_form(payload, allow_local_path);
  if (form == VoiceForm::Text) co_return std::string(core::unicode::trim(payload));
  // A speech program installed since start-up is found now.
  const std::optional<fs::path> whisper = tools.whisper_cli ? tools.whisper_cli : find_whisper_cli();
  if (!whisper) co_return refuse(kNoSpeechText);
  const std::optional<fs::path> model = speech_model_path();
  if (!model) co_return refuse(kNoSpeechText);

  std::optional<Recording> recording;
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

// The document reader's text of the item, when it read one that is no
// picture; none for any failure.
asio::awaitable<std::optional<std::string>> document_text(const std::string& payload, const std::string& file_name,
                                                          bool allow_local_path) {
  const std::string name = core::unicode::trim(file_name).empty() ? std::string("document.txt") : file_name;
  try {
    auto task = core::spawn_blocking([&payload, &name, allow_local_path] {
      return ingest::read_document_content(payload, name, ingest::kDocumentMaxChars, ingest::kDocumentTableRows,
                                           allow_local_path);
    });
    auto reading = co_await std::move(task);
    if (!reading || reading->status != "ok" || reading->family == "image") co_return std::nullopt;
    const std::string_view text = core::unicode::trim(reading->text);
    if (text.empty()) co_return std::nullopt;
    co_return std::string(text);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// The picture route, with the media lock held by the caller.
asio::awaitable<Result<std::string>> picture_text(const MediaTools& tools, const std::string& payload,
                                                  bool allow_local_path) {
  if (tools.tesseract_cli && allow_local_path && regular_file_at(payload)) {
    std::optional<std::string> text;
    try {
      auto run =
          core::spawn_blocking([program = *tools.tesseract_cli, picture = fs::path(payload),
                                limit = tools.picture_limit] { return run_picture_program(program, picture, limit); });
      text = co_await std::move(run);
    } catch (const std::exception&) {
      text.reset();
    }
    if (text && !text->empty()) co_return std::move(*text);
  }
  const std::string_view trimmed = core::unicode::trim(payload);
  if (trimmed.empty() || trimmed.starts_with("data:image")) co_return refuse(kPictureUnreadableText);
  co_return std::string(trimmed);
}

}  // namespace

bool is_voice_item(std::string_view media_type, std::string_view file_name) {
  if (media_type == "audio" || media_type == "voice_memo") return true;
  const std::string lower = core::unicode::to_lower(file_name);
  for (std::string_view end : {".wav", ".mp3", ".m4a", ".ogg"})
    if (lower.ends_with(end)) return true;
  return false;
}

asio::awaitable<Result<std::string>> process_capture(MediaTools tools, std::string media_type, std::string file_name,
                                                     std::string payload, bool allow_local_path) {
  if (is_voice_item(media_type, file_name)) {
    auto locking = tools.media_lock->lock();
    auto guard = co_await std::move(locking);
    auto task = voice_note_text(tools, payload, allow_local_path);
    auto text = co_await std::move(task);
    co_return text;
  }
  // The reader has its own pool and limits: the lock is not held for it.
  auto reading = document_text(payload, file_name, allow_local_path);
  auto read = co_await std::move(reading);
  if (read) co_return std::move(*read);

  auto locking = tools.media_lock->lock();
  auto guard = co_await std::move(locking);
  if (is_picture_type(media_type)) {
    auto task = picture_text(tools, payload, allow_local_path);
    auto text = co_await std::move(task);
    co_return text;
  }
  co_return payload;
}

}  // namespace quorvel::media
