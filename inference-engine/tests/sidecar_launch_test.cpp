// What a start of the managed server is made of: the argument list, the
// program search, the port, the key and its file, and the status reads.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/events.hpp"
#include "quorvel/engine/models.hpp"
#include "quorvel/engine/sidecar.hpp"
#include "quorvel/testing/support.hpp"
#include "sidecar_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = quorvel::engine;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;
using Args = std::vector<std::string>;

// Makes the parent folders first, so callers can name a path in a folder that does not exist yet.
// The file is empty, as these tests look at a file's presence and permissions and not at its
// content. With executable set, the mode becomes owner read, write and run.
void touch(const fs::path& path, bool executable = false) {
  fs::create_directories(path.parent_path());
  quorvel::testing::write_file(path, "");
  if (executable) fs::permissions(path, fs::perms::owner_all);
}

TEST(SidecarArgs, FixedOrderWithProjectorAndAdapters) {
  TempDir dir;
  // Both variables are cleared because they change the values after -ngl and -c, and the lists
  // below expect the defaults 99 and 16384 whatever the developer's shell has set.
  EnvGuard gpu("QUORVEL_GPU_LAYERS", std::nullopt);
  EnvGuard ctx("QUORVEL_CONTEXT_TOKENS", std::nullopt);
  const fs::path model = dir / "model.gguf";
  const fs::path projector = dir / "mmproj-F16.gguf";
  const fs::path key = dir / "server.key";
  const std::vector<fs::path> none;

  // No projector file yet: no --mmproj; no adapters: no --lora at all.
  EXPECT_EQ(engine::llama_server_args(model, projector, 41234, key, none),
            sidecar_test::base_args(model.string(), 41234, key.string()));
  // An empty projector path gives the same list as a path with no file behind it.
  EXPECT_EQ(engine::llama_server_args(model, fs::path(), 1, key, none),
            sidecar_test::base_args(model.string(), 1, key.string()));

  // The projector path is the same as in the first call. Once the file exists, --mmproj appears,
  // so the argument list depends on the disk at the time of the call.
  touch(projector);
  const std::vector<fs::path> adapters = {dir / "tarvo.gguf", dir / "quorvel-writer.gguf"};
  // The whole vector is compared, so order and count matter as well as content. By default both
  // adapters share one --lora value, joined by a comma in the order given.
  Args want = {"-m",
               model.string(),
               "--mmproj",
               projector.string(),
               "--host",
               "127.0.0.1",
               "--port",
               "65535",
               "--api-key-file",
               key.string(),
               "--jinja",
               "--reasoning-format",
               "deepseek",
               "-ngl",
               "99",
               "-fa",
               "auto",
               "-c",
               "16384",
               "--cache-reuse",
               "256",
               "--lora",
               adapters[0].string() + "," + adapters[1].string(),
               "--lora-init-without-apply"};
  EXPECT_EQ(engine::llama_server_args(model, projector, 65535, key, adapters), want);
  // A program that takes one path for each --lora gets one each.
  want.erase(want.end() - 3, want.end());
  // The three entries taken off the end were --lora, the joined value and
  // --lora-init-without-apply. Five go back in: a --lora pair for each adapter, then the closing
  // flag, still given once.
  want.insert(want.end(),
              {"--lora", adapters[0].string(), "--lora", adapters[1].string(), "--lora-init-without-apply"});
  EXPECT_EQ(engine::llama_server_args(model, projector, 65535, key, adapters, false), want);

  const std::vector<fs::path> one = {dir / "w.gguf"};
  Args with_one = sidecar_test::base_args(model.string(), 2, key.string());
  // Position 2 is right after -m and the model path, which is where --mmproj belongs in the fixed
  // order.
  with_one.insert(with_one.begin() + 2, {"--mmproj", projector.string()});
  with_one.insert(with_one.end(), {"--lora", one[0].string(), "--lora-init-without-apply"});
  EXPECT_EQ(engine::llama_server_args(model, projector, 2, key, one), with_one);
}

