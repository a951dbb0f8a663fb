#include "quorvel/commands/extraction_commands.hpp"

#include <exception>
#include <string>
#include <utility>

#include "quorvel/bridge/service_routes.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/media/capture.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

// The document reader's failures are sentences of their own ("Nolk Viewer
// timed out reading the file").
core::CoreError reader_failure(const ingest::NolkError& error) {
  std::string text = ingest::nolk_error_text(error);
  if (error.kind == ingest::NolkError::Kind::ReaderFailed)
    return shell::worded(core::CoreError::validation(std::move(text)));
  return shell::worded(core::CoreError::process(std::move(text)));
}

// The text of a dropped file for its media type (capture processing); a
// failure's message is for the person.
boost::asio::awaitable<core::Result<std::string>> extract_media_text(std::string file_name, std::string media_type,
                                                                     std::string content, media::MediaTools media,
                                                                     bool allow_local_path) {
  auto task = media::process_capture(std::move(media), std::move(media_type), std::move(file_name), std::move(content),
                                     allow_local_path);
  auto text = co_await std::move(task);
  co_return text;
}

CommandTask extract_file_via_nolk(CommandCall& call) {
  auto filename = call.args.text("filename");
  if (!filename) co_return std::unexpected(std::move(filename.error()));
  auto content = call.args.text("content");
  if (!content) co_return std::unexpected(std::move(content.error()));
  const bool allow_local_path = may_read_local_files(call.window);
  // The reader blocks while it works: it runs on the blocking pool. A task
  // that ends without a reading says so.
  using Outcome = std::expected<ingest::NolkResult, std::string>;
  auto task = core::spawn_blocking([&filename, &content, allow_local_path]() -> Outcome {
    try {
      return ingest::read_document_content(*content, *filename, ingest::kDocumentMaxChars, ingest::kDocumentTableRows,
                                           allow_local_path);
    } catch (const std::exception& error) {
      return std::unexpected(std::string(error.what()));
    } catch (...) {
      return std::unexpected(std::string("it stopped without a reading"));
    }
  });
  Outcome read = co_await std::move(task);
  if (!read)
    co_return std::unexpected(shell::worded(core::CoreError::process(
        "The file could not be read: the reading task did not finish (" + read.error() + ").")));
  if (!*read) co_return std::unexpected(reader_failure(read->error()));
  co_return shell::reply_json(ingest::reading_to_json(**read));
}

CommandTask ingest_into_mini_app(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  auto filename = call.args.text("filename");
  if (!filename) co_return std::unexpected(std::move(filename.error()));
  auto content = call.args.text("content");
  if (!content) co_return std::unexpected(std::move(content.error()));
  const std::string media_type = bridge::ingest_kind(*filename);
  auto extracting =
      extract_media_text(*filename, media_type, *content, call.state.media, may_read_local_files(call.window));
  auto extracted = co_await std::move(extracting);
  // A file that could not be read is not added at all: its bytes (a data
  // URL) or its path are no words of the person's, and the tool is left as
  // it was.
  if (!extracted) co_return std::unexpected(std::move(extracted.error()));
  // The same file dropped again (same name, same content) is not added
  // again while its rows are in the tool; the answer says what was added.
  auto adding = call.state.factory->append_app_record(*app_id, std::move(*extracted), std::string(kDesktopDropSource),
                                                      {factory::dropped_file_key(*filename, *content), *filename});
  auto added = co_await std::move(adding);
  // Rows past what a tool may hold are refused in a sentence for the person.
  if (!added && factory::is_over_size_limit(added.error()))
    co_return std::unexpected(shell::worded(std::move(added.error())));
  if (!added) co_return shell::reply_error(added.error());
  co_return shell::reply_value(*added);
}

}  // namespace

bool may_read_local_files(const shell::CallingWindow& window) {
  return window.is_window && window.label == "main";
}

void register_extraction_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("extract_file_via_nolk", extract_file_via_nolk);
  dispatcher.add("ingest_into_mini_app", ingest_into_mini_app);
}

}  // namespace quorvel::commands
