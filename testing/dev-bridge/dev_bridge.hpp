#pragma once
// The development bridge: a test-only HTTP server on a loopback port that
// lets the front end run in a plain browser against the real application.
// It is never part of the program.
//
//   POST /invoke/<command>   the JSON body is the command's argument object;
//                            the real dispatcher answers over a real
//                            AppState: 200 with the answer, 400 with
//                            {"error": <text>} for arguments the command
//                            could not take, else 422 with {"error": <text>}
//                            when the command refuses
//   POST /invoke             [{command, args}, ...]: the commands side by
//                            side, answered in order by [{value} or
//                            {error}, ...] (the page's reads of many tools)
//   GET  /ws                 the event stream: every SystemEvent of the
//                            state's event channel as one text message
//   POST /dev/build-progress a BuildProgress {app_id, done, total, label} to
//                            publish (a test's stand-in for a builder step)
//   POST /dev/hold-builds    {"hold": true|false}: builds wait until
//                            released or stopped
//   POST /dev/hold-steps     {"after": n}: task steps after the next n wait
//                            (before their settings are filled) until
//                            released ({"after": null}) or their run is
//                            asked to stop
//   GET  /ext/<kind>         an extension part's page from the parts library
//                            (the user's library folder under the data
//                            folder), with the frame's security policy, as
//                            the companion bridge answers it
//   the companion bridge's   /companion, /shared, /assets/..., /api/...: its
//   own routes               route bodies over the state's bridge, so that a
//                            share address, a tool's own window and the
//                            phone capture page opened here reach the real
//                            tools (its gate is left out: only this
//                            computer's pages reach this server)
//   GET  anything else       the built front end (dist/), every unknown path
//                            answering the entry page; its texts (pages,
//                            scripts, style sheets, pictures, JSON) brotli
//                            compressed for a browser that takes that, as
//                            the program serves them: the build's own
//                            compressed copies (the embedding's) when they
//                            hold the file as it is, else compressed here
//
// get_companion_info names this bridge as the server, so the page's event
// stream and HTTP fall-backs come here too. A command the page uses whose
// body the dispatcher may not have yet is answered here while it lacks it:
// get_companion_info (this bridge's address and a token). Cross-origin
// requests from pages on loopback origins are answered with the headers they
// need.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "holding_engine.hpp"
#include "quorvel/bridge/server.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/shell/app_state.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::dev_bridge {

// The brotli forms of the front end's files, each made once while the file
// stays as it is: the build's own copy when `packed` (the embedding's
// folder: "<n>.br" beside "<n>.sha256", the SHA-256 of the file it holds)
// has one that gives the file's bytes back, else one compressed here.
class CompressedFiles {
 public:
  explicit CompressedFiles(std::filesystem::path packed) : packed_(std::move(packed)) {}

  struct Form {
    std::shared_ptr<const std::string> bytes;
    bool from_build = false;  // the build's own copy
  };
  // The form of `bytes`, the content of `file` now; none for a file whose
  // kind is compressed already (fonts, PNG pictures).
  std::optional<Form> brotli(const std::filesystem::path& file, const std::string& bytes);

 private:
  struct Kept {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type changed;
    Form form;
  };
  std::optional<std::string> build_copy(const std::filesystem::path& file, const std::string& bytes);

  std::filesystem::path packed_;
  std::mutex mutex_;
  bool digests_read_ = false;
  std::unordered_map<std::string, std::filesystem::path> by_digest_;  // SHA-256 hex -> its .br
  std::unordered_map<std::string, Kept> kept_;                        // file path -> its form
};

// Whether an Accept-Encoding header takes brotli: "br" among its codings,
// not with q=0.
bool accepts_brotli(std::string_view accept_encoding);

struct DevBridgeState {
  std::unique_ptr<shell::AppState> state;
  std::unique_ptr<shell::Dispatcher> dispatcher;
  std::shared_ptr<HoldingEngine> engine;
  std::filesystem::path dist;
  std::shared_ptr<CompressedFiles> compressed;  // none: files go as they are
  std::uint16_t port = 0;
  std::string pairing_token;
  // The companion bridge's routes (made when serving starts).
  std::shared_ptr<bridge::BridgeRouter> routes;
};

// The file under `dist` that answers a request path: the asset itself, else
// "<path>.html", "<path>/index.html", then the entry page, in the form for
// a browser that the request's query opens (core/entry_pages.hpp); none
// when the path tries to leave the folder or nothing answers.
std::optional<std::filesystem::path> dist_file_for(const std::filesystem::path& dist, std::string_view target);
std::string content_type_for(const std::filesystem::path& file);
// The file of the built front end at a relative asset path, exactly (none
// for a path that leaves the folder or names no file); the companion
// bridge's pages are served from these.
std::optional<std::filesystem::path> dist_asset(const std::filesystem::path& dist, std::string_view path);

// Whether a page of this origin may call the bridge from another origin.
bool loopback_origin(std::string_view origin);

// The CompanionInfo the page is given: the command's own answer (when the
// dispatcher knows it) with this bridge as server_url, else one made here.
core::json::Value companion_info_here(const core::json::Value* answered, std::uint16_t port, std::string_view token);

// Binds 127.0.0.1 at `port` (0: any free port); answers the bound port, or
// none when nothing could be bound. The listener is kept for start_serving.
std::optional<std::uint16_t> bind_loopback(std::uint16_t port);

// Serves on the bound listener until the runtime stops.
void start_serving(std::shared_ptr<DevBridgeState> bridge);

}  // namespace quorvel::dev_bridge
