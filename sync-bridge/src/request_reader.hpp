#pragma once
// A request's parser that writes the head straight into the bridge's own
// RequestHead and the body into a string: the HTTP parsing, its checks and
// its limits are Beast's, but no header map of its own is made and copied.
// It also refuses what a reader after the bridge could take otherwise than
// the bridge does (a coding it does not decode, a header it decides by
// given twice), and keeps a chunked body's trailer out of the head.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/optional/optional.hpp>

#include "quorvel/bridge/request_gate.hpp"

namespace quorvel::bridge::detail {

// Why a head was refused by the reader itself; the parse then ends with an
// error.
enum class HeadProblem {
  None,
  // A transfer coding other than chunked (501).
  UnknownCoding,
  // Chunked not once and last, or on an HTTP/1.0 request (400).
  BadCoding,
  // A header the gate or a route decides by, given twice (400).
  DoubledField,
  // A header's value folded onto the next line (400).
  FoldedField,
};

class RequestReader : public boost::beast::http::basic_parser<true> {
 public:
  // The head is cleared and filled; `body` gets the body, once read.
  RequestReader(RequestHead& head, std::string& body);

  // The HTTP version as the request line gave it (11 for HTTP/1.1), 0
  // before the line is in.
  unsigned version() const { return version_; }
  HeadProblem problem() const { return problem_; }
  // The header given twice, as the bridge names it.
  std::string_view doubled() const { return doubled_; }
  // Called with the bytes of a head the parser has just read whole: a line
  // folded onto the next one is refused. The parser reads a fold as one
  // value where another reader may end the header there.
  bool refuses_folds(std::string_view head);

 private:
  using error_code = boost::beast::error_code;
  using text = boost::beast::string_view;
  void on_request_impl(boost::beast::http::verb method, text method_text, text target,
                       int version, error_code& ec) override;
  void on_response_impl(int, text, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field name, text name_text, text value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(text body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, text, error_code& ec) override { ec = {}; }
  std::size_t on_chunk_body_impl(std::uint64_t, text body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override { ec = {}; }

  RequestHead* head_;
  std::string* body_;
  unsigned version_ = 0;
  bool seen_length_ = false;
  bool seen_coding_ = false;
  // Every Transfer-Encoding of the head, joined as one list.
  std::string codings_;
  // The single headers seen so far, one bit each.
  unsigned seen_single_ = 0;
  HeadProblem problem_ = HeadProblem::None;
  std::string_view doubled_;
};

}  // namespace quorvel::bridge::detail
