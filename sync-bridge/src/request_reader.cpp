// The bridge's request parser: Beast's HTTP parsing, with what it reads kept
// where the bridge reads it.

#include "request_reader.hpp"

#include <algorithm>

#include <boost/beast/http/error.hpp>

namespace quorvel::bridge::detail {

namespace http = boost::beast::http;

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
  head_->add_header(std::string_view(name_text.data(), name_text.size()), std::string_view(value.data(), value.size()));
  ec = {};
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
