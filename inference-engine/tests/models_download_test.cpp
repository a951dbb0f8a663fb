// Downloads from a loopback server through QUORVEL_MODELS_FROM: resume, the
// size guard, the digest check, the rename, refusals and stalls, and two
// downloads of one key.

#include <gtest/gtest.h>

#include <latch>
#include <ostream>

#include "models_test_support.hpp"
#include "quorvel/engine/model_download.hpp"
#include "quorvel/engine/models.hpp"

namespace {

using namespace models_test;
using quorvel::core::CoreError;
using quorvel::testing::read_file;
using quorvel::testing::write_file;

// The tests compare these messages in full, so a change of wording in the engine fails here too.
// This one is for a transfer that broke off after its first bytes, by a hang-up or a stall; the
// part file stays, which is what makes its promise of carrying on true.
constexpr const char* kStopped =
    "The download stopped part of the way. Press Download again and it carries on from there.";
// Unlike a stopped download, this leaves no part file: bytes past the expected size mean that what
// was stored cannot be a prefix of the right file.
constexpr const char* kTooLong = "The download was longer than the file Quorvel expects, so it was not kept.";
// Given both for a digest that does not match and for a server that answers twice with a range
// nobody asked for. The first removes the part file, the second leaves it as it was.
constexpr const char* kNotTheFile =
    "The download was not the file Quorvel expects, so it was not kept. Press Download to fetch it again.";
constexpr const char* kCouldNotStart = "The download could not start. Check the internet connection, then try again.";
constexpr const char* kRevision = "0123456789abcdef0123456789abcdef01234567";

// ---- a file server with scripted faults ------------------------------------

class Gate {
 public:
  // Opening is one-way: nothing sets the flag back, so a wait that begins after this returns at
  // once.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Returns when the gate opens or the limit runs out, and does not say which. A test that fails
  // before opening the gate therefore gets a late answer from its server instead of a thread that
  // waits for ever.
  void wait(std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// How the server answers one request; the last one also answers all later.
struct Behaviour {
  // Zero means no refusal. answer() looks at this first and at redirect next, and returns from
  // either, so the fields that shape the body have no effect beside them.
  int refuse = 0;                            // answer this status instead
  bool honour_range = true;                  // false: 200 with the whole file
  // Zero is a real value here: it gives a 206 that starts at the first byte, which is not the same
  // as leaving the field unset.
  std::optional<std::uint64_t> claimed{};    // a 206 for this offset, whatever was asked
  // Content-Length still gives the full size unless announce_length is off. Cut at 120000 of
  // 300000 bytes, the client sees a short body in the first case, and in the second a connection
  // that closes as if the body were complete.
  std::optional<std::size_t> cut_after{};    // body bytes sent before hanging up
  bool announce_length = true;               // false: the body ends with the connection
  std::string extra{};                       // bytes sent after the file
  // Wins over cut_after. The connection is held after these bytes instead of closed, so it is the
  // client's own stall limit that has to end the transfer.
  std::optional<std::size_t> stall_after{};  // body bytes sent before going quiet
  std::optional<std::string> redirect{};     // 302 to this path
  // Not owned. Tests declare the gate before the server, so it outlives the thread that may be
  // waiting on it.
  Gate* gate = nullptr;                      // waited for after the head
};

// Serves the same bytes for every path and lets a script decide how each request goes wrong. Since
// the path is never checked while answering, a test that cares about the address must look at
// requests() afterwards.
class FileServer {
 public:
  // The script must hold at least one entry, because answer() clamps its index to the last one.
  // The default is a single faultless answer that still honours Range.
  FileServer(std::string content, std::vector<Behaviour> script = {Behaviour{}})
      : content_(std::move(content)),
        script_(std::move(script)),
        server_([this](Conn& c, const Received& r) { answer(c, r); }) {}

  std::string base() const { return server_.base(); }
  std::string host() const { return server_.host(); }
  std::vector<Received> requests() const { return server_.requests(); }

 private:
  void answer(Conn& conn, const Received& request) {
    // The counter is atomic, so requests handled at the same time take separate numbers. With a
    // script of two, requests 0, 1, 2 and 3 take entries 0, 1, 1 and 1.
    const Behaviour b = script_[std::min(next_++, script_.size() - 1)];
    if (b.refuse) {
      conn.send("HTTP/1.1 " + std::to_string(b.refuse) +
                " Nope\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnope\n");
      return;
    }
    if (b.redirect) {
      conn.send("HTTP/1.1 302 Found\r\nLocation: " + *b.redirect +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    // Whether this is set, not its value, chooses between 200 and 206: a range starting at 0 is
    // still sent as partial content.
    std::optional<std::uint64_t> start;
    // Dropping the six characters of "bytes=" leaves "100000-", and the number parse stops at the
    // dash. An end position would be ignored, which suits a client that asks for everything from
    // an offset on.
    if (auto range = request.header("Range"); range && b.honour_range && range->starts_with("bytes="))
      start = std::stoull(range->substr(6));
    if (b.claimed) start = b.claimed;
    const std::uint64_t from = start.value_or(0);
    // The clamp matters because substr throws for a start past the end; such a request gets an
    // empty tail. The extra bytes count towards Content-Length but not towards Content-Range, so a
    // resume at 100000 with one extra byte announces 200001 bytes for the range
    // 100000-299999/300000.
    const std::string body = content_.substr(std::min<std::uint64_t>(from, content_.size())) + b.extra;
    std::string head = start ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    if (start)
      head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(content_.size() - 1) + "/" +
              std::to_string(content_.size()) + "\r\n";
    // Taken from the whole body, before any cut or stall, so that a shortened answer contradicts
    // its own header.
    if (b.announce_length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!conn.send(head)) return;
    // The head has already gone out, so the client is in the middle of a transfer while the test
    // does its work, not still waiting to connect.
    if (b.gate) b.gate->wait();
    if (b.stall_after) {
      conn.send_body(std::string_view(body).substr(0, *b.stall_after));
      conn.hold();
      return;
    }
    conn.send_body(b.cut_after ? std::string_view(body).substr(0, *b.cut_after) : std::string_view(body));
  }

  std::string content_;
  std::vector<Behaviour> script_;
  std::atomic<std::size_t> next_{0};
  // Declared last on purpose: its callback reads the script, the content and the counter, so those
  // must be built before it and destroyed after it.
  LoopbackServer server_;
};

// ---- the fixture -----------------------------------------------------------

engine::ModelCatalogueEntry hub_entry(const std::string& content, std::string key = "tiny") {
  // Size and digest come from the content, so the entry fits a server given the same bytes. Tests
  // that need a mismatch change one field afterwards, which leaves a single check to fail.
  return {
      .key = key,
      .role = "A tiny test model",
      .repo_id = "acme/tiny-GGUF",
      .revision = kRevision,
      .filename = key + ".gguf",
      .sha256 = sha256_hex(content),
      .expected_bytes = content.size(),
      .needed = true,
      .wanted = false,
  };
}

class Download : public ::testing::Test {
 protected:
  // Small against the 300000-byte content, so that one download passes several progress marks.
  static constexpr std::uint64_t kStep = 64 * 1024;

  // Throws instead of asserting because the fatal gtest assertions need a function returning void;
  // gtest reports the exception as a failure of the test. The default stall is long enough that
  // only the test passing its own limit is meant to meet it.
  std::shared_ptr<engine::ModelStore> make_store(std::vector<engine::ModelCatalogueEntry> entries,
                                                 std::chrono::seconds stall = 60s) {
    engine::ModelStoreOptions options;
    options.catalogue = std::move(entries);
    options.progress_step_bytes = kStep;
    options.client.stall_limit = {1024, stall};
    auto store = engine::ModelStore::build(log.bus(), std::move(options));
    if (!store) throw std::runtime_error("store not built");
    return *store;
  }

  // The old guard goes first, or it would restore its own old value last.
  void serve_from(const std::string& base) {
    from.reset();
    from = std::make_unique<EnvGuard>("QUORVEL_MODELS_FROM", base);
  }

  fs::path target(const std::string& key = "tiny") const { return env.models() / (key + ".gguf"); }
  fs::path part(const std::string& key = "tiny") const { return env.models() / (key + ".gguf.part"); }

  // The message of a failed download, checking what every failure shares:
  // the Inference variant, a "failed" status with the part file's size, and
  // no finished file.
  std::string failure(const quorvel::core::Result<engine::ModelArtifact>& result, engine::ModelStore& store,
                      const std::string& key = "tiny") {
    EXPECT_FALSE(result.has_value());
    // There is no error to read in a result that succeeded, so the helper leaves after recording
    // the failure, and the caller's comparison with an empty text fails as well.
    if (result) return {};
    EXPECT_EQ(result.error().kind(), CoreError::Kind::Inference);
    const auto status = store.status_of(key);
    EXPECT_TRUE(status.has_value());
    if (status) {
      EXPECT_EQ(status->status, "failed");
      EXPECT_EQ(status->problem, result.error().text());
      std::error_code ec;
      // This overload reports through the error code instead of throwing, so a part file that was
      // never made or has been removed is compared as 0 bytes.
      const auto size = fs::file_size(part(key), ec);
      EXPECT_EQ(status->downloaded_bytes, ec ? 0 : size);
    }
    EXPECT_FALSE(fs::exists(target(key)));
    return result.error().text();
  }

  // The progress marks between the first "downloading" and "checking": each
  // at least a step past the one before and less than a step plus one read.
  void expect_marks(std::uint64_t start, std::uint64_t total) {
    const auto events = log.events();
    // The first event and the last two are read by position below, so fewer than three must end
    // the check here.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().status, "downloading");
    EXPECT_EQ(events.front().downloaded_bytes, start);
    EXPECT_EQ(events[events.size() - 2].status, "checking");
    EXPECT_EQ(events.back().status, "completed");
    // With steps of 65536 bytes and gaps of at most 81920, a fresh download of 300000 bytes must
    // show three or four marks: two would reach 163840 at most and leave 136160 still to go.
    // Resumed at 100000, it must show two or three.
    std::uint64_t mark = start;
    // Skips the opening event and the closing "checking" and "completed". Adding to the index
    // instead of subtracting from the size keeps the unsigned arithmetic from wrapping.
    for (std::size_t i = 1; i + 2 < events.size(); ++i) {
      EXPECT_EQ(events[i].status, "downloading");
      EXPECT_GE(events[i].downloaded_bytes - mark, kStep);
      // The subtraction is unsigned, so a mark that went backwards would wrap to a huge number: it
      // would pass the lower bound and be caught by this one.
      EXPECT_LT(events[i].downloaded_bytes - mark, kStep + 16 * 1024 + 1);
      mark = events[i].downloaded_bytes;
    }
    EXPECT_LT(total - mark, kStep + 16 * 1024 + 1);
    for (const auto& e : events) {
      EXPECT_EQ(e.total_bytes, std::optional<std::uint64_t>(total));
      EXPECT_LE(e.downloaded_bytes, total);
    }
  }

  ModelsEnv env;
  EventLog log;
  // Null until serve_from() is called. Being declared after the environment and the log, it is
  // destroyed before both.
  std::unique_ptr<EnvGuard> from;
  // Prefixes of this string serve as honest part files, while the same length from another seed
  // gives one that cannot be completed into the right file.
  const std::string content = pattern_bytes(300000);
};

TEST_F(Download, FetchesChecksAndRenamesIntoPlace) {
  FileServer server(content);
  // The slash at the end is deliberate: the path checked below has a single slash at the join, so
  // the override must work with or without one.
  serve_from(server.base() + "/");
  auto store = make_store({hub_entry(content)});

  auto result = engine::download_artifact(*store, "tiny");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(read_file(target()), content);
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_TRUE(result->exists_on_disk);
  EXPECT_EQ(result->size_bytes, content.size());
  EXPECT_EQ(result->local_path, target());
  // The fields are the status, the bytes on disk, the expected total and the problem text, which
  // is empty unless the download failed.
  EXPECT_EQ(store->status_of("tiny"), (engine::DownloadStatus{"completed", 300000, 300000, ""}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, std::string("/acme/tiny-GGUF/resolve/") + kRevision + "/tiny.gguf");
  EXPECT_EQ(requests[0].header("User-Agent"), "Quorvel/0.5.1");
  EXPECT_EQ(requests[0].header("Range"), std::nullopt);
  expect_marks(0, content.size());
  for (const auto& e : log.events()) {
    EXPECT_EQ(e.artifact_key, "tiny");
    EXPECT_EQ(e.repo_id, "acme/tiny-GGUF");
    EXPECT_EQ(e.filename, "tiny.gguf");
  }
}

TEST_F(Download, SiteFilesUseTheModelsPathAndRedirectsAreFollowed) {
  auto entry = hub_entry(content, "adapter");
  // With no repository or revision the file is asked for under /models/ by its plain name, not
  // under the hub's resolve path.
  entry.repo_id.clear();
  entry.revision.clear();
  FileServer server(content, {Behaviour{.redirect = "/cdn/adapter.gguf"}, Behaviour{}});
  serve_from(server.base());
  auto store = make_store({entry});

  auto result = engine::download_artifact(*store, "adapter");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(read_file(target("adapter")), content);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/models/adapter.gguf");
  EXPECT_EQ(requests[1].target, "/cdn/adapter.gguf");
}

TEST_F(Download, ResumesFromThePartFile) {
  // A true prefix, so the 200000 bytes that follow complete a file whose digest matches. The
  // offset asked for is simply the size of the part file.
  write_file(part(), content.substr(0, 100000));
  FileServer server(content);
  serve_from(server.base());
  auto store = make_store({hub_entry(content)});

  auto result = engine::download_artifact(*store, "tiny");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(read_file(target()), content);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Range"), "bytes=100000-");
  expect_marks(100000, content.size());
}

// Every way a server can hand back something other than the missing tail:
// the part file (here not a prefix of the file) must be rewritten from the
// start, never appended to.
struct RestartCase {
  const char* name;
  std::vector<Behaviour> script;
  // Its length is also the number of requests expected; an empty entry means a request for the
  // whole file.
  std::vector<std::optional<std::string>> ranges;  // the Range of each request
};

// gtest finds this by argument lookup when it prints a parameter, so a failing case shows its name
// and not a dump of the struct's bytes.
void PrintTo(const RestartCase& c, std::ostream* out) {
  *out << c.name;
}

class DownloadRestart : public Download, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(DownloadRestart, PartFileRewrittenFromZero) {
  const RestartCase& c = GetParam();
  // Seed 99 makes these bytes differ from the real beginning. If any of them survived under the
  // new data, the digest check would turn the download into a failure.
  write_file(part(), pattern_bytes(100000, 99));
  FileServer server(content, c.script);
  serve_from(server.base());
  auto store = make_store({hub_entry(content)});

  auto result = engine::download_artifact(*store, "tiny");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(read_file(target()), content);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), c.ranges.size());
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].header("Range"), c.ranges[i]) << i;
  // The first event still gives the old size, because it is sent before the server's answer shows
  // that the part file has to be started over.
  EXPECT_EQ(log.trail().front(), "downloading:100000");
  EXPECT_EQ(log.trail().back(), "completed:300000");
}

// The first two answers carry the whole file, so one request is enough and the part file is
// overwritten from it. A range at 50000 fits neither the 100000 asked for nor a fresh start, so
// that body is dropped and the file is asked for again without a Range.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadRestart,
    ::testing::Values(RestartCase{"ok_to_a_range", {Behaviour{.honour_range = false}}, {"bytes=100000-"}},
                      RestartCase{"range_from_the_start", {Behaviour{.claimed = 0}}, {"bytes=100000-"}},
                      RestartCase{"wrong_offset_then_whole_file",
                                  {Behaviour{.claimed = 50000}, Behaviour{}},
                                  {"bytes=100000-", std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Download, WrongRangeTwiceKeepsThePartFile) {
  const std::string earlier = content.substr(0, 100000);
  write_file(part(), earlier);
  // The single entry repeats, so even the second request, made without a Range, is answered from
  // 50000. The downloader gives up there, and since neither body was usable the earlier bytes must
  // be left untouched.
  FileServer server(content, {Behaviour{.claimed = 50000}});
  serve_from(server.base());
  auto store = make_store({hub_entry(content)});

  EXPECT_EQ(failure(engine::download_artifact(*store, "tiny"), *store), kNotTheFile);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(read_file(part()), earlier);
}

TEST_F(Download, OversizedPartFileIsDroppedAndTheWholeFileFetched) {
  // Ten bytes more than the catalogue expects cannot be the start of the right file. They are
  // dropped before the request is made, so no Range is sent and the first event reports 0.
  write_file(part(), content + "0123456789");
  FileServer server(content);
  serve_from(server.base());
  auto store = make_store({hub_entry(content)});

  auto result = engine::download_artifact(*store, "tiny");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(read_file(target()), content);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Range"), std::nullopt);
  EXPECT_EQ(log.trail().front(), "downloading:0");
}

// A part file of exactly the expected size has nothing left to fetch, but it still goes through
// the digest check before the rename. This is the state left behind when a download finishes and
// the rename fails.
TEST_F(Download, CompletePartFileIsCheckedWithoutARequest) {
  write_file(part(), content);
  FileServer server(content);
  serve_from(server.base());
  auto store = make_store({hub_entry(content)});

  auto result = engine::download_artifact(*store, "tiny");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(log.trail(), (std::vector<std::string>{"downloading:300000", "checking:300000", "completed:300000"}));
  EXPECT_EQ(read_file(target()), content);
}

TEST_F(Download, LongerThanExpectedIsNotKept) {
  // Both ways of passing the limit are tried: 300001 bytes in one answer, and 200001 added to the
  // 100000 already there. The first round must leave no part file, or the second would not start
  // from the one it writes.
  for (bool resumed : {false, true}) {
    SCOPED_TRACE(resumed ? "resumed" : "fresh");
    if (resumed) write_file(part(), content.substr(0, 100000));
    FileServer server(content, {Behaviour{.extra = "!"}});
    serve_from(server.base());
    auto store = make_store({hub_entry(content)});

    EXPECT_EQ(failure(engine::download_artifact(*store, "tiny"), *store), kTooLong);
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(store->status_of("tiny")->downloaded_bytes, 0u);
  }
}

TEST_F(Download, BodyThatEndsEarlyIsResumedNextTime) {
  struct Case {
    const char* name;
    Behaviour cut;
  };
  // With an announced length the HTTP layer can see the shortfall. Without one the body ends
  // normally, and only the catalogue's 300000 bytes show that 120000 is not the whole file.
  for (const Case& c : {Case{"announced length", Behaviour{.cut_after = 120000}},
                        Case{"no length", Behaviour{.cut_after = 120000, .announce_length = false}}}) {
    SCOPED_TRACE(c.name);
    fs::remove(part());
    // The previous round ends with a finished file, and failure() expects none to be there.
    fs::remove(target());
    FileServer server(content, {c.cut, Behaviour{}});
    serve_from(server.base());
    auto store = make_store({hub_entry(content)});

    EXPECT_EQ(failure(engine::download_artifact(*store, "tiny"), *store), kStopped);
    EXPECT_EQ(store->status_of("tiny")->downloaded_bytes, 120000u);
    EXPECT_EQ(read_file(part()), content.substr(0, 120000));

    auto again = engine::download_artifact(*store, "tiny");
    ASSERT_TRUE(again.has_value()) << again.error().text();
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].header("Range"), "bytes=120000-");
    EXPECT_EQ(read_file(target()), content);
  }
}

TEST_F(Download, WrongDigestRemovesThePartFile) {
  auto entry = hub_entry(content);
  // Only the digest is wrong. The size still matches, so the transfer runs to its end and the
  // failure can come only from the check after it.
  entry.sha256 = sha256_hex("something else");
  FileServer server(content);
  serve_from(server.base());
  auto store = make_store({entry});

  EXPECT_EQ(failure(engine::download_artifact(*store, "tiny"), *store), kNotTheFile);
  EXPECT_FALSE(fs::exists(part()));
  // The bytes count drops to 0 because the part file is gone, while the total stays. Keeping the
  // file would make every later try fail the same check without fetching anything.
  EXPECT_EQ(store->status_of("tiny"), (engine::DownloadStatus{"failed", 0, 300000, kNotTheFile}));
  const auto trail = log.trail();
  ASSERT_GE(trail.size(), 2u);
  EXPECT_EQ(trail[trail.size() - 2], "checking:300000");
  EXPECT_EQ(trail.back(), "failed:0");
}

TEST_F(Download, StalledServerEndsAsAStoppedDownload) {
  FileServer server(content, {Behaviour{.stall_after = 1000}, Behaviour{}});
  serve_from(server.base());
  // One second replaces the fixture's 60, and the 15-second bound below shows that the shorter
  // limit is the one that ended the transfer.
  auto store = make_store({hub_entry(content)}, 1s);

  const auto started = Clock::now();
  EXPECT_EQ(failure(engine::download_artifact(*store, "tiny"), *store), kStopped);
  EXPECT_LT(Clock::now() - started, 15s);
  EXPECT_EQ(store->status_of("tiny")->downloaded_bytes, 1000u);

  // The key is free again, and the next attempt carries on.
  auto again = engine::download_artifact(*store, "tiny");
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_EQ(server.requests().back().header("Range"), "bytes=1000-");
  EXPECT_EQ(read_file(target()), content);
}

TEST_F(Download, RefusedAnswerNamesStatusAndHost) {
  write_file(part(), content.substr(0, 5000));
  // The body of a refusal is an error page, so none of it may reach the part file; the 5000 bytes
  // and the reported size both have to stay.
  FileServer server(content, {Behaviour{.refuse = 404}});
  serve_from(server.base());
  auto store = make_store({hub_entry(content)});

  EXPECT_EQ(failure(engine::download_artifact(*store, "tiny"), *store),
            "The download was refused (404) by " + server.host() + ".");
  // A refusal leaves the earlier part file for the next try.
  EXPECT_EQ(read_file(part()), content.substr(0, 5000));
  EXPECT_EQ(store->status_of("tiny")->downloaded_bytes, 5000u);
}

TEST_F(Download, NoServerMeansTheDownloadCouldNotStart) {
  std::string base;
  {
    // Lives only long enough to give a well-formed loopback address; once the block ends, its
    // server is gone.
    FileServer gone(content);
    base = gone.base();
  }
  serve_from(base);
  auto store = make_store({hub_entry(content)});
  EXPECT_EQ(failure(engine::download_artifact(*store, "tiny"), *store), kCouldNotStart);
}

TEST_F(Download, FileOverrideIsNeverRead) {
  // A folder laid out like the hub, holding the right bytes.
  const fs::path mirror = env.root() / "mirror" / "acme" / "tiny-GGUF" / "resolve" / kRevision;
  fs::create_directories(mirror);
  write_file(mirror / "tiny.gguf", content);
  // URL schemes ignore case, so both spellings must be turned down. The mirror holds the right
  // bytes at the right path, so a downloader that did read it would succeed and fail this test.
  for (const std::string scheme : {"file://", "FILE://"}) {
    SCOPED_TRACE(scheme);
    serve_from(scheme + (env.root() / "mirror").string());
    auto store = make_store({hub_entry(content)});
    EXPECT_EQ(engine::model_catalogue(*store)[0].download_url, "");
    auto result = engine::download_artifact(*store, "tiny");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(
        result.error().text().starts_with("Quorvel has no download address for tiny.gguf: the model catalogue must"))
        << result.error().text();
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(target()));
  }
}

// What the catalogue file (named by the setting, as a distributor's would
// be) says decides what may be fetched: a file whose digest it holds is
// kept; one whose bytes do not match is refused after the transfer with
// nothing left; one without a real digest, or without an address, is
// refused before any request.
TEST_F(Download, TheCatalogueDecidesWhatIsFetchedAndKept) {
  const std::string other = pattern_bytes(2000, 9);
  LoopbackServer server([&](Conn& conn, const Received& request) {
    const std::string& body = request.target == "/files/good.gguf" ? content : other;
    conn.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    conn.send_body(body);
  });
  // Writes one catalogue entry as JSON text. Without the flag the url member is left out
  // altogether, which is how "nowhere" comes to have no address.
  auto entry = [&](const std::string& key, const std::string& sha256, std::size_t bytes, bool with_url) {
    std::string text = R"({"key":")" + key + R"(","filename":")" + key + R"(.gguf","expected_bytes":)" +
                       std::to_string(bytes) + R"(,"sha256":")" + sha256 + "\"";
    if (with_url) text += R"(,"url":")" + server.base() + "/files/" + key + R"(.gguf")";
    return text + "}";
  };
  const fs::path file = env.root() / "catalogue.json";
  // "wrong" gives the true size of the body it will receive, 2000 bytes, so the size guard lets it
  // through and the digest alone decides.
  write_file(file, "{\"files\":[" + entry("good", sha256_hex(content), content.size(), true) + "," +
                       entry("wrong", sha256_hex(content), other.size(), true) + "," +
                       entry("unchecked", "", other.size(), true) + "," +
                       entry("zeros", std::string(64, '0'), other.size(), true) + "," +
                       entry("nowhere", sha256_hex(other), other.size(), false) + "]}");
  // Must be in place before the store is built, because the options below carry no catalogue and
  // the five entries have to come from this file.
  EnvGuard setting(engine::kModelCatalogueSetting, file.string());
  engine::ModelStoreOptions options;
  options.progress_step_bytes = kStep;
  auto built = engine::ModelStore::build(log.bus(), std::move(options));
  ASSERT_TRUE(built.has_value());
  engine::ModelStore& store = **built;
  ASSERT_EQ(store.catalogue().size(), 5u);

