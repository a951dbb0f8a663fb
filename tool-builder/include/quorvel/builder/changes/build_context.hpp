#pragma once
// What a build or a change of a tool is handed by the engine around it: the
// model access, the stop flag, where its progress goes, and the answer it
// makes (the tool's parts, data, notes and the rest as they are to become).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/service_records.hpp"

namespace quorvel::builder {

// The build's answer: the tool's parts, data, notes and the rest as they are
// to become.
using ToolBuildResult = core::ToolChange;

// Where a build's progress goes: app id, done, total, label.
using BuildProgressSink =
    std::function<void(std::string_view app_id, std::uint32_t done, std::uint32_t total, std::string_view label)>;

// What a build needs of the engine around it. Borrowed for the build.
struct BuildContext {
  ModelAccess& model;
  const std::atomic<bool>& stop;  // this build's stop; read, never written
  BuildProgressSink progress;     // may be empty
  // The wait before the outline is asked a second time.
  std::chrono::milliseconds outline_retry_pause{3000};
  // The tool's data as it stands, read only; none when it is not known. A
  // key that holds something there is never given to a new list or box.
  const core::json::Value* data = nullptr;

  bool stopped() const { return stop.load(); }
  // Waits `span`, or less when the build is stopped meanwhile: true when it
  // waited the whole span.
  boost::asio::awaitable<bool> pause(std::chrono::milliseconds span) const;
  void report(std::string_view app_id, std::uint32_t done, std::uint32_t total, std::string_view label) const;
};

}  // namespace quorvel::builder
