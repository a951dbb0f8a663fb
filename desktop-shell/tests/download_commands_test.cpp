// download_model_artifact through the dispatcher against a loopback HTTP
// server: a whole download, resuming with a Range request, a refusal, a
// wrong digest, argument and key failures, and a stalled transfer that ends
// by itself and leaves its key free for the next try.

#include "quorvel/engine/model_download.hpp"
#include "settings_support.hpp"

namespace shell_test {
namespace {

// The tests send the download command through the dispatcher while an in-process HTTP server
// answers with whatever function the test last installed. Set-up points the model source at that
// server and gives the whole catalogue one digest and one size, so a test can use a real key and
// get the same 10000 bytes. A test installs its answer first, then issues the command, and
// afterwards compares the reply, the files under the models directory, the recorded status and the
// requests the server saw. The installed answer is shared between the test's thread and the
// server's, so it sits behind a mutex.
std::string body_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

// The extra text goes in directly before the Connection line, so it must end with its own CRLF.
// The length is what the client is told to expect, and a test may send fewer bytes than that.
std::string answer_head(int status, std::size_t length, std::string_view reason = "OK", std::string_view extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n" + std::string(extra) + "Connection: close\r\n\r\n";
}

class DownloadTest : public SettingsFixture {
 protected:
  static constexpr std::size_t kSize = 10000;
  // The letters repeat from a to z, so a piece joined at the wrong offset shows up unless it is
  // off by a multiple of 26. Offset 1000, for example, holds 'm', since 1000 % 26 is 12.
  const std::string content = body_bytes(kSize);

  std::mutex respond_mutex;
  // Empty until a test calls serve; a request that arrives before then gets no bytes from the
  // handler.
  LoopbackServer::Respond respond;
  std::unique_ptr<LoopbackServer> server;

  void configure(shell::AppStateOptions& options) override {
    server = std::make_unique<LoopbackServer>(
        [this](const SeenRequest& request, const LoopbackServer::Send& send, const std::atomic<bool>& stopping) {
          LoopbackServer::Respond now;
          {
            // The function is copied under the lock and called after it is released. A responder
            // that waits, as in the stall test, would otherwise hold the mutex and block the next
            // call to serve.
            std::lock_guard lock(respond_mutex);
            now = respond;
          }
          if (now) now(request, send, stopping);
        });
    // The address comes from the running server, so the server has to be created before this line.
    set_env("QUORVEL_MODELS_FROM", server->base_url());
    write_file(dir / "expected.bin", content);
    const std::string digest = engine::sha256_file(dir / "expected.bin").value();
    std::vector<engine::ModelCatalogueEntry> catalogue = engine::shipped_model_catalogue();
    // The shipped keys and filenames stay as they are; the digest and size are replaced so that
    // the test body passes the checks.
    for (auto& entry : catalogue) {
      entry.sha256 = digest;
      entry.expected_bytes = kSize;
    }
    options.engine_options.store.catalogue = catalogue;
    // A transfer below 1 KiB/s for a second counts as stopped.
    options.engine_options.store.client.stall_limit = {1024, std::chrono::seconds(1)};
  }

  void TearDown() override {
    // The pointer is still null if set-up ended before configure created the server.
    if (server) server->stop();
  }

  // Takes effect from the next request; one already being answered keeps the copy it took.
  void serve(LoopbackServer::Respond r) {
    std::lock_guard lock(respond_mutex);
    respond = std::move(r);
  }