  auto kept = engine::download_artifact(store, "good");
  ASSERT_TRUE(kept.has_value()) << kept.error().text();
  EXPECT_EQ(read_file(target("good")), content);

  EXPECT_EQ(failure(engine::download_artifact(store, "wrong"), store, "wrong"), kNotTheFile);
  EXPECT_FALSE(fs::exists(part("wrong")));

  struct Refusal {
    const char* key;
    std::string text;
  };
  // The refusals name the file's path, so whoever maintains that catalogue knows which one to
  // correct. The catalogue built into the program has no path and is named without one.
  const std::string catalogue = "the model catalogue (" + file.string() + ")";
  const std::vector<Refusal> refusals = {
      {"unchecked", "Quorvel has no checked digest for unchecked.gguf, so it does not download it: " + catalogue +
                        " must give its SHA-256."},
      {"zeros", "Quorvel has no checked digest for zeros.gguf, so it does not download it: " + catalogue +
                    " must give its SHA-256."},
      {"nowhere", "Quorvel has no download address for nowhere.gguf: " + catalogue +
                      " must give one, or QUORVEL_MODELS_FROM a place to fetch it from."},
  };
  // A refusal before the request is not a failed download: it publishes no event and leaves no
  // status for the key, unlike "wrong" above, which ends as "failed".
  const std::size_t events_before = log.events().size();
  for (const Refusal& r : refusals) {
    auto refused = engine::download_artifact(store, r.key);
    ASSERT_FALSE(refused.has_value()) << r.key;
    EXPECT_EQ(refused.error().kind(), CoreError::Kind::Validation);
    EXPECT_EQ(refused.error().text(), r.text);
    EXPECT_EQ(store.status_of(r.key), std::nullopt);
    EXPECT_FALSE(fs::exists(part(r.key)));
    EXPECT_FALSE(fs::exists(target(r.key)));
  }
  EXPECT_EQ(log.events().size(), events_before);
  // Only the two checkable files were asked for.
  std::vector<std::string> asked;
  for (const auto& request : server.requests()) asked.push_back(request.target);
  EXPECT_EQ(asked, (std::vector<std::string>{"/files/good.gguf", "/files/wrong.gguf"}));
}