TEST(SidecarVersion, ReadsTheBuildFromWhatVersionSays) {
  struct Case {
    const char* output;
    std::optional<engine::LlamaServerVersion> want;
  };
  // Each row pairs what the program printed with the version expected from it. A number with
  // nothing in brackets after it still counts and leaves the second field empty. Text without a
  // number after "version:", or a number as large as 99999999999, gives no version.
  const std::vector<Case> cases = {
      {"version: 6300 (abc1234)\nbuilt with cc for x86_64-linux-gnu\n", engine::LlamaServerVersion{6300, "abc1234"}},
      // Device reports may come first; spaces and a carriage return do not matter.
      {"ggml_cuda_init: found 1 CUDA devices\n  version:   6250 (0fe1d2c) \r\nbuilt with x\n",
       engine::LlamaServerVersion{6250, "0fe1d2c"}},
      {"version: 7001\n", engine::LlamaServerVersion{7001, ""}},
      // Builds made outside the project's tree say 0: unknown.
      {"version: 0 (unknown)\n", std::nullopt},
      {"built with cc\n", std::nullopt},
      {"error: invalid argument: --version\n", std::nullopt},
      {"version: (abc)\n", std::nullopt},
      {"version: 99999999999 (big)\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::parse_llama_server_version(c.output), c.want) << c.output;
}

TEST(SidecarVersion, ReadsFromTheUsageHowSeveralAdaptersAreGiven) {
  // Just the entry for --lora itself may decide. In the second row "comma-separated" stands under
  // --lora-scaled, whose name begins with the same letters, and in the third under --model; both
  // must answer false. An empty usage text is false too.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"--lora FNAME                            path to LoRA adapter (use comma-separated values to load multiple\n"
       "                                        adapters)\n--lora-scaled FNAME SCALE ...\n",
       true},
      {"--lora FNAME                            path to LoRA adapter (can be repeated to use multiple adapters)\n"
       "--lora-scaled FNAME SCALE               path to LoRA adapter with user defined scaling (can be repeated, "
       "or comma-separated)\n",
       false},
      {"-m, --model FNAME  model path (comma-separated)\n", false},
      {"", false},
  };
  for (const auto& [help, list] : cases) EXPECT_EQ(engine::lora_takes_a_list(help), list) << help;
}

TEST(SidecarVersion, ReadsFromTheUsageWhetherFlashAttentionTakesAValue) {
  // The word "auto" alone is not enough. In the second row it stands in the entry for the cache
  // type and in the third under --lora, and neither says that --flash-attn takes a value.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"-fa,   --flash-attn [on|off|auto]       set Flash Attention use ('on', 'off', or 'auto', default: "
       "'auto')\n                                        (env: LLAMA_ARG_FLASH_ATTN)\n--lora FNAME ...\n",
       true},
      {"-fa,   --flash-attn                     enable Flash Attention (default: disabled)\n"
       "-ctk,  --cache-type-k TYPE              KV cache data type for K (default: f16, auto-fit)\n",
       false},
      {"--lora FNAME  path (default: auto)\n", false},
      {"", false},
  };
  for (const auto& [help, value] : cases) EXPECT_EQ(engine::flash_attn_takes_a_value(help), value) << help;
}

// Other processes can often read a command line, so the key travels in a file. The comparison is
// for the exact word, which lets --api-key-file pass.
TEST(SidecarArgs, NoKeyOnTheCommandLine) {
  TempDir dir;
  const std::vector<fs::path> none;
  for (const auto& arg : engine::llama_server_args(dir / "m", dir / "p", 5, dir / "k", none)) {
    EXPECT_NE(arg, "--api-key");
  }
}

