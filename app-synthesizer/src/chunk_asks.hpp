#pragma once
// One piece of a document asked of the model as a streamed answer, and asked
// again in smaller pieces when it could not be answered whole: when the
// server found the request too long for the model's context (the pieces are
// cut to fit), or when the answer ran past its token limit (the piece is
// halved). Each smaller piece is asked once, so no text is asked twice and
// nothing of the piece is left out unasked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/synthesizer/model_chat.hpp"

namespace quorvel::synthesizer {

struct ChunkAsk {
  std::string_view phase;
  std::string_view label;
  std::string_view system_prompt;
  // The user text is this followed by the piece.
  std::string_view lead;
  std::uint32_t max_tokens = 0;
  float temperature = 0.0F;
};

// One piece of text asked, and its answer; none when the asking failed.
struct PieceAnswer {
  std::string piece;
  std::optional<std::string> answer;
};

// The pieces asked and their answers, in the order of the pieces: the chunk
// whole, or the smaller pieces it was asked in.
boost::asio::awaitable<std::vector<PieceAnswer>> ask_for_chunk(ModelChat& model, std::string_view base_url,
                                                               const ChunkAsk& ask, std::string_view chunk);

// What the person is told of `lines` lines of `source` ("the document",
// "the new input") whose answers were not usable, so that nothing is left
// out in silence.
std::string unread_lines_note(std::size_t lines, std::string_view source);

}  // namespace quorvel::synthesizer