// The catalogue the program carries: its hub is the public model hub its
// repository ids name, and of its four files only the speech model has a
// known digest. That one is fetched (from the hub's address, here from a
// stand-in for it); the other three are refused before anything is asked.
TEST_F(Download, TheShippedCatalogueFetchesOnlyTheFileItCanCheck) {
  const auto& shipped = engine::shipped_model_catalogue();
  ASSERT_EQ(shipped.size(), 4u);
  // Unsets the override, so that the address built below comes from the entry's own hub.
  EnvGuard no_from("QUORVEL_MODELS_FROM", std::nullopt);
  for (const auto& entry : shipped) {
    SCOPED_TRACE(entry.key);
    if (!entry.repo_id.empty()) {
      EXPECT_EQ(entry.hub, "https://huggingface.co");
    }
    EXPECT_EQ(engine::has_real_digest(entry), entry.key == "whisper_audio");
  }
  // Relies on the speech model being the last entry; the key check after it stops the test if the
  // order ever changes.
  const auto& speech = shipped.back();
  ASSERT_EQ(speech.key, "whisper_audio");
  EXPECT_EQ(speech.sha256, "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2");
  EXPECT_EQ(speech.expected_bytes, 574041195u);
  EXPECT_EQ(engine::artifact_url(speech),
            "https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/"
            "ggml-large-v3-turbo-q5_0.bin");

  FileServer server(content);
  serve_from(server.base());
  auto store = make_store(shipped);
  for (const auto& entry : shipped) {
    if (entry.key == "whisper_audio") continue;
    SCOPED_TRACE(entry.key);
    auto refused = engine::download_artifact(*store, entry.key);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "Quorvel has no checked digest for " + entry.filename +
                                          ", so it does not download it: the model catalogue must give its SHA-256.");
  }
  EXPECT_TRUE(server.requests().empty());
  // The speech model is asked for where the hub keeps it; these bytes are
  // not the file, so nothing is kept.
  EXPECT_FALSE(engine::download_artifact(*store, "whisper_audio").has_value());
  ASSERT_EQ(server.requests().size(), 1u);
  // The same path as in the hub address above: the override replaces the host and leaves the rest
  // as it was.
  EXPECT_EQ(server.requests()[0].target,
            "/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/ggml-large-v3-turbo-q5_0.bin");
  EXPECT_FALSE(fs::exists(env.models() / "ggml-large-v3-turbo-q5_0.bin"));
}