TEST(SidecarArgs, PathsThatAreNotUtf8AreShownWithReplacementCharacters) {
  // The byte C3 opens a two-byte UTF-8 sequence, but "(" cannot continue it. The bad byte alone
  // becomes U+FFFD and the bracket stays. The byte FF in the model path is never valid in UTF-8
  // and is replaced in the same way.
  const std::vector<fs::path> adapters = {fs::path("/a/\xC3(.gguf")};
  Args args = engine::llama_server_args(fs::path("/m/\xFFmodel.gguf"), fs::path(), 7, fs::path("/k"), adapters);
  EXPECT_EQ(args[1], "/m/\xEF\xBF\xBDmodel.gguf");
  // The last argument is --lora-init-without-apply, so the one before it is the value of --lora.
  EXPECT_EQ(args[args.size() - 2], "/a/\xEF\xBF\xBD(.gguf");
}

// llama-server splits its one --lora value at commas, so an adapter whose
// path holds one would load as two wrong paths: it is left out.
TEST(SidecarArgs, AnAdapterPathWithACommaIsLeftOut) {
  TempDir dir;
  engine::SidecarModelPaths paths;
  paths.primary_model = [&dir] { return dir / "model.gguf"; };
  paths.projector_model = [&dir] { return dir / "mmproj-F16.gguf"; };
  // The comma is in the folder's name and not in the file's, so the whole path has to be checked.
  // Neither adapter file is made here: the callback's answer is what counts, and the writer's path
  // is kept without a file.
  paths.decision_adapter = [&dir]() -> std::optional<fs::path> { return dir / "a,b" / "tarvo.gguf"; };
  paths.writer_adapter = [&dir]() -> std::optional<fs::path> { return dir / "quorvel-writer.gguf"; };
  // Set before the manager is built, because building one looks through the runtime folder for old
  // key folders and must not do so in the user's real one.
  EnvGuard runtime("XDG_RUNTIME_DIR", dir.path().string());
  auto manager = engine::new_sidecar_manager(std::move(paths), quorvel::core::event_channel(4));
  ASSERT_TRUE(manager.has_value());
  EXPECT_EQ(engine::sidecar_adapter_paths(*manager), std::vector<fs::path>{dir / "quorvel-writer.gguf"});
  const Args plan = engine::sidecar_launch_plan(*manager);
  EXPECT_EQ(std::vector<std::string>(plan.end() - 3, plan.end()),
            (Args{"--lora", (dir / "quorvel-writer.gguf").string(), "--lora-init-without-apply"}));
}

// An empty optional means the variable is unset, which is a different case from one set to an
// empty string. The wanted value is text, as it is compared with a command-line argument.
struct EnvNumberCase {
  std::optional<std::string> value;
  std::string want;
};

// Gives the entry after the first exact match of the flag. A flag that comes last has no value and
// reads as "<missing>", like one that is absent. Writing the bound as i + 1 < size keeps an empty
// list from wrapping below zero.
std::string arg_after(const Args& args, const std::string& flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1];
  }
  return "<missing>";
}

TEST(SidecarArgs, GpuLayersFromTheEnvironment) {
  // The number must fit in 32 unsigned bits: 4294967295 is kept and 4294967296 falls back to 99.
  // One leading plus sign and leading zeros are accepted and dropped, so "+0012" gives "12". The
  // last row has an em space before the 7 and an ideographic space after it; its literal is split
  // because a hex escape would otherwise take in the digit 7.
  const std::vector<EnvNumberCase> cases = {
      {std::nullopt, "99"},
      {"0", "0"},
      {"35", "35"},
      {"+0012", "12"},
      {" \t8\n", "8"},
      {"4294967295", "4294967295"},
      {"4294967296", "99"},
      {"-1", "99"},
      {"", "99"},
      {"  ", "99"},
      {"+", "99"},
      {"++1", "99"},
      {"1 2", "99"},
      {"0x10", "99"},
      {"\xFF", "99"},
      {"\xE2\x80\x83"
       "7\xE3\x80\x80",
       "7"},  // Unicode white space is trimmed too
  };
  const std::vector<fs::path> none;
  for (const auto& c : cases) {
    // The guard lives for one turn of the loop, so each row starts from the environment as it was
    // before the test.
    EnvGuard env("QUORVEL_GPU_LAYERS", c.value);
    EXPECT_EQ(arg_after(engine::llama_server_args("/m", "", 1, "/k", none), "-ngl"), c.want)
        << (c.value ? *c.value : "<unset>");
  }
}

