#pragma once
// Shared plumbing of the record readers and writers (blueprint.cpp,
// records.cpp): the record code is written once against a source or a
// writer, and these helpers turn it into the public text and value forms.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"
#include "quorvel/core/json_read.hpp"

namespace quorvel::core::record_io {

// The required mask of a record from the numbers of its required fields.
constexpr std::uint64_t required(std::initializer_list<int> fields) {
  std::uint64_t mask = 0;
  for (int f : fields) mask |= std::uint64_t{1} << f;
  return mask;
}

// One whole JSON text: the record, then only whitespace.
template <class T, class Read>
Result<T> from_text(std::string_view text, Read read, json::RepeatedKeys repeated = json::RepeatedKeys::LastWins) {
  json::TextSource src(text, 128, repeated);
  T out{};
  if (!read(src, out) || !src.finish()) return std::unexpected(CoreError::validation(src.error_text()));
  return out;
}

template <class T, class Read>
Result<T> from_value(const json::Value& value, Read read) {
  json::ValueSource src(value);
  T out{};
  if (!read(src, out) || !src.finish()) return std::unexpected(CoreError::validation(src.error_text()));
  return out;
}

template <class T, class Write>
Result<std::string> to_text(const T& record, json::Style style, Write write) {
  std::string out;
  json::Writer w(out, style);
  write(w, record);
  if (w.failed()) return std::unexpected(CoreError::validation(w.error()));
  return out;
}

// Reads a list into a vector, each element by `read_element(src, element)`.
template <class Src, class Vec, class ReadElement>
bool read_vector(Src& src, Vec& out, ReadElement read_element) {
  out.clear();
  return src.read_list([&]() -> bool {
    out.emplace_back();
    return read_element(src, out.back());
  });
}

template <class Src>
bool read_text_element(Src& src, std::string& out) {
  return src.read_string(out);
}

}  // namespace quorvel::core::record_io
