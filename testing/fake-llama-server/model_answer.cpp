/*
 * Does the model's arithmetic in tokens of four bytes: it sizes the context, counts a request,
 * works out how much the answer may take and cuts the scripted answer to that. The budget from
 * answer_budget is in the unit that cut_to_budget, cut_bytes and run_away take and turn into
 * bytes. The two stream functions share one loop and differ in where a piece may end and how its
 * bytes become text. Nothing is kept between calls.
 */
#include "model_answer.hpp"

#include <algorithm>
#include <utility>

#include "quorvel/core/unicode.hpp"

namespace fake_llama {

namespace {

// What a picture part of a message counts.
constexpr std::uint64_t kPictureTokens = 256;

// The longest start of `text` of at most `bytes` bytes that ends between two
// characters.
std::string_view whole_characters(std::string_view text, std::size_t bytes) {
  // Also keeps text[bytes], the first byte left out, in range below. While that byte continues a
  // character the cut moves back: the bytes 61 C3 A9 cut at 2 give only 61.
  if (bytes >= text.size()) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

std::uint64_t unsigned_member(const Value& body, const char* name, std::uint64_t otherwise) {
  const auto it = body.find(name);
  if (it == body.end()) return otherwise;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // -1 and the like: no limit of its own.
  return otherwise;
}

}  // namespace

std::uint64_t context_size(std::optional<std::uint64_t> asked) {
  if (!asked || *asked == 0) return kModelContextTokens;
  // Rounds up and leaves whole multiples alone: 6000 gives 6255 / 256 = 24 granules, and 4096
  // stays 4096.
  return (*asked + kContextGranule - 1) / kContextGranule * kContextGranule;
}

std::uint64_t tokens_in(std::string_view text) {
  return (text.size() + kBytesPerToken - 1) / kBytesPerToken;
}

std::uint64_t prompt_tokens(const Value& body) {
  if (!body.is_object()) return 0;
  std::uint64_t tokens = 0;
  if (const auto prompt = body.find("prompt"); prompt != body.end() && prompt->is_string())
    tokens += tokens_in(prompt->get_ref<const std::string&>());
  const auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array()) return tokens;
  for (const auto& message : *messages) {
    // Counted before the shape is checked, so an odd message still costs 4. One with the content
    // "hello" costs 4 + 2 = 6.
    tokens += kTokensPerMessage;
    if (!message.is_object()) continue;
    const auto content = message.find("content");
    if (content == message.end()) continue;
    if (content->is_string()) {
      tokens += tokens_in(content->get_ref<const std::string&>());
    } else if (content->is_array()) {
      for (const auto& part : *content) {
        if (!part.is_object()) continue;
        if (part.contains("text") && part.at("text").is_string())
          tokens += tokens_in(part.at("text").get_ref<const std::string&>());
        if (part.contains("image_url")) tokens += kPictureTokens;
      }
    }
  }
  return tokens;
}

std::uint64_t answer_budget(const Value& body, std::uint64_t context_tokens, std::uint64_t prompt) {
  // The comparison keeps the unsigned subtraction from wrapping when the prompt is longer than the
  // context.
  const std::uint64_t room = context_tokens > prompt ? context_tokens - prompt : 0;
  if (!body.is_object()) return room;
  // max_tokens wins over n_predict. With a context of 6144, a prompt of 6000 and 500 asked, the
  // answer gets 144.
  const std::uint64_t asked = unsigned_member(body, "max_tokens", unsigned_member(body, "n_predict", room));
  return std::min(asked, room);
}

WrittenAnswer cut_to_budget(std::optional<Value> reasoning, Value content, std::uint64_t budget) {
  WrittenAnswer out{std::move(reasoning), std::move(content), "stop"};
  std::uint64_t left = budget;
  if (out.reasoning && out.reasoning->is_string()) {
    const std::string& text = out.reasoning->get_ref<const std::string&>();
    if (tokens_in(text) > left) {
      out.reasoning = std::string(whole_characters(text, left * kBytesPerToken));
      if (!out.content.is_string() || !out.content.get_ref<const std::string&>().empty()) out.content = "";
      out.finish_reason = "length";
      return out;
    }
    // Cannot wrap, as the reasoning fits. If it fits exactly, left is 0 and any text in the
    // content is cut to nothing with "length".
    left -= tokens_in(text);
  }
  if (out.content.is_string()) {
    const std::string& text = out.content.get_ref<const std::string&>();
    if (tokens_in(text) > left) {
      out.content = std::string(whole_characters(text, left * kBytesPerToken));
      out.finish_reason = "length";
    }
  }
  return out;
}

WrittenBytes cut_bytes(std::string_view bytes, std::uint64_t budget) {
  const std::uint64_t most = budget * kBytesPerToken;
  // Output that just fills the budget is not cut: with a budget of 2, 8 bytes pass and 9 become 8.
  if (bytes.size() <= most) return {std::string(bytes), false};
  return {std::string(bytes.substr(0, static_cast<std::size_t>(most))), true};
}

namespace {

// Where the character that `text` ends inside begins, when it ends inside
// one: a lead byte among the last three whose continuation bytes have not
// all come.
std::size_t whole_end(std::string_view text) {
  // An unfinished character has at most three bytes, so looking further back is needless. For 61
  // E2 82 the lead E2 wants 3 bytes and has 2, so the end is 1.
  const std::size_t from = text.size() > 3 ? text.size() - 3 : 0;
  for (std::size_t at = text.size(); at > from; --at) {
    const auto c = static_cast<unsigned char>(text[at - 1]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return text.size() - (at - 1) < length ? at - 1 : text.size();
  }
  return text.size();
}

// The longest start of `text` that is whole UTF-8.
std::size_t valid_end(std::string_view text) {
  // Tries each start and keeps the longest valid one. Past a byte that can never read no longer
  // start passes, so pieces() then sends nothing more and the rest gathers in unsent.
  std::size_t good = 0;
  for (std::size_t end = 1; end <= text.size(); ++end)
    if (quorvel::core::json::is_valid_utf8(text.substr(0, end))) good = end;
  return good;
}

// Token by token, what waits goes out up to where the next piece may end.
std::vector<std::pair<std::string, std::uint64_t>> pieces(std::string_view bytes, std::string& unsent, bool lossy) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  unsent.clear();
  std::uint64_t tokens = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kBytesPerToken) {
    unsent += bytes.substr(at, kBytesPerToken);
    ++tokens;
    const std::size_t end = lossy ? whole_end(unsent) : valid_end(unsent);
    // Nothing may go out yet, so the count carries on into the next piece. Tokens still waiting
    // when the bytes end are in no entry.
    if (end == 0) continue;
    const std::string_view piece = std::string_view(unsent).substr(0, end);
    out.emplace_back(lossy ? quorvel::core::unicode::lossy_utf8(piece) : std::string(piece), tokens);
    // piece is a view into unsent, so this must come after its text is stored.
    unsent.erase(0, end);
    tokens = 0;
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::uint64_t>> streamed_pieces(std::string_view bytes, std::string& unsent) {
  return pieces(bytes, unsent, false);
}

std::vector<std::pair<std::string, std::uint64_t>> streamed_pieces_lossy(std::string_view bytes, std::string& unsent) {
  return pieces(bytes, unsent, true);
}

WrittenAnswer run_away(const Value& content, std::uint64_t budget) {
  std::string text;
  if (content.is_string() && !content.get_ref<const std::string&>().empty()) {
    const std::string& whole = content.get_ref<const std::string&>();
    std::size_t first = 1;
    while (first < whole.size() && (static_cast<unsigned char>(whole[first]) & 0xC0) == 0x80) ++first;
    text = whole.substr(0, first);
  }
  // A line break and an indent, again and again, as the measured answers ran.
  constexpr std::string_view kRun = "\n   ";
  // The last run is trimmed to fit: a budget of 2 and content starting with "{" give 1 + 4 + 3 = 8
  // bytes. A budget of 0 still leaves the first character.
  const std::uint64_t bytes = budget * kBytesPerToken;
  while (text.size() < bytes) text += kRun.substr(0, std::min<std::size_t>(kRun.size(), bytes - text.size()));
  return WrittenAnswer{std::nullopt, Value(std::move(text)), "length"};
}

}  // namespace fake_llama