TEST(SidecarArgs, ContextSizeFromTheEnvironmentWithinItsRange) {
  // Both ends of the range, 4096 and 131072, are accepted. A value outside it is not moved to the
  // nearest end: 131073 gives the default 16384, not 131072.
  const std::vector<EnvNumberCase> cases = {
      {std::nullopt, "16384"}, {"4096", "4096"}, {"131072", "131072"}, {"4095", "16384"},
      {"131073", "16384"},     {"16k", "16384"}, {"-8192", "16384"},   {" 8192 ", "8192"},
      {"+008192", "8192"},     {"0", "16384"},   {"", "16384"},        {"99999999999", "16384"},
  };
  const std::vector<fs::path> none;
  for (const auto& c : cases) {
    EnvGuard env("QUORVEL_CONTEXT_TOKENS", c.value);
    EXPECT_EQ(arg_after(engine::llama_server_args("/m", "", 1, "/k", none), "-c"), c.want)
        << (c.value ? *c.value : "<unset>");
  }
}

// Zero is what a program asks for to let the system choose, so it must never come back as the
// answer. The two ports are not compared, as nothing here requires them to differ.
TEST(SidecarPort, PicksAFreeLoopbackPort) {
  auto a = engine::pick_free_port();
  auto b = engine::pick_free_port();
  ASSERT_TRUE(a.has_value()) << a.error().text();
  ASSERT_TRUE(b.has_value()) << b.error().text();
  EXPECT_NE(*a, 0);
  EXPECT_NE(*b, 0);
}

// The program search, in a world of our own: data folders, PATH and the
// current folder all point into a temporary folder.
class ProgramSearch : public ::testing::Test {
 protected:
  ProgramSearch()
      : data_("XDG_DATA_HOME", (dir_ / "data").string()),
        config_("XDG_CONFIG_HOME", (dir_ / "config").string()),
        bin_("LLAMA_SERVER_BIN", std::nullopt),
        path_("PATH", (dir_ / "empty-path").string()) {
    // This folder exists but holds no program, so a llama-server installed on the developer's
    // machine cannot be found through PATH.
    fs::create_directories(dir_ / "empty-path");
    // The current folder belongs to the whole process, so it is saved before the change and put
    // back by the destructor.
    old_cwd_ = fs::current_path();
    fs::create_directories(dir_ / "cwd");
    fs::current_path(dir_ / "cwd");
  }
  // The body of a destructor runs before the members are destroyed, so the process has left the
  // temporary folder by the time dir_ goes away.
  ~ProgramSearch() override { fs::current_path(old_cwd_); }

  // Must stay the first member. Members are built in the order they are declared, and the guards
  // below use dir_ for their values.
  TempDir dir_;
  EnvGuard data_;
  EnvGuard config_;
  EnvGuard bin_;
  EnvGuard path_;
  fs::path old_cwd_;
};

TEST_F(ProgramSearch, NothingAnywhereGivesTheBareNameAndNotFound) {
  // The search returns the bare name even when it finds nothing, so the path alone does not show
  // success. That is what llama_server_binary_found is for.
  EXPECT_EQ(engine::find_llama_server_binary(), fs::path("llama-server"));
  EXPECT_FALSE(engine::llama_server_binary_found());
}

TEST_F(ProgramSearch, NeverTakesTheProgramFromTheCurrentFolder) {
  // Both files exist and may be run, so following a relative entry would really find one: "." and
  // the empty entries lead to the first, and "bin" to the second.
  touch(dir_ / "cwd" / "llama-server", true);
  touch(dir_ / "cwd" / "bin" / "llama-server", true);
  // Relative PATH entries and a relative LLAMA_SERVER_BIN both name the
  // current folder.
  EnvGuard path("PATH", std::string(".:bin::") + (dir_ / "empty-path").string());
  EnvGuard bin("LLAMA_SERVER_BIN", std::string("llama-server"));
  EXPECT_EQ(engine::find_llama_server_binary(), fs::path("llama-server"));
  EXPECT_FALSE(engine::llama_server_binary_found());
}

