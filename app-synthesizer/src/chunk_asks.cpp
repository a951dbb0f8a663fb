/*
 * Sends one chunk of text to the model and, when that fails for a reason a smaller request can
 * cure, sends its parts one after another. ask_for_chunk asks for the whole chunk first; the error
 * then decides in retry_pieces between two halves, pieces cut to the model's context, or no second
 * try. Pieces come back in text order with their answers, and a failed one stays in the list
 * without an answer, so a caller can count what was not read.
 */
#include "chunk_asks.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "quorvel/core/unicode.hpp"
#include "quorvel/synthesizer/text_chunks.hpp"
#include "quorvel/core/model_failures.hpp"

namespace quorvel::synthesizer {

namespace {

boost::asio::awaitable<core::Result<std::string>> ask_piece(ModelChat& model, std::string_view base_url,
                                                            const ChunkAsk& ask, std::string_view piece) {
  std::string user_text(ask.lead);
  user_text += piece;
  // An empty format means the answer is held to no schema, so the caller has to read whatever text
  // comes back.
  const std::optional<AnswerFormat> no_format;
  auto call = model.stream_chat(base_url, ask.phase, ask.label, ask.system_prompt, user_text,
                                             no_format, ask.max_tokens, ask.temperature);
  auto answer = co_await std::move(call);
  co_return answer;
}

// The piece cut into pieces of at most `max_bytes`, at line ends where it
// can be and inside a line that is longer (never inside a character).
std::vector<std::string> smaller_pieces(std::string_view piece, std::size_t max_bytes) {
  std::vector<std::string> out;
  for (std::string& part : chunk_text(piece, max_bytes)) {
    std::string_view rest = part;
    while (rest.size() > max_bytes) {
      std::string_view head = core::unicode::clip_bytes(rest, max_bytes);
      // When not even the first character fits in max_bytes the clip is empty; taking that whole
      // character, or at least one byte, keeps the loop moving.
      if (head.empty()) head = rest.substr(0, std::max<std::size_t>(1, core::unicode::sequence_length(rest, 0)));
      out.emplace_back(head);
      rest.remove_prefix(head.size());
    }
    if (!rest.empty()) out.emplace_back(rest);
  }
  return out;
}

// The piece in two, at the line end nearest its middle (the line feed left
// out), or in the middle of its one line.
std::vector<std::string> halves(std::string_view piece) {
  const std::size_t middle = piece.size() / 2;
  const std::size_t before = piece.rfind('\n', middle);
  const std::size_t after = piece.find('\n', middle);
  std::size_t cut = std::string_view::npos;
  if (before != std::string_view::npos && before > 0) cut = before;
  // A line feed that ends the piece is passed over here, as it would leave the second half empty.
  // On a tie the earlier line end stays: with the middle at 5 and feeds at 3 and 7, 2 < 2 is false
  // and the cut is 3.
  if (after != std::string_view::npos && after + 1 < piece.size() &&
      (cut == std::string_view::npos || after - middle < middle - cut))
    cut = after;
  if (cut != std::string_view::npos) return {std::string(piece.substr(0, cut)), std::string(piece.substr(cut + 1))};
  const std::size_t head = std::max<std::size_t>(1, core::unicode::clip_bytes(piece, middle).size());
  return {std::string(piece.substr(0, head)), std::string(piece.substr(head))};
}

// The smaller pieces of a piece that failed; none when it failed for
// another reason, or cannot be made smaller.
std::vector<std::string> retry_pieces(const core::CoreError& error, const ChunkAsk& ask, std::string_view piece) {
  if (piece.size() < 2) return {};
  if (core::is_cut_off(error)) return halves(piece);
  const auto overflow = core::context_overflow_of(error);
  if (!overflow) return {};
  // The fit is worked out from the whole request, since the prompt and the lead are sent again
  // with each smaller piece and only the piece can shrink.
  const std::size_t request = ask.system_prompt.size() + ask.lead.size() + piece.size();
  const auto size = core::bytes_that_fit(*overflow, request, piece.size(), ask.max_tokens);
  if (!size) return {};
  return smaller_pieces(piece, *size);
}

}  // namespace

boost::asio::awaitable<std::vector<PieceAnswer>> ask_for_chunk(ModelChat& model, std::string_view base_url,
                                                               const ChunkAsk& ask, std::string_view chunk) {
  std::vector<PieceAnswer> answers;
  auto whole_task = ask_piece(model, base_url, ask, chunk);
  core::Result<std::string> whole = co_await std::move(whole_task);
  if (whole) {
    answers.push_back({std::string(chunk), std::move(*whole)});
    co_return answers;
  }
  const std::vector<std::string> pieces = retry_pieces(whole.error(), ask, chunk);
  // The chunk is still reported, without an answer, so that update_app_state can count its lines
  // as unread.
  if (pieces.empty()) answers.push_back({std::string(chunk), std::nullopt});
  for (const std::string& piece : pieces) {
    auto piece_task = ask_piece(model, base_url, ask, piece);
    core::Result<std::string> answer = co_await std::move(piece_task);
    answers.push_back({piece, answer ? std::optional<std::string>(std::move(*answer)) : std::nullopt});
  }
  co_return answers;
}

std::string unread_lines_note(std::size_t lines, std::string_view source) {
  const bool one = lines == 1;
  return std::to_string(lines) + (one ? " line" : " lines") + " of " + std::string(source) +
         " could not be read into the app: the model's answer for " + (one ? "it" : "them") +
         " was not usable, so what " + (one ? "it holds is" : "they hold is") + " not in the app's data.";
}

}  // namespace quorvel::synthesizer