TEST_F(Download, ACatalogueThatCouldNotBeReadIsSaidAtEveryDownload) {
  const fs::path file = env.root() / "catalogue.json";
  // The name would lead out of the models folder. One bad entry makes the whole catalogue
  // unreadable, and the message gives its position and key.
  write_file(file, R"({"files":[{"key":"tiny","filename":"../tiny.gguf","expected_bytes":5}]})");
  EnvGuard setting(engine::kModelCatalogueSetting, file.string());
  // Building succeeds even so. The store keeps the reading error and returns it when a download is
  // asked for, without sending an event.
  auto built = engine::ModelStore::build(log.bus());
  ASSERT_TRUE(built.has_value());
  auto refused = engine::download_artifact(**built, "tiny");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::Validation);
  EXPECT_EQ(refused.error().text(), "The model catalogue " + file.string() +
                                        " could not be read: files[0] (tiny): \"filename\" must be a plain file name");
  EXPECT_TRUE(log.events().empty());
}

TEST_F(Download, UnknownKeyRecordsNothing) {
  auto store = make_store({hub_entry(content)});
  // Keys are matched with their case, so "Tiny" is not "tiny". The lookup fails before any address
  // is needed, which is why no server is set up.
  auto result = engine::download_artifact(*store, "Tiny");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), CoreError::Kind::NotFound);
  EXPECT_EQ(result.error().text(), "The model catalogue has no file Tiny.");
  EXPECT_TRUE(store->statuses().empty());
  EXPECT_TRUE(log.events().empty());
}

