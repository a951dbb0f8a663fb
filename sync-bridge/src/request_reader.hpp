#pragma once
// A request's parser that writes the head straight into the bridge's own
// RequestHead and the body into a string: the HTTP parsing, its checks and
// its limits are Beast's, but no header map of its own is made and copied.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/optional/optional.hpp>

#include "quorvel/bridge/request_gate.hpp"

namespace quorvel::bridge::detail {

class RequestReader : public boost::beast::http::basic_parser<true> {
 public:
  // The head is cleared and filled; `body` gets the body, once read.
  RequestReader(RequestHead& head, std::string& body);

  // The HTTP version as the request line gave it (11 for HTTP/1.1), 0
  // before the line is in.
  unsigned version() const { return version_; }

 private:
  using error_code = boost::beast::error_code;
  using text = boost::beast::string_view;
  void on_request_impl(boost::beast::http::verb method, text method_text, text target,
                       int version, error_code& ec) override;
  void on_response_impl(int, text, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field name, text name_text, text value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override { ec = {}; }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(text body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, text, error_code& ec) override { ec = {}; }
  std::size_t on_chunk_body_impl(std::uint64_t, text body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override { ec = {}; }

  RequestHead* head_;
  std::string* body_;
  unsigned version_ = 0;
  bool seen_length_ = false;
};

}  // namespace quorvel::bridge::detail