TEST_F(ProgramSearch, OrderIsVariableThenBesideTheProgramThenPath) {
  const fs::path on_path = dir_ / "path-bin" / "llama-server";
  touch(on_path, true);
  // The first entry has no program in it, so the search has to go on to the second.
  EnvGuard path("PATH", (dir_ / "empty-path").string() + ":" + on_path.parent_path().string());
  EXPECT_EQ(engine::find_llama_server_binary(), on_path);
  EXPECT_TRUE(engine::llama_server_binary_found());

  // A file on PATH that may not be run is passed over.
  fs::permissions(on_path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(engine::find_llama_server_binary(), fs::path("llama-server"));
  // The program on PATH is made runnable again so that the next step has two candidates. Without
  // this, the application's folder would win merely by being the only one left.
  fs::permissions(on_path, fs::perms::owner_all);

  // The application's own folder comes before PATH.
  const fs::path beside = dir_ / "data" / "Quorvel" / "bin" / "llama" / "llama-server";
  // Made without the executable flag and still expected to be chosen, unlike the file on PATH
  // above.
  touch(beside);
  EXPECT_EQ(engine::find_llama_server_binary(), beside);

  // LLAMA_SERVER_BIN naming nothing is passed over; naming a file wins.
  {
    // The guard ends with this block, so the missing file is no longer named when the next part
    // sets the variable again.
    EnvGuard bin("LLAMA_SERVER_BIN", (dir_ / "missing" / "llama-server").string());
    EXPECT_EQ(engine::find_llama_server_binary(), beside);
  }
  // The file has another name than llama-server: the variable gives a whole path, and the name is
  // free.
  const fs::path chosen = dir_ / "chosen" / "my-server";
  touch(chosen, true);
  EnvGuard bin("LLAMA_SERVER_BIN", chosen.string());
  EXPECT_EQ(engine::find_llama_server_binary(), chosen);
}

// ---- the manager's key and status reads, without any start ---------------------

class ManagerReads : public ::testing::Test {
 protected:
  ManagerReads() : runtime_dir_("XDG_RUNTIME_DIR", (dir_ / "run").string()) {
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
  }

  // Builds a manager over files below dir_. The callbacks hold this, so no manager may outlive the
  // fixture. Those for the model and projector return a path whether or not the file is there,
  // while those for the adapters look at the disk on each call and return nothing until the file
  // exists. Tests can therefore add files after the manager is built.
  engine::SidecarManager make(engine::SidecarTimings timings = {}) {
    engine::SidecarModelPaths paths;
    paths.primary_model = [this] { return dir_ / "models" / "model.gguf"; };
    paths.projector_model = [this] { return dir_ / "models" / "mmproj-F16.gguf"; };
    paths.decision_adapter = [this]() -> std::optional<fs::path> {
      if (fs::exists(dir_ / "models" / "tarvo.gguf")) return dir_ / "models" / "tarvo.gguf";
      return std::nullopt;
    };
    paths.writer_adapter = [this]() -> std::optional<fs::path> {
      if (fs::exists(dir_ / "models" / "writer.gguf")) return dir_ / "models" / "writer.gguf";
      return std::nullopt;
    };
    auto manager = engine::new_sidecar_manager(std::move(paths), quorvel::core::event_channel(16), std::move(timings));
    EXPECT_TRUE(manager.has_value()) << manager.error().text();
    return std::move(*manager);
  }

  TempDir dir_;
  EnvGuard runtime_dir_;
};

TEST_F(ManagerReads, KeyIsAFreshUuidAndNothingIsWrittenBeforeAStart) {
  auto manager = make();
  const std::string& key = manager.server_key();
  // The length is asserted first because the checks below read fixed positions. In the text form
  // of a random UUID, position 14 holds the version digit 4 and position 19 the variant, one of 8,
  // 9, a or b.
  ASSERT_EQ(key.size(), 36u);
  EXPECT_EQ(key[8], '-');
  EXPECT_EQ(key[14], '4');
  EXPECT_NE(std::string("89ab").find(key[19]), std::string::npos);

  // The key file's place is known, in the user's runtime folder, but it is
  // made only by a start: building the manager leaves the folder empty.
  const fs::path file = manager.api_key_file();
  EXPECT_EQ(file.filename(), "server.key");
  // The file sits one folder deep, as run/<folder>/server.key, so its parent's parent is the
  // runtime folder.
  EXPECT_EQ(file.parent_path().parent_path(), dir_ / "run");
  // The process id in the folder's name lets a later manager tell whether the run that made it has
  // ended, which the next test relies on.
  EXPECT_TRUE(file.parent_path().filename().string().starts_with("quorvel-sidecar-" + std::to_string(::getpid()) + "-"));
  EXPECT_TRUE(fs::is_empty(dir_ / "run"));

  // A copy speaks for the same server and has the same key. A manager built separately has its own
  // key and its own folder, although both folder names hold the same process id.
  engine::SidecarManager copy = manager;
  EXPECT_EQ(copy.server_key(), key);
  auto other = make();
  EXPECT_NE(other.server_key(), key);
  EXPECT_NE(other.api_key_file(), file);
}

// Key folders that runs which ended without tidying up left behind are
// cleared when the next manager is built; nothing else is touched.
TEST_F(ManagerReads, StaleKeyFoldersOfThisUserAreClearedAtStart) {
  const fs::path run = dir_ / "run";
  // Three hours is old enough to count as stale, while folders made during the test count as new.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(3);
  auto folder = [&](const std::string& name, bool old) {
    fs::create_directories(run / name);
    fs::permissions(run / name, fs::perms::owner_all);
    quorvel::testing::write_file(run / name / "server.key", "k\n");
    // The time is set back last. Writing server.key into the folder updates the folder's own time,
    // so doing this earlier would leave it looking new.
    if (old) fs::last_write_time(run / name, long_ago);
    return run / name;
  };
  const fs::path stale = folder("quorvel-sidecar-0123abcd", true);
  const fs::path other_stale = folder("quorvel-sidecar-ffff", true);
  const fs::path just_made = folder("quorvel-sidecar-new", false);
  // Old and without a process id in its name, so it would be cleared like the two stale ones. The
  // lock taken further down is all that saves it.
  const fs::path held = folder("quorvel-sidecar-live", true);
  // Named for their process: one that ended goes however new; this
  // process's own and a live other's stay while new.
  const std::string self = std::to_string(::getpid());
  const fs::path of_gone = folder("quorvel-sidecar-" + std::to_string(quorvel::testing::ended_process_id()) + "-abc", false);
  const fs::path of_self = folder("quorvel-sidecar-" + self + "-abc", false);
  const fs::path of_parent = folder("quorvel-sidecar-" + std::to_string(::getppid()) + "-abc", false);
  // The name carries this live process's id, yet the folder is old and must go: a live process id
  // protects a folder only while it is new.
  const fs::path of_self_old = folder("quorvel-sidecar-" + self + "-old", true);
  const fs::path held_of_gone = folder("quorvel-sidecar-" + std::to_string(quorvel::testing::ended_process_id()) + "-held", false);
  const int held_lock = ::open(held_of_gone.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held_lock, 0);
  // A flock lock belongs to the open file description, so it also blocks an attempt made in this
  // same process through another open of the folder. This lets the test play the part of another
  // run.
  ASSERT_EQ(::flock(held_lock, LOCK_EX), 0);
  const fs::path other_name = folder("quorvel-other-1", true);
  // A live run holds its folder locked.
  const int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  // A link by that name is not followed into where it points.
  const fs::path target = folder("elsewhere", true);
  // The link's name has the prefix that is searched for, but its target does not. Both the link
  // and the key behind it must survive.
  fs::create_directory_symlink(target, run / "quorvel-sidecar-link");

  // Building the manager does the clearing, so the folders, locks and link above must all be in
  // place before this line.
  auto manager = make();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(other_stale));
  EXPECT_TRUE(fs::exists(just_made / "server.key"));
  EXPECT_TRUE(fs::exists(held / "server.key"));
  EXPECT_TRUE(fs::exists(other_name / "server.key"));
  EXPECT_TRUE(fs::exists(target / "server.key"));
  EXPECT_TRUE(fs::is_symlink(run / "quorvel-sidecar-link"));
  EXPECT_FALSE(fs::exists(of_gone));
  EXPECT_TRUE(fs::exists(of_self / "server.key"));
  EXPECT_TRUE(fs::exists(of_parent / "server.key"));
  EXPECT_FALSE(fs::exists(of_self_old));
  // The process named here has ended, which alone would clear the folder even when new. The lock
  // outranks that.
  EXPECT_TRUE(fs::exists(held_of_gone / "server.key"));
  ::close(lock);
  ::close(held_lock);
}