TEST_F(Download, SecondDownloadOfABusyKeyIsRefused) {
  Gate gate;
  const std::string other = pattern_bytes(5000, 7);
  // The first request is held at the gate; later ones, such as the repeat at the end, are answered
  // at once.
  FileServer server(content, {Behaviour{.gate = &gate}, Behaviour{}});
  FileServer other_server(other);
  serve_from(server.base());
  auto store = make_store({hub_entry(content), hub_entry(other, "other")});

  std::thread first([&] {
    auto result = engine::download_artifact(*store, "tiny");
    EXPECT_TRUE(result.has_value());
  });
  while (server.requests().empty()) std::this_thread::sleep_for(5ms);

  // Taken once the first request has reached the server, so the key is certainly busy. The refused
  // call must add no event and must not overwrite the status of the running download.
  const auto before = log.trail();
  auto second = engine::download_artifact(*store, "tiny");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind(), CoreError::Kind::Validation);
  EXPECT_EQ(second.error().text(), "That file is already being downloaded.");
  EXPECT_EQ(log.trail(), before);
  EXPECT_EQ(store->status_of("tiny")->status, "downloading");

  // Another key is not held up (its entry points at the same base: answer
  // it from a second server by name).
  serve_from(other_server.base());
  auto different = engine::download_artifact(*store, "other");
  EXPECT_TRUE(different.has_value()) << different.error().text();

  // Opened before the join, or the join would sit out the gate's whole time limit.
  gate.open();
  first.join();
  EXPECT_EQ(read_file(target()), content);
  EXPECT_EQ(server.requests().size(), 1u);
  // Done, so the key may be fetched again.
  serve_from(server.base());
  EXPECT_TRUE(engine::download_artifact(*store, "tiny").has_value());
}

