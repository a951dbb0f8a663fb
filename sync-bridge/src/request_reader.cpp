// The bridge's request parser: Beast's HTTP parsing, with what it reads kept
// where the bridge reads it.

#include "request_reader.hpp"

#include <algorithm>
#include <array>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace quorvel::bridge::detail {

namespace http = boost::beast::http;

namespace {

// The headers the gate, the routes or the event stream decide by: two of
// one could be read as the first by one reader and as the last by another.
constexpr std::array<std::string_view, 9> kSingleHeaders = {
    "Host",           "Origin",         "x-quorvel-token",   "Cookie", "Content-Type", "Sec-Fetch-Site",
    "Sec-Fetch-Mode", "Sec-Fetch-Dest", "Sec-WebSocket-Key",
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// What a list of transfer codings asks for: chunked once and last, and
// nothing else, is the only one the bridge reads a body by.
HeadProblem codings_problem(std::string_view list) {
  std::size_t chunked = 0;
  std::size_t others = 0;
  bool last_chunked = false;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view coding = trimmed(list.substr(0, comma));
    // A list may hold empty elements; they name nothing.
    if (!coding.empty()) {
      last_chunked = boost::beast::iequals(coding, "chunked");
      if (last_chunked) {
        ++chunked;
      } else {
        ++others;
      }
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // Without chunked last the body has no end to read it to.
  if (!last_chunked || chunked != 1) return HeadProblem::BadCoding;
  return others > 0 ? HeadProblem::UnknownCoding : HeadProblem::None;
}

}  // namespace

RequestReader::RequestReader(RequestHead& head, std::string& body) : head_(&head), body_(&body) {
  head_->clear_headers();
  body_->clear();
}

void RequestReader::on_request_impl(http::verb, text method_text, text target, int version,
                                    error_code& ec) {
  head_->method.assign(method_text.data(), method_text.size());
  head_->target.assign(target.data(), target.size());
  version_ = static_cast<unsigned>(version);
  ec = {};
}

void RequestReader::on_field_impl(http::field name, text name_text, text value, error_code& ec) {
  ec = {};
  // A chunked body's trailer: its fields come after the gate has judged the
  // head, so they are never taken into it (the parser has checked their
  // form); the request is served as if they were not sent.
  if (is_header_done()) return;
  const std::string_view field_name(name_text.data(), name_text.size());
  for (std::size_t i = 0; i < kSingleHeaders.size(); ++i) {
    if (!boost::beast::iequals(field_name, kSingleHeaders[i])) continue;
    if ((seen_single_ & (1u << i)) != 0) {
      problem_ = HeadProblem::DoubledField;
      doubled_ = kSingleHeaders[i];
      ec = http::error::bad_field;
      return;
    }
    seen_single_ |= 1u << i;
  }
  if (name == http::field::transfer_encoding) {
    if (seen_coding_) codings_ += ',';
    codings_.append(value.data(), value.size());
    seen_coding_ = true;
  }
  // A length the parser would take (the same number twice, or as a list)
  // is refused all the same: whoever reads a request after the bridge may
  // take it otherwise.
  if (name == http::field::content_length) {
    const bool digits =
        !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
      ec = http::error::bad_content_length;
      return;
    }
    if (seen_length_) {
      ec = http::error::multiple_content_length;
      return;
    }
    seen_length_ = true;
  }
  head_->add_header(field_name, std::string_view(value.data(), value.size()));
  ec = {};
}

bool RequestReader::refuses_folds(std::string_view head) {
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    if (at + 2 < head.size() && (head[at + 2] == ' ' || head[at + 2] == '\t')) {
      problem_ = HeadProblem::FoldedField;
      return true;
    }
  }
  return false;
}

void RequestReader::on_header_impl(error_code& ec) {
  ec = {};
  if (!seen_coding_) return;
  problem_ = codings_problem(codings_);
  // An HTTP/1.0 request has no chunked coding: whoever reads it after the
  // bridge may take its body otherwise.
  if (problem_ == HeadProblem::None && version_ < 11) problem_ = HeadProblem::BadCoding;
  if (problem_ != HeadProblem::None) ec = http::error::bad_transfer_encoding;
}

void RequestReader::on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) {
  ec = {};
  if (!length) return;
  if (*length > body_->max_size()) {
    ec = http::error::buffer_overflow;
    return;
  }
  // The parser's body limit has judged the length already.
  body_->reserve(static_cast<std::size_t>(*length));
}

std::size_t RequestReader::on_body_impl(text body, error_code& ec) {
  if (body.size() > body_->max_size() - body_->size()) {
    ec = http::error::buffer_overflow;
    return 0;
  }
  body_->append(body.data(), body.size());
  ec = {};
  return body.size();
}

std::size_t RequestReader::on_chunk_body_impl(std::uint64_t, text body, error_code& ec) {
  return on_body_impl(body, ec);
}

}  // namespace quorvel::bridge::detail