TEST_F(ManagerReads, StatusReadsShowNoSecret) {
  auto manager = make();
  // The mask is eight bullets for a key of 36 characters, so it does not give away the key's
  // length either.
  EXPECT_EQ(engine::mask_api_key(manager), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  EXPECT_FALSE(engine::uses_external_server(manager));
  // Changes how the manager is described and starts nothing: it still reports that no server is
  // running.
  manager.set_external_server(true);
  EXPECT_TRUE(engine::uses_external_server(manager));
  EXPECT_FALSE(engine::sidecar_running(manager));

  const std::uint16_t port = engine::current_port(manager);
  // A port is known before any start, and the launch plan must name the same one.
  EXPECT_NE(port, 0);
  auto plan = engine::sidecar_launch_plan(manager);
  EXPECT_EQ(arg_after(plan, "--port"), std::to_string(port));
  EXPECT_EQ(arg_after(plan, "--api-key-file"), manager.api_key_file().string());
  EXPECT_EQ(arg_after(plan, "--mmproj"), "<missing>");
  // Looks for the key inside each argument, which also catches it as part of a longer one. The
  // arguments may name the key's file but not hold the key.
  for (const auto& arg : plan) EXPECT_EQ(arg.find(manager.server_key()), std::string::npos) << arg;

  // Files that turn up show in the next plan, before any start.
  touch(dir_ / "models" / "mmproj-F16.gguf");
  touch(dir_ / "models" / "writer.gguf");
  touch(dir_ / "models" / "tarvo.gguf");
  // A plan is a plain list made at the time of the call, so it has to be asked for again to show
  // the new files.
  plan = engine::sidecar_launch_plan(manager);
  EXPECT_EQ(arg_after(plan, "--mmproj"), (dir_ / "models" / "mmproj-F16.gguf").string());
  // The decision adapter comes first although its file was made last, so the order is fixed and
  // does not follow the disk.
  EXPECT_EQ(engine::sidecar_adapter_paths(manager),
            (std::vector<fs::path>{dir_ / "models" / "tarvo.gguf", dir_ / "models" / "writer.gguf"}));
  EXPECT_EQ(plan.back(), "--lora-init-without-apply");
}

TEST_F(ManagerReads, IdleSecondsFollowTheClock) {
  auto clock = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
  engine::SidecarTimings timings;
  // The callback holds its own share of the clock, which keeps the number alive as long as the
  // manager may ask for it. The number is signed so that the test can set a time before 1970.
  timings.unix_now = [clock] { return clock->load(); };
  auto manager = make(timings);

  // The cell starts at the construction time.
  EXPECT_EQ(manager.last_use(), 1'000'000u);
  EXPECT_EQ(engine::idle_seconds(manager), 0u);
  clock->store(1'000'299);
  // The clock moved from 1000000 to 1000299 with no use in between, which makes 299 seconds.
  EXPECT_EQ(engine::idle_seconds(manager), 299u);

  // A use later than the clock (the clock set back) is no idle time.
  clock->store(999'000);
  EXPECT_EQ(engine::idle_seconds(manager), 0u);

  // A clock before 1970 reads as no idle time, and a stamp then stores 0.
  clock->store(-5);
  EXPECT_EQ(engine::idle_seconds(manager), 0u);
  engine::stamp_last_use(manager);
  EXPECT_EQ(manager.last_use(), 0u);
  clock->store(40);
  // The stamp taken at -5 was stored as 0, so at 40 the idle time is 40 - 0.
  EXPECT_EQ(engine::idle_seconds(manager), 40u);

  // A request guard stamps when taken and when let go.
  auto guard = manager.begin_request();
  EXPECT_EQ(manager.last_use(), 40u);
  EXPECT_EQ(manager.requests_in_flight(), 1u);
  clock->store(90);
  // The guard stamped 40 when it was taken. A request still in flight does not hold the idle time
  // at zero by itself: at 90 it reads 50.
  EXPECT_EQ(engine::idle_seconds(manager), 50u);
  // A long request can mark the server as used without ending: the last use becomes 90 and the
  // request stays counted.
  guard.stamp();
  EXPECT_EQ(engine::idle_seconds(manager), 0u);
  clock->store(120);
  // Moving hands over the one counted request. The old guard turns inactive, and the count stays 1
  // rather than rising to 2 or dropping to 0.
  engine::SidecarRequestGuard moved = std::move(guard);
  EXPECT_FALSE(guard.active());
  EXPECT_TRUE(moved.belongs_to(manager));
  EXPECT_EQ(manager.requests_in_flight(), 1u);
  moved.release();
  EXPECT_EQ(manager.requests_in_flight(), 0u);
  // Letting go stamped the clock's 120, replacing the 90 from the earlier stamp.
  EXPECT_EQ(manager.last_use(), 120u);
}

TEST_F(ManagerReads, OverTheModelStoreTheStoreFindsTheFiles) {
  const fs::path models = dir_ / "store-models";
  EnvGuard models_dir("QUORVEL_MODELS_DIR", models.string());
  // The data and config folders point into the temporary folder as well, so files of a real
  // installation cannot affect the result.
  EnvGuard data("XDG_DATA_HOME", (dir_ / "data").string());
  EnvGuard config("XDG_CONFIG_HOME", (dir_ / "config").string());
  EnvGuard writer("QUORVEL_WRITER_ADAPTER", std::nullopt);
  // Lies outside the models folder, so it can be found only through the variable.
  const fs::path decision = dir_ / "elsewhere" / "my-tarvo.gguf";
  EnvGuard decision_env("QUORVEL_DECISION_ADAPTER", decision.string());

  auto store = engine::ModelStore::build(quorvel::core::event_channel(16));
  ASSERT_TRUE(store.has_value()) << store.error().text();
  auto manager = engine::new_sidecar_manager(*store, quorvel::core::event_channel(16));
  ASSERT_TRUE(manager.has_value()) << manager.error().text();

  // Nothing on disk yet: the plan names the primary file the store would use.
  auto plan = engine::sidecar_launch_plan(*manager);
  EXPECT_EQ(plan.at(1), engine::primary_model_path().string());
  // The variable already names the decision adapter, but the file does not exist yet, so it is not
  // passed on.
  EXPECT_EQ(arg_after(plan, "--lora"), "<missing>");

  touch(models / "Qwen3.5-4B-Q8_0.gguf");
  touch(models / "mmproj-F16.gguf");
  touch(models / "quorvel-writer-2-f16.gguf");
  touch(decision);
  // Neither the store nor the manager is built again: the same manager picks up the files that
  // have appeared since the first plan.
  plan = engine::sidecar_launch_plan(*manager);
  EXPECT_EQ(plan.at(1), (models / "Qwen3.5-4B-Q8_0.gguf").string());
  EXPECT_EQ(arg_after(plan, "--mmproj"), (models / "mmproj-F16.gguf").string());
  EXPECT_EQ(engine::sidecar_adapter_paths(*manager),
            (std::vector<fs::path>{decision, models / "quorvel-writer-2-f16.gguf"}));
}

}  // namespace