TEST_F(Download, DownloadsStartedAtOnceFetchOnce) {
  constexpr int kRacers = 8;
  Gate gate;
  FileServer server(content, {Behaviour{.gate = &gate}});
  serve_from(server.base());
  auto store = make_store({hub_entry(content)});

  // Holds every thread until all eight are ready, so that they ask for the key as nearly together
  // as possible.
  std::latch start(kRacers);
  std::atomic<int> refused{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.emplace_back([&] {
      start.arrive_and_wait();
      auto result = engine::download_artifact(*store, "tiny");
      if (!result && result.error().text() == "That file is already being downloaded.") ++refused;
      if (result) ++finished;
    });
  }
  // The gate stays shut until seven threads have been refused. Were the winner allowed to finish
  // sooner, a slow thread could find the key free and start a second fetch. The deadline, shorter
  // than the gate's 20 seconds, turns a missing refusal into a failed count instead of a hang.
  const auto deadline = Clock::now() + 10s;
  while (refused < kRacers - 1 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  gate.open();
  for (auto& t : racers) t.join();
  EXPECT_EQ(refused, kRacers - 1);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(read_file(target()), content);
}

TEST_F(Download, ModelsFolderThatCannotBeMade) {
  serve_from("http://127.0.0.1:9");
  auto store = make_store({hub_entry(content)});
  // Done after the store is built, so it is the download that finds a plain file where its folder
  // should be. It stops there, before the address above is tried.
  fs::remove_all(env.models());
  write_file(env.models(), "a file where the folder was");
  auto result = engine::download_artifact(*store, "tiny");
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().text().starts_with("Quorvel could not make its models folder: ")) << result.error().text();
  EXPECT_EQ(store->status_of("tiny")->status, "failed");
  EXPECT_EQ(store->status_of("tiny")->downloaded_bytes, 0u);
}

