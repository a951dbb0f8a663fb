#pragma once
// Long answers that the model server streams token by token as server-sent
// events, read as they arrive, with progress lines while they grow.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "quorvel/core/error.hpp"

namespace quorvel::engine {

class ModelAccess;

// Turns a byte stream into UTF-8 text piece by piece. A character whose bytes
// are split between two pieces is held back until it is whole, so a split
// never shows as U+FFFD; truly invalid bytes become U+FFFD (one for each
// maximal invalid subpart, as the Unicode standard recommends).
class Utf8StreamDecoder {
 public:
  // Appends the text of `bytes` to `out`, keeping an incomplete character at
  // the end for the next call.
  void decode(std::string_view bytes, std::string& out);
  // The stream ended: a character still incomplete becomes U+FFFD.
  void finish(std::string& out);
  // Forgets a held incomplete character.
  void reset() { held_size_ = 0; }

 private:
  unsigned char held_[4] = {};
  std::size_t held_size_ = 0;
};

// The unended line the reader keeps may hold at most this many bytes. Past
// that the pending text is dropped and reading goes on after the next line
// feed, so the over-long line is skipped like a line that is not JSON. A
// stream without line feeds thus holds at most this plus one piece, however
// long it runs; one event of a chat answer is a few hundred bytes.
inline constexpr std::size_t kMaxPendingStreamBytes = 1024u * 1024u;

// An error message of the server longer than this is cut (in characters).
inline constexpr std::size_t kMaxStreamErrorChars = 500;

// Reads the event stream of a streamed chat answer: "data:" lines whose JSON
// carries /choices/0/delta/reasoning_content and /choices/0/delta/content
// pieces, and /choices/0/finish_reason at the end. A "data: [DONE]" line stops the handling of the text received so
// far; what follows it waits for the next piece. Other lines, and "data:"
// lines that are not JSON, are skipped.
//
// The server reports a failure inside a stream that began with 200 in one of
// two forms: a "data:" event whose JSON has an "error" member (and the stream
// ends without its end marker), or, in older builds, an "error:" line (and
// then the end marker). Both are kept as error(); a stream whose body ends
// before the end marker never saw done().
class ChatStreamReader {
 public:
  explicit ChatStreamReader(std::size_t max_pending_bytes = kMaxPendingStreamBytes);

  // One piece of the body as it arrived.
  void feed(std::string_view bytes);

  // Every content piece so far, in order.
  const std::string& answer() const { return answer_; }
  // Every reasoning piece so far, in order.
  const std::string& reasoning() const { return reasoning_; }
  // Why the answer ended, as the last event that said it: "stop", or
  // "length" for an answer cut at its token limit; empty while none did.
  const std::string& finish_reason() const { return finish_reason_; }
  // The server's message of the first error event, cut to
  // kMaxStreamErrorChars.
  const std::optional<std::string>& error() const { return error_; }
  // Whether the end marker has come.
  bool done() const { return done_; }
  // Text received and not handled yet.
  std::size_t pending_bytes() const { return buffer_.size() - start_; }

 private:
  void note_error(std::string_view payload, bool whole_is_error);
  void handle_lines();
  // False when the line is the end marker.
  bool handle_line(std::string_view line);

  std::size_t max_pending_;
  Utf8StreamDecoder decoder_;
  std::string buffer_;
  std::size_t start_ = 0;         // where the unhandled text begins
  std::size_t no_line_feed_ = 0;  // [start_, no_line_feed_) holds no line feed
  bool skipping_line_ = false;    // dropping an over-long line up to its line feed
  std::string answer_;
  std::string reasoning_;
  std::optional<std::string> error_;
  bool done_ = false;
  std::string piece_content_;  // the pieces of the line being read
  std::string piece_reasoning_;
  std::string piece_finish_;
  std::string finish_reason_;
};

// A JSON Schema that a streamed answer is held to.
struct StructuredFormat {
  std::string_view schema_name;
  const nlohmann::json& schema;
};

// Asks the server at `base_url` (as llama_base_url gives it) for a streamed
// chat answer and answers the concatenated content pieces (possibly empty);
// an answer that ended at its token limit, output the server could not
// read and a prompt too long for the context fail as model_failures.hpp
// says;
// the model's reasoning shows only in progress lines under `phase`, whose
// message is `label`. The run's key is sent only when `base_url` is the
// engine's own endpoint. Every failure is an Inference error. The arguments
// are borrowed until the call completes.
boost::asio::awaitable<core::Result<std::string>> stream_chat_completion(ModelAccess& engine, std::string_view base_url,
                                                                         std::string_view phase, std::string_view label,
                                                                         std::string_view system_prompt,
                                                                         std::string_view user_text,
                                                                         std::optional<StructuredFormat> format,
                                                                         std::uint32_t max_tokens, float temperature);

}  // namespace quorvel::engine
