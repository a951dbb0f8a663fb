/*
 * Puts errors into words and makes storage errors out of lower-level ones. format_core_error
 * prefixes the text according to the error's kind, shown_text leaves the prefix off for errors
 * marked Worded, and core_error_debug writes a quoted form that names the kind. In the other
 * direction, the storage_error functions wrap an I/O error code or a JSON error text in a
 * CoreError.
 */
#include "quorvel/core/error.hpp"

#include <cstdio>
#include <cstring>

namespace quorvel::core {

std::string format_core_error(const CoreError& error) {
  const std::string& t = error.text();
  switch (error.kind()) {
    case CoreError::Kind::Inference: return "Inference error: " + t;
    case CoreError::Kind::Connector: return "Connector error (" + error.connector_id() + "): " + t;
    case CoreError::Kind::Validation: return "Validation error: " + t;
    case CoreError::Kind::ManifestApproval: return "Manifest approval error: " + t;
    case CoreError::Kind::Storage: return "Storage error: " + t;
    case CoreError::Kind::MediaPipeline: return "Media pipeline error: " + t;
    case CoreError::Kind::Sync: return "Sync error: " + t;
    case CoreError::Kind::Process: return "Process error: " + t;
    // What is missing is said in a sentence of its own ("There is no tool
    // app-x on this computer."), read as it stands.
    case CoreError::Kind::NotFound:
    case CoreError::Kind::CannotPlan: return t;
  }
  // Reached only by a value outside the cases above. With no default label, the compiler can warn
  // when a new kind is not handled.
  return t;
}

std::string shown_text(const CoreError& error) {
  return error.mark() == CoreError::Mark::Worded ? error.text() : format_core_error(error);
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // Unsigned matters: as a signed char, a UTF-8 byte would be negative, pass the c < 0x20 test and
  // be escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string core_error_debug(const CoreError& error) {
  auto one = [&](const char* name) { return std::string(name) + "(" + debug_quote(error.text()) + ")"; };
  switch (error.kind()) {
    case CoreError::Kind::Inference: return one("Inference");
    case CoreError::Kind::Connector:
      // The one kind written with two named fields, since it also carries a connector id.
      return "Connector { connector_id: " + debug_quote(error.connector_id()) +
             ", message: " + debug_quote(error.text()) + " }";
    case CoreError::Kind::Validation: return one("Validation");
    case CoreError::Kind::ManifestApproval: return one("ManifestApproval");
    case CoreError::Kind::Storage: return one("Storage");
    case CoreError::Kind::MediaPipeline: return one("MediaPipeline");
    case CoreError::Kind::Sync: return one("Sync");
    case CoreError::Kind::NotFound: return one("NotFound");
    case CoreError::Kind::CannotPlan: return one("CannotPlan");
    case CoreError::Kind::Process: return one("Process");
  }
  return one("Unknown");
}

std::string io_error_text(const std::error_code& error) {
  // In these two categories the value is treated as an errno number: on Linux, ENOENT gives "No
  // such file or directory (os error 2)". Other categories supply their own message, without a
  // number.
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    // strerror_r's GNU form answers a pointer that may or may not be the buffer.
    char buf[256];
    const char* msg = strerror_r(error.value(), buf, sizeof buf);
    return std::string(msg) + " (os error " + std::to_string(error.value()) + ")";
  }
  return error.message();
}

// Keeps the number beside the text under the same category test as io_error_text, so a code from
// another category is not mistaken for an errno.
CoreError storage_error_from_io(const std::error_code& error) {
  CoreError e = CoreError::storage(io_error_text(error));
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    e.os_error_ = error.value();
  return e;
}

CoreError storage_error_from_json(std::string_view json_error_text) {
  return CoreError::storage(std::string(json_error_text));
}

}  // namespace quorvel::core