TEST_F(Download, PartPathThatCannotBeWritten) {
  // A folder with something in it can neither be opened as a file nor removed by a plain delete.
  // The check at the end shows that it is not cleared away with its contents either.
  fs::create_directories(part() / "inside");
  FileServer server(content);
  serve_from(server.base());
  auto store = make_store({hub_entry(content)});
  const std::string message = failure(engine::download_artifact(*store, "tiny"), *store);
  EXPECT_TRUE(message.starts_with("Quorvel could not write to its models folder: ")) << message;
  EXPECT_TRUE(fs::exists(part() / "inside"));
}

TEST_F(Download, LinkedPartFileIsReplacedNotWrittenThrough) {
  const fs::path victim = env.root() / "victim.txt";
  write_file(victim, "keep me");
  // Following the link would find 7 bytes, ask for "bytes=7-" and write model data into the other
  // file. A request without a Range shows that the link was not measured as a part file.
  fs::create_symlink(victim, part());
  FileServer server(content);
  serve_from(server.base());
  auto store = make_store({hub_entry(content)});

  auto result = engine::download_artifact(*store, "tiny");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(read_file(target()), content);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Range"), std::nullopt);
}

TEST_F(Download, RenameFailureKeepsTheCheckedPartFile) {
  // A folder that is not empty cannot be replaced by renaming a file onto it, so the download gets
  // as far as the last step and fails there. The failure() helper does not fit this test, as it
  // expects nothing at the target.
  fs::create_directories(target() / "in-the-way");
  FileServer server(content);
  serve_from(server.base());
  auto store = make_store({hub_entry(content)});

  auto result = engine::download_artifact(*store, "tiny");
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().text().starts_with("Quorvel could not put the model in place: ")) << result.error().text();
  // Still the full size, because the part file passed its check and only the move is left. That is
  // what lets the next attempt finish without a second request.
  EXPECT_EQ(store->status_of("tiny")->downloaded_bytes, content.size());
  EXPECT_EQ(read_file(part()), content);

  // Once the way is clear the kept part file is checked again and moved.
  fs::remove_all(target());
  auto again = engine::download_artifact(*store, "tiny");
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(read_file(target()), content);
}

