#pragma once
// The document reader's error. Callers show its display text unchanged.

#include <string>

namespace quorvel::ingest {

struct NolkError {
  enum class Kind { Unavailable, TimedOut, WorkerStopped, ReaderFailed };
  Kind kind = Kind::Unavailable;
  std::string text;  // empty for TimedOut

  static NolkError unavailable(std::string text) { return {Kind::Unavailable, std::move(text)}; }
  static NolkError timed_out() { return {Kind::TimedOut, {}}; }
  static NolkError worker_stopped(std::string text) { return {Kind::WorkerStopped, std::move(text)}; }
  static NolkError reader_failed(std::string text) { return {Kind::ReaderFailed, std::move(text)}; }

  bool operator==(const NolkError&) const = default;
};

// "Nolk Viewer is not available: {}", "Nolk Viewer timed out reading the
// file", "Nolk Viewer worker stopped: {}", "Nolk Viewer reader failed: {}".
std::string nolk_error_text(const NolkError& error);

}  // namespace quorvel::ingest