  // The lookup result is dereferenced unchecked, so the key must be in the catalogue.
  const engine::ModelCatalogueEntry& entry(std::string_view key) {
    return *state->engine->model_store().find_entry(key);
  }
  fs::path target(std::string_view key) { return dir / "models" / entry(key).filename; }
  fs::path part(std::string_view key) { return engine::partial_download_path(target(key)); }
  std::optional<engine::DownloadStatus> status(std::string_view key) {
    return state->engine->model_store().status_of(key);
  }
  // Serves the whole file, or the rest of it when a range is asked and
  // `honour_range` holds.
  void serve_file(bool honour_range = true) {
    // The flag is captured by value because the responder runs after serve_file has returned. A
    // request for "bytes=1000-" gets status 206, a length of 9000 and "Content-Range: bytes
    // 1000-9999/10000".
    serve([this, honour_range](const SeenRequest& request, const LoopbackServer::Send& send, const std::atomic<bool>&) {
      if (honour_range && request.range.starts_with("bytes=")) {
        // Skips the six characters of "bytes="; the number parse then stops at the dash, so
        // "1000-" gives 1000.
        const std::size_t from = std::stoul(request.range.substr(6));
        const std::string range = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(kSize - 1) +
                                  "/" + std::to_string(kSize) + "\r\n";
        send(answer_head(206, kSize - from, "Partial Content", range) + content.substr(from));
        return;
      }
      send(answer_head(200, kSize) + content);
    });
  }
};

TEST_F(DownloadTest, WholeDownloadAnswersTheRowOnDisk) {
  serve_file();
  const std::string text = ok("download_model_artifact", R"({"artifactKey":"whisper_audio"})");
  const json::Value row = j(text);
  EXPECT_EQ(row["key"], "whisper_audio");
  EXPECT_EQ(row["exists_on_disk"], true);
  EXPECT_EQ(row["size_bytes"], kSize);
  EXPECT_EQ(read_file(target("whisper_audio")), content);
  EXPECT_FALSE(fs::exists(part("whisper_audio")));
  EXPECT_EQ(status("whisper_audio")->status, "completed");
  ASSERT_EQ(server->requests().size(), 1u);
  // With no part file to continue from, the request carries no range.
  EXPECT_EQ(server->requests()[0].range, "");
  // The key order of the row.
  expect_key_order(text, {"key", "role", "repo_id", "filename", "fallback_filename", "download_url", "local_path",
                          "exists_on_disk", "size_bytes", "expected_bytes", "sha256", "needed"});
}

TEST_F(DownloadTest, ArgumentAndKeyFailures) {
  EXPECT_EQ(fails("download_model_artifact", R"({"artifact_key":"whisper_audio"})"),
            "invalid args `artifactKey` for command `download_model_artifact`: command download_model_artifact "
            "missing required key artifactKey");
  EXPECT_EQ(fails("download_model_artifact", R"({"artifactKey":3})"),
            "invalid args `artifactKey` for command `download_model_artifact`: invalid type: integer `3`, expected a "
            "string");
  // Keys are matched with their case: the catalogue has primary_llm, not Primary_llm.
  EXPECT_EQ(fails("download_model_artifact", R"({"artifactKey":"Primary_llm"})"),
            "The model catalogue has no file Primary_llm.");
  // These failures come before a transfer begins, so they leave neither a status nor a request
  // behind.
  EXPECT_EQ(status("primary_llm"), std::nullopt);
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(DownloadTest, APartFileIsResumedWithARange) {
  fs::create_directories(dir / "models");
  // The first 1000 bytes are genuine, so the final comparison holds if they are kept and the other
  // 9000 are added after them.
  write_file(part("mmproj_vision"), content.substr(0, 1000));
  serve_file();
  ok("download_model_artifact", R"({"artifactKey":"mmproj_vision"})");
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].range, "bytes=1000-");
  EXPECT_EQ(read_file(target("mmproj_vision")), content);