TEST_F(Download, WritesOnlyToTheStoreFolderWhenALegacyCopyExists) {
  fs::create_directories(env.legacy_models());
  write_file(env.legacy_models() / "tiny.gguf", "old copy");
  FileServer server(content);
  serve_from(server.base());
  auto store = make_store({hub_entry(content)});
  // Before the download the catalogue points at the legacy copy, although its bytes are not the
  // model. Finding a file there neither stops the download nor changes where it writes.
  EXPECT_EQ(engine::model_catalogue(*store)[0].local_path, env.legacy_models() / "tiny.gguf");

  auto result = engine::download_artifact(*store, "tiny");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->local_path, target());
  EXPECT_EQ(read_file(target()), content);
  EXPECT_EQ(read_file(env.legacy_models() / "tiny.gguf"), "old copy");
}

// ---- the pieces ------------------------------------------------------------------

TEST(PartialDownloadPath, AppendsToTheWholeName) {
  EXPECT_EQ(engine::partial_download_path("/m/model.gguf"), fs::path("/m/model.gguf.part"));
  // A name with two dots shows that the suffix is added and not swapped for the extension, which
  // would give "ggml.q5_0.part".
  EXPECT_EQ(engine::partial_download_path("/m/ggml.q5_0.bin"), fs::path("/m/ggml.q5_0.bin.part"));
  EXPECT_EQ(engine::partial_download_path("plain"), fs::path("plain.part"));
}

TEST(Sha256File, KnownDigestsAndReadBoundaries) {
  TempDir tmp;
  EXPECT_EQ(engine::sha256_file(tmp / "absent").error(), std::error_code(ENOENT, std::system_category()));
  // On Linux a folder can be opened for reading and it is the read that fails, so an error at that
  // point must be reported and not taken for the end of the file.
  EXPECT_EQ(engine::sha256_file(tmp.path()).error(), std::error_code(EISDIR, std::system_category()));

  write_file(tmp / "empty", "");
  EXPECT_EQ(engine::sha256_file(tmp / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  write_file(tmp / "abc", "abc");
  EXPECT_EQ(engine::sha256_file(tmp / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Sizes around the 1 MiB read.
  for (std::size_t size : {1048575u, 1048576u, 1048577u, 3 * 1048576u + 17}) {
    // The sizes end a read one byte short, exactly full and one byte over, and the last takes
    // three full reads and 17 bytes more. The seed follows the size, so each file has its own
    // contents to compare with the digest of the string in memory.
    const std::string data = pattern_bytes(size, static_cast<std::uint32_t>(size));
    write_file(tmp / "data", data);
    EXPECT_EQ(engine::sha256_file(tmp / "data"), sha256_hex(data)) << size;
  }
}

}  // namespace
