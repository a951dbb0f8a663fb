#pragma once
// What the stand-in model server was told to do: its command line and the
// script of answers it plays back.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/core/json.hpp"

namespace fake_llama {

using quorvel::core::json::Value;

// A startup failure: the message goes to stderr and the process exits with
// the code (1 for what the real server refuses, 2 for a broken script or log).
struct StartupError {
  int code = 1;
  std::string message;
};

struct Options {
  std::vector<std::string> args;  // argv[1..] as given
  // --version, --help: print the version or the usage and end, as the real
  // server does.
  bool version_requested = false;
  bool help_requested = false;
  std::string model;
  std::optional<std::string> mmproj;
  std::string host = "127.0.0.1";
  std::uint16_t port = 8080;
  std::optional<std::string> api_key;  // none: every request is let in
  // Every --lora value in order, as given; what they mean depends on the
  // version (lora_paths).
  std::vector<std::string> lora_values;
  // The adapters loaded.
  std::vector<std::string> loras;
  bool lora_init_without_apply = false;
  // The -fa value as given; whether it is one depends on the version.
  std::optional<std::string> flash_attn;
  // -c: the context size in tokens; none: the model's own.
  std::optional<std::uint64_t> context_tokens;
  std::optional<std::string> script_path;
  std::optional<std::string> log_path;
  // What the real server warns about on stderr (a repeated flag).
  std::vector<std::string> warnings;
};

// One event of a streamed answer: a raw line written as it stands, a delta
// with content and reasoning pieces, or an error in one of the two forms real
// servers use ("data: {"error":...}" and the end of the stream, or an
// "error: {...}" line after which the stream goes on).
struct Event {
  std::optional<std::string> raw_line{};
  std::optional<Value> content{};
  std::optional<Value> reasoning_content{};
  std::optional<Value> error{};       // the error object
  std::optional<Value> error_line{};  // the error object
  // A piece the stand-in cut out of bytes itself: the tokens the model took
  // for it (it already fits the budget).
  std::optional<std::uint64_t> spent{};
};

// How the server answers output that is not UTF-8 (an answer's
// "content_hex"): its bytes that never read as U+FFFD, or the answer failed
// as output it cannot read. None: as the chat template has it.
enum class NotUtf8 { Replaced, Unreadable };

// One scripted answer of a route.
struct Reply {
  std::optional<int> status;
  int delay_ms = 0;
  bool drop = false;
  std::optional<int> exit_code;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> content_type;
  std::optional<std::string> body;  // raw text
  std::optional<Value> json;        // body as compact JSON
  // Chat and completion answers.
  std::optional<Value> content;
  // The content as bytes ("content_hex"), for an answer that is not UTF-8.
  std::optional<std::string> content_bytes;
  std::optional<NotUtf8> not_utf8;
  std::optional<Value> reasoning_content;
  std::optional<std::vector<Event>> events;
  bool done = true;
  std::string line_end = "\n";
  std::optional<Value> top_logprobs;
  std::optional<Value> probs;
  std::optional<Value> completion_probabilities;
  // How the body goes out.
  std::vector<std::size_t> split_at;
  std::size_t chunk_bytes = 0;
  int chunk_delay_ms = 0;
  std::optional<bool> chunked;
  std::optional<std::size_t> drop_after_bytes;
};

// Where a rule looks for its texts in a request.
enum class Field { System, User, Schema, Prompt, Body };

// An answer chosen by what the request holds: every text of every condition
// must be found (byte for byte) in its field.
struct Rule {
  std::string name;
  std::optional<std::string> route;  // none: any route
  std::vector<std::pair<Field, std::vector<std::string>>> when;
  std::vector<Reply> replies;  // in order; the last one repeats
};

// The build the stand-in says it is (and behaves as) by default.
inline constexpr std::uint32_t kDefaultBuild = 10309;
// Builds before this one take -fa as a switch without a value.
inline constexpr std::uint32_t kFirstBuildWithFlashAttnValue = 6250;
// From this build on (in the stand-in's model of the change), --lora takes
// comma-separated paths and a repeated flag keeps only its last value;
// before it, each --lora is one path and the flag may be repeated.
inline constexpr std::uint32_t kFirstBuildWithLoraList = 7000;
// From this build on (the stand-in knows this one and the earlier ones it
// was measured against), a stop signal ends the server once the streams it
// holds had their first ping, and a client that goes away is seen at once
// only for a stream: a request that is not streamed finds out on the next
// look, up to plain_cancel_ms later. Before it, the server never ended by
// itself while it held an answer, and saw every client go at once.
inline constexpr std::uint32_t kFirstBuildEndingHeldStreams = 10309;

// The chat template the model runs with, which decides how its output is
// read. The catalogue model's own template allows no code fence and reads a
// character cut in two as U+FFFD; a plain ChatML template lets the model
// open a fence before a JSON answer, and fails any answer that does not
// read whole (a fence the limit cut, bytes that are not UTF-8).
enum class ChatTemplate { Catalogue, ChatMl };

struct Script {
  std::uint32_t version = kDefaultBuild;
  // Replace the whole --version output (written to stderr) and --help
  // output (written to stdout).
  std::optional<std::string> version_output;
  std::optional<std::string> help_output;
  int loading_ms = 0;
  bool never_healthy = false;
  std::optional<int> exit_code;
  int exit_after_ms = 0;
  std::string stderr_text;
  ChatTemplate chat_template = ChatTemplate::Catalogue;
  // How often a stream held after a stop signal gets a ping ("ping_ms").
  int held_ping_ms = 30000;
  // How often a request that is not streamed looks whether its client is
  // still there (from kFirstBuildEndingHeldStreams on).
  int plain_cancel_ms = 1000;
  // Tried in order before the routes' lists.
  std::vector<Rule> rules;
  // "METHOD /path" -> answers in order; the last one repeats.
  std::map<std::string, std::vector<Reply>> routes;
};

// Reads the command line (argv[1..]); --api-key-file is read here (its first
// line is the key). Script and log paths fall back to
// QUORVEL_FAKE_LLAMA_SCRIPT and QUORVEL_FAKE_LLAMA_LOG.
std::optional<StartupError> parse_command_line(int argc, char** argv, Options& out);

// Parses a script text; unknown members are refused so that a typo in a test
// does not go unnoticed.
std::optional<StartupError> parse_script(std::string_view text, Script& out);
// Reads the script at `path` (none: "{}") with the members that
// QUORVEL_FAKE_LLAMA_DEFAULTS holds (a JSON object) for those it does not
// give, so that a whole test run can meet another form of the server.
std::optional<StartupError> load_script(const std::optional<std::string>& path, Script& out);

// Whether the build ends once its held streams had their first ping (and
// sees a plain request's client go only on its next look).
bool ends_held_streams(const Script& script);

// The flags whose meaning depends on the build the script names (-fa).
std::optional<StartupError> check_flags_for_version(const Options& options, const Script& script);

// What --version writes to stderr, and --help to stdout.
std::string version_text(const Script& script);
std::string help_text(const Script& script);

// The adapter paths the --lora values give for the script's build, and the
// warnings the real server writes about them.
std::vector<std::string> lora_paths(const Options& options, const Script& script, std::vector<std::string>& warnings);

}  // namespace fake_llama