  // A server that ignores the range rewrites the file from its start.
  fs::remove(target("mmproj_vision"));
  // Capitals occur nowhere in the content, so any of these ten bytes left in place, or a body
  // appended after them, would spoil the result.
  write_file(part("mmproj_vision"), "XXXXXXXXXX");
  serve_file(false);
  ok("download_model_artifact", R"({"artifactKey":"mmproj_vision"})");
  EXPECT_EQ(read_file(target("mmproj_vision")), content);
}

TEST_F(DownloadTest, RefusalAndWrongDigest) {
  serve([](const SeenRequest&, const LoopbackServer::Send& send, const std::atomic<bool>&) {
    send(answer_head(404, 0, "Not Found"));
  });
  EXPECT_EQ(fails("download_model_artifact", R"({"artifactKey":"primary_llm"})"),
            "Inference error: The download was refused (404) by 127.0.0.1:" + std::to_string(server->port()) + ".");
  EXPECT_EQ(status("primary_llm")->status, "failed");

  serve([this](const SeenRequest&, const LoopbackServer::Send& send, const std::atomic<bool>&) {
    std::string wrong = content;
    // One byte changes from 'f' to '#' and the length stays 10000, so a size check passes and the
    // digest has to catch it.
    wrong[5] = '#';
    send(answer_head(200, kSize) + wrong);
  });
  EXPECT_EQ(fails("download_model_artifact", R"({"artifactKey":"primary_llm"})"),
            "Inference error: The download was not the file Quorvel expects, so it was not kept. Press Download to "
            "fetch it again.");
  // Bad bytes must not stay as a part file, or the next try would resume on top of them.
  EXPECT_FALSE(fs::exists(part("primary_llm")));
  EXPECT_EQ(status("primary_llm")->downloaded_bytes, 0u);
}

// The same catalogue with no digest for the projector, as the shipped one
// has none.
class UncheckedDownloadTest : public DownloadTest {
 protected:
  void configure(shell::AppStateOptions& options) override {
    // The base has to run first, since it fills the catalogue that the loop then edits.
    DownloadTest::configure(options);
    for (auto& entry : *options.engine_options.store.catalogue)
      if (entry.key == "mmproj_vision") entry.sha256.clear();
  }
};

TEST_F(UncheckedDownloadTest, AFileWithoutADigestIsRefusedBeforeAnyRequest) {
  // A working answer is installed on purpose: a request made by mistake would succeed and appear
  // in the server's list.
  serve_file();
  EXPECT_EQ(fails("download_model_artifact", R"({"artifactKey":"mmproj_vision"})"),
            "Validation error: Quorvel has no checked digest for mmproj-F16.gguf, so it does not download it: the "
            "model catalogue must give its SHA-256.");
  EXPECT_TRUE(server->requests().empty());
  EXPECT_EQ(status("mmproj_vision"), std::nullopt);
  EXPECT_FALSE(fs::exists(part("mmproj_vision")));
}

TEST_F(DownloadTest, AStalledTransferEndsAndLeavesItsKeyFree) {
  // Half the body, then nothing more while the connection stays open.
  std::atomic<bool> stalled{false};
  serve([this, &stalled](const SeenRequest&, const LoopbackServer::Send& send, const std::atomic<bool>& stopping) {
    send(answer_head(200, kSize) + content.substr(0, kSize / 2));
    stalled = true;
    // The connection is held for up to 20 seconds, longer than the 15 allowed below, so the
    // client's own stall limit has to end the transfer. The stopping flag lets the server shut
    // down sooner.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!stopping && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  });
  // Written by the runner thread and read after the join, so it needs no lock.
  std::optional<shell::CommandReply> first;
  std::thread runner(
      [this, &first] { first = call("download_model_artifact", R"({"artifactKey":"writer_adapter"})"); });
  while (!stalled) std::this_thread::sleep_for(5ms);
  // While it runs, the key is held.
  EXPECT_EQ(fails("download_model_artifact", R"({"artifactKey":"writer_adapter"})"),
            "Validation error: That file is already being downloaded.");
  const auto started = std::chrono::steady_clock::now();
  runner.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  ASSERT_TRUE(first.has_value());
  ASSERT_FALSE(first->has_value());
  EXPECT_EQ(quorvel::core::shown_text(first->error()),
            "Inference error: The download stopped part of the way. Press Download again and it carries on from "
            "there.");
  EXPECT_EQ(status("writer_adapter")->status, "failed");
  // Unlike a wrong digest, a stall keeps its 5000 bytes for the next try to build on.
  EXPECT_EQ(fs::file_size(part("writer_adapter")), kSize / 2);

  // The next call is let in and carries on from the part file.
  serve_file();
  const json::Value row = ok_value("download_model_artifact", R"({"artifactKey":"writer_adapter"})");
  EXPECT_EQ(row["exists_on_disk"], true);
  // The stalled request is in the list too, so the latest one is the one to look at.
  EXPECT_EQ(server->requests().back().range, "bytes=" + std::to_string(kSize / 2) + "-");
  EXPECT_EQ(read_file(target("writer_adapter")), content);
}

}  // namespace
}  // namespace shell_test
