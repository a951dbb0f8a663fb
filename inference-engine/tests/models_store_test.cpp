// The catalogue, the path finders, the addresses and the two views of the
// catalogue, against model folders of the tests' own.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "models_test_support.hpp"
#include "quorvel/core/brand.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/engine/models.hpp"
#include "quorvel/testing/support.hpp"

namespace {

using namespace models_test;
namespace engine = quorvel::engine;
namespace json = quorvel::core::json;
using quorvel::core::CoreError;
using quorvel::testing::write_file;

// The answer refers into the shipped list itself, so nothing is copied. An unknown key throws,
// which turns a mistyped key into a failing test instead of a check against the wrong row.
const engine::ModelCatalogueEntry& shipped(std::string_view key) {
  for (const auto& e : engine::shipped_model_catalogue())
    if (e.key == key) return e;
  throw std::logic_error("no such entry");
}

// The shipped rows with a hub, as a distributor's catalogue would give it.
std::vector<engine::ModelCatalogueEntry> with_hub(std::string hub = "https://models-hub.example") {
  // A copy of the shipped rows, so giving them a hub here leaves the list that other tests read
  // unchanged.
  std::vector<engine::ModelCatalogueEntry> rows = engine::shipped_model_catalogue();
  // Only rows with a repository take the hub. The writer adapter has an empty repo_id and gets its
  // address from a site instead, so its row stays as shipped.
  for (auto& row : rows)
    if (!row.repo_id.empty()) row.hub = hub;
  return rows;
}

// The answer refers into the caller's vector, which must outlive it. Keep the rows in a named
// variable when the reference is held past the statement.
const engine::ModelCatalogueEntry& row(const std::vector<engine::ModelCatalogueEntry>& rows, std::string_view key) {
  for (const auto& e : rows)
    if (e.key == key) return e;
  throw std::logic_error("no such entry");
}

// Builds a store or throws with the error's text, so the tests can use the pointer without
// checking it. Tests that expect the build to fail call ModelStore::build themselves. Without a
// catalogue argument the store looks for one by its own rules: the setting, then beside the
// program, then the carried copy.
std::shared_ptr<engine::ModelStore> build_store(
    const quorvel::core::EventBus& events = quorvel::core::event_channel(1),
    std::optional<std::vector<engine::ModelCatalogueEntry>> catalogue = std::nullopt) {
  engine::ModelStoreOptions options;
  options.catalogue = std::move(catalogue);
  auto store = engine::ModelStore::build(events, std::move(options));
  if (!store) throw std::runtime_error(quorvel::core::format_core_error(store.error()));
  return *store;
}

// Empty text passes, because all_of holds for an empty range. Callers that need a digest check the
// length of 64 as well.
bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The path's own bytes, to be pasted into expected JSON. Nothing is escaped, so this matches only
// while the test folder's path has no quote or backslash in it.
std::string path_text(const fs::path& p) {
  return p.native();
}

// The file is parsed afresh and matched with the carried rows by count and by file name in order.
// The remaining checks read the carried rows.
TEST(ModelCatalogue, TheShippedFileIsTheCopyTheProgramCarries) {
  const std::string text = quorvel::testing::read_file(QUORVEL_MODEL_CATALOGUE_FILE);
  auto parsed = engine::parse_model_catalogue(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  const auto& rows = engine::shipped_model_catalogue();
  // The loop below indexes keys and the parsed rows with the same i, so both counts must hold
  // before it runs. A new shipped row needs its key added to the list here, in the same position.
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(parsed->size(), rows.size());
  const std::vector<std::string> keys{"primary_llm", "writer_adapter", "mmproj_vision", "whisper_audio"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].key);
    EXPECT_EQ(rows[i].key, keys[i]);
    EXPECT_EQ((*parsed)[i].filename, rows[i].filename);
    // A row may ship without a digest, but one that is given must be 64 lower-case hex digits.
    EXPECT_TRUE(rows[i].sha256.empty() || (rows[i].sha256.size() == 64u && is_lower_hex(rows[i].sha256)));
    // Repository and revision come together or not at all, since a hub address is built from both.
    EXPECT_EQ(rows[i].repo_id.empty(), rows[i].revision.empty());
    // Only the language model is needed and only the adapter is wanted.
    EXPECT_EQ(rows[i].needed, i == 0);
    // This is the catalogue's own flag. The set-up view answers a stricter "wanted", which also
    // asks for a digest and an address.
    EXPECT_EQ(rows[i].wanted, i == 1);
  }
}

// The first entry gives nearly every member and the second leaves out what may be left out.
// Between them they show what the parser tidies: slashes at the end of the hub are dropped and the
// digest is put in lower case.
TEST(ModelCatalogue, ReadsAWholeCatalogue) {
  auto rows = engine::parse_model_catalogue(R"({"hub":"https://hub.example//","files":[
      {"key":"m","role":"The model","repo_id":"acme/m-GGUF","revision":"0123456789abcdef0123456789abcdef01234567",
       "filename":"m.gguf","sha256":"ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789",
       "expected_bytes":12,"needed":true},
      {"key":"a","filename":"a.gguf","expected_bytes":1,"wanted":true,"url":"http://127.0.0.1:9/a.gguf"}]})");
  ASSERT_TRUE(rows.has_value()) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  const auto& m = (*rows)[0];
  EXPECT_EQ(m.hub, "https://hub.example");
  EXPECT_EQ(m.sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_EQ(m.expected_bytes, 12u);
  EXPECT_TRUE(m.needed);
  EXPECT_FALSE(m.wanted);
  EXPECT_TRUE(engine::has_real_digest(m));
  // The second entry gives no role and no digest. Both read as empty text, and an empty digest
  // does not count as a real one.
  const auto& a = (*rows)[1];
  EXPECT_EQ(a.role, "");
  EXPECT_EQ(a.sha256, "");
  EXPECT_FALSE(engine::has_real_digest(a));
  EXPECT_EQ(a.url, "http://127.0.0.1:9/a.gguf");
  // An override in the environment would replace both addresses below, so it has to be unset
  // first.
  EnvGuard from("QUORVEL_MODELS_FROM", std::nullopt);
  // A hub address is hub, repo_id, "resolve", revision and filename joined by slashes. The second
  // entry has no repository, so its own url is used as it stands.
  EXPECT_EQ(engine::artifact_url(m),
            "https://hub.example/acme/m-GGUF/resolve/0123456789abcdef0123456789abcdef01234567/m.gguf");
  EXPECT_EQ(engine::artifact_url(a), "http://127.0.0.1:9/a.gguf");
}

TEST(ModelCatalogue, RefusesWhatCouldFetchTheWrongThingOrPutItElsewhere) {
  // A well-formed revision, so that in the case using it the repo_id is the only thing wrong.
  const std::string rev = "0123456789abcdef0123456789abcdef01234567";
  // Wraps one entry, or several separated by commas, in a catalogue. The two cases about doubled
  // names pass two entries this way.
  auto file = [](const std::string& entry) { return R"({"files":[)" + entry + "]}"; };
  // Each case pairs a catalogue text with a part of the message it must bring. Apart from the
  // member under test an entry is otherwise acceptable, so the message shows which rule refused
  // it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "it is not JSON"},
      {"[]", "it must be an object with \"files\""},
      {R"({"files":[],"extra":1})", "unknown member \"extra\""},
      {R"({"hub":"ftp://hub","files":[]})", "\"hub\" must be an http or https address"},
      {R"({"files":{}})", "\"files\" must be a list"},
      {file(R"({"filename":"x","expected_bytes":1})"), "files[0] has no \"key\""},
      {file(R"({"key":"x","filename":"x","expected_bytes":1,"sha":""})"), "unknown member \"sha\""},
      {file(R"({"key":"x","filename":"../x","expected_bytes":1})"), "plain file name"},
      {file(R"({"key":"x","filename":"a/x","expected_bytes":1})"), "plain file name"},
      {file(R"({"key":"x","filename":"..","expected_bytes":1})"), "plain file name"},
      {file(R"({"key":"x","filename":"x","expected_bytes":0})"), "\"expected_bytes\" must be"},
      {file(R"({"key":"x","filename":"x","expected_bytes":-5})"), "\"expected_bytes\" must be"},
      {file(R"({"key":"x","filename":"x"})"), "has no \"expected_bytes\""},
      {file(R"({"key":"x","filename":"x","expected_bytes":1,"sha256":"abc"})"), "\"sha256\" must be 64 hex digits"},
      {file(R"({"key":"x","filename":"x","expected_bytes":1,"repo_id":"acme/x","revision":"main"})"),
       "\"revision\" must be the 40 hex digits"},
      {file(R"({"key":"x","filename":"x","expected_bytes":1,"repo_id":"../x","revision":")" + rev + R"("})"),
       "\"repo_id\" must be owner/name"},
      {file(R"({"key":"x","filename":"x","expected_bytes":1,"url":"file:///etc/passwd"})"),
       "\"url\" must be an http or https address"},
      {file(R"({"key":"x","filename":"x","expected_bytes":1,"needed":"yes"})"), "\"needed\" must be true or false"},
      {file(R"({"key":"x","filename":"x","expected_bytes":1},{"key":"x","filename":"y","expected_bytes":1})"),
       "the key \"x\" is given twice"},
      {file(R"({"key":"x","filename":"x","expected_bytes":1},{"key":"y","filename":"x","expected_bytes":1})"),
       "the file name \"x\" is given twice"},
  };
  for (const auto& [text, part] : cases) {
    auto rows = engine::parse_model_catalogue(text);
    // This must stop the test, because error() on the next lines may only be asked of a result
    // that failed.
    ASSERT_FALSE(rows.has_value()) << text;
    EXPECT_EQ(rows.error().kind(), CoreError::Kind::Validation);
    EXPECT_NE(rows.error().text().find(part), std::string::npos) << text << "\n" << rows.error().text();
  }
}

TEST(ModelCatalogue, ASettingNamesTheFileElseBesideTheProgramElseTheCarriedCopy) {
  ModelsEnv env;
  {
    // The setting is removed for this block alone. The guard ends with the block, before the
    // setting is given a value further down.
    EnvGuard setting(engine::kModelCatalogueSetting, std::nullopt);
    const auto candidates = engine::model_catalogue_candidates();
    const fs::path program = quorvel::core::own_executable().value();
    // For a program at /x/bin/test the candidates are /x/bin/model-catalogue.json and then
    // /x/share/quorvel/model-catalogue.json, which suits both a loose folder and an installed
    // tree.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], program.parent_path() / "model-catalogue.json");
    EXPECT_EQ(candidates[1], program.parent_path().parent_path() / "share" / "quorvel" / "model-catalogue.json");
    // None of them is there beside the test program: the carried copy.
    const auto loaded = engine::load_model_catalogue();
    EXPECT_EQ(loaded.file, std::nullopt);
    EXPECT_EQ(loaded.problem, "");
    EXPECT_EQ(loaded.entries.size(), engine::shipped_model_catalogue().size());
  }
  const fs::path mine = env.root() / "my-catalogue.json";
  write_file(mine, R"({"files":[{"key":"only","filename":"only.gguf","expected_bytes":3}]})");
  EnvGuard setting(engine::kModelCatalogueSetting, mine.string());
  // With the setting given, its file is the only candidate. The places beside the program are not
  // tried after it.
  EXPECT_EQ(engine::model_catalogue_candidates(), std::vector<fs::path>{mine});
  auto store = build_store();
  ASSERT_EQ(store->catalogue().size(), 1u);
  EXPECT_EQ(store->catalogue()[0].key, "only");
  EXPECT_EQ(store->catalogue_file(), std::optional<fs::path>(mine));
  EXPECT_EQ(store->catalogue_problem(), "");

  // A setting that names nothing usable is said plainly, and nothing else
  // stands in for it.
  write_file(mine, R"({"files":[{"key":"only"}]})");
  // The store still builds when its catalogue cannot be read. It comes up with no entries and a
  // problem text, which names the entry by position and key: files[0] (only).
  auto broken = build_store();
  EXPECT_TRUE(broken->catalogue().empty());
  EXPECT_EQ(broken->catalogue_problem(),
            "The model catalogue " + mine.string() + " could not be read: files[0] (only) has no \"filename\"");
  // A second guard on the same variable, laid over the first. Locals are destroyed in reverse
  // order, so this one ends before the one beneath it.
  EnvGuard missing(engine::kModelCatalogueSetting, (env.root() / "absent.json").string());
  auto absent = build_store();
  EXPECT_TRUE(absent->catalogue().empty());
  // Only the start of the message is fixed here. What follows the colon is left open and shown if
  // the check fails.
  EXPECT_TRUE(absent->catalogue_problem().starts_with("The model catalogue " + (env.root() / "absent.json").string() +
                                                      " could not be read: "))
      << absent->catalogue_problem();
}

// ---- addresses ---------------------------------------------------------------

struct UrlCase {
  // Also the last part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // The value of QUORVEL_MODELS_FROM, with nullopt for a variable that is not set at all.
  std::optional<std::string> from;
  // The base expected in front of the hub path. Empty means that no address at all is expected,
  // not a path without a base.
  const char* hub_url;   // for primary_llm
  const char* site_url;  // for writer_adapter; nullptr: the brand's download site
};

// GoogleTest finds this by its name and argument type and uses it to show the case in messages.
// Without it the struct would be printed as raw bytes.
void PrintTo(const UrlCase& c, std::ostream* out) {
  *out << c.name;
}

class ArtifactUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ArtifactUrl, BaseFromOverrideHubOrSite) {
  const UrlCase& c = GetParam();
  EnvGuard from("QUORVEL_MODELS_FROM", c.from);
  const std::string rest =
      "/unsloth/Qwen3.5-4B-GGUF/resolve/e87f176479d0855a907a41277aca2f8ee7a09523/"
      "Qwen3.5-4B-UD-Q4_K_XL.gguf";
  const std::string hub = c.hub_url;
  const auto rows = with_hub();
  const std::string with_hub_url = engine::artifact_url(row(rows, "primary_llm"));
  // An empty base expects an empty address. Adding the path to it would make a relative address
  // that the refused cases must not give.
  EXPECT_EQ(with_hub_url, hub.empty() ? hub : hub + rest);
  // The override, when it counts (a usable address, or a refused one that
  // leaves no address), decides for every entry; else a hub file without a
  // hub in the catalogue has no address, and a file's own address is used.
  const bool override_counts = hub != "https://models-hub.example";
  const auto hubless = with_hub("");
  // A copy, so that giving it an address of its own leaves the row in hubless without one for the
  // comparison below.
  auto own = row(hubless, "primary_llm");
  own.url = "https://cdn.example/model.gguf";
  EXPECT_EQ(engine::artifact_url(row(hubless, "primary_llm")), override_counts ? with_hub_url : "");
  EXPECT_EQ(engine::artifact_url(own), override_counts ? with_hub_url : own.url);

  std::string site;
  // An empty string is not a null pointer, so the refused cases take this branch and expect no
  // address. Only nullptr turns to the brand's site, and if the brand has none the expected text
  // stays empty.
  if (c.site_url) {
    site = c.site_url;
  } else if (auto base = quorvel::core::download_site_url(quorvel::core::brand())) {
    site = *base + "/models/quorvel-writer-2-f16.gguf";
  }
  EXPECT_EQ(engine::artifact_url(shipped("writer_adapter")), site);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArtifactUrl,
    ::testing::Values(UrlCase{"unset", std::nullopt, "https://models-hub.example", nullptr},
                      UrlCase{"blank_is_unset", " \t ", "https://models-hub.example", nullptr},
                      UrlCase{"not_utf8_is_unset", std::string("http://\xff"), "https://models-hub.example", nullptr},
                      UrlCase{"every_trailing_slash_dropped", "http://127.0.0.1:8080///", "http://127.0.0.1:8080",
                              "http://127.0.0.1:8080/models/quorvel-writer-2-f16.gguf"},
                      UrlCase{"path_and_case_kept", "HTTPS://Mirror.Example/base/", "HTTPS://Mirror.Example/base",
                              "HTTPS://Mirror.Example/base/models/quorvel-writer-2-f16.gguf"},
                      // Other schemes leave the files without an address: nothing is ever
                      // fetched from a local path or another protocol.
                      UrlCase{"file_refused", "file:///srv/models", "", ""},
                      UrlCase{"ftp_refused", "ftp://mirror/models", "", ""},
                      UrlCase{"bare_path_refused", "/srv/models", "", ""},
                      // The value is used as given, so a leading blank is not an address.
                      UrlCase{"untrimmed_value", " http://mirror", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The host is what stands between the first "//" and the next "/", port included. In "x//y//z/w"
// that is "y". Text without "//" comes back whole when it has no slash either.
TEST(DownloadHost, HostPartOfAnAddress) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://models-hub.example/a/b", "models-hub.example"},
      {"http://127.0.0.1:9", "127.0.0.1:9"},
      {"http://127.0.0.1:9/", "127.0.0.1:9"},
      {"", ""},
      {"no-slashes-here", "no-slashes-here"},
      {"x//y//z/w", "y"},
      {"//host", "host"},
  };
  for (const auto& [address, host] : cases) EXPECT_EQ(engine::download_host(address), host) << address;
}

// ---- finding files ---------------------------------------------------------

TEST(ModelPaths, LegacyCopyFoundAndPreferredOnlyWhenTheModelsFolderHasNone) {
  // Gives the test its own models folders. It comes first, because the paths and the store below
  // depend on them.
  ModelsEnv env;
  fs::create_directories(env.legacy_models());
  write_file(env.legacy_models() / "mmproj-F16.gguf", "legacy");
  // This name is not in the catalogue. The language model's finder accepts it all the same, so a
  // person with this older file counts as having the model.
  write_file(env.legacy_models() / "Qwen3.5-4B-Q8_0.gguf", "eight-bit");
  auto store = build_store();

  EXPECT_EQ(engine::projector_model_path(), env.legacy_models() / "mmproj-F16.gguf");
  EXPECT_EQ(engine::primary_model_path(), env.legacy_models() / "Qwen3.5-4B-Q8_0.gguf");
  const auto artifacts = engine::model_catalogue(*store);
  ASSERT_EQ(artifacts.size(), 4u);
  // Only the Q8_0 file: the record still describes the Q4_K_XL download.
  EXPECT_EQ(artifacts[0].filename, "Qwen3.5-4B-UD-Q4_K_XL.gguf");
  EXPECT_EQ(artifacts[0].local_path, env.legacy_models() / "Qwen3.5-4B-Q8_0.gguf");
  EXPECT_TRUE(artifacts[0].exists_on_disk);
  // The length of the file that was found, "eight-bit", while expected_bytes stays the catalogue's
  // figure. The two need not agree for a file to count as present.
  EXPECT_EQ(artifacts[0].size_bytes, 9u);
  EXPECT_EQ(artifacts[0].expected_bytes, 2912109728u);
  EXPECT_EQ(artifacts[2].local_path, env.legacy_models() / "mmproj-F16.gguf");
  EXPECT_TRUE(artifacts[2].exists_on_disk);
  EXPECT_EQ(artifacts[2].size_bytes, 6u);
  // Not present anywhere: the path under the models folder.
  EXPECT_EQ(artifacts[3].local_path, env.models() / "ggml-large-v3-turbo-q5_0.bin");
  EXPECT_FALSE(artifacts[3].exists_on_disk);

  // The set-up view must agree with the records above on what is present.
  auto view = engine::list_model_artifacts(*store);
  ASSERT_TRUE(view.has_value()) << view.error().message();
  EXPECT_TRUE((*view)["files"][0]["here"].get<bool>());
  EXPECT_TRUE((*view)["files"][2]["here"].get<bool>());
  EXPECT_FALSE((*view)["files"][3]["here"].get<bool>());

  // A copy in the models folder wins over the legacy one.
  write_file(env.models() / "mmproj-F16.gguf", "new");
  EXPECT_EQ(engine::projector_model_path(), env.models() / "mmproj-F16.gguf");
  // The same store gives the new size, 3 for "new" instead of 6 for "legacy". The disk is looked
  // at on each call, so no rebuild is needed after a file changes.
  EXPECT_EQ(engine::model_catalogue(*store)[2].size_bytes, 3u);
}

TEST(ModelPaths, PresenceFollowsSymbolicLinksLikeTheServerDoes) {
  ModelsEnv env;
  auto store = build_store();
  // The link's target lies outside the models folder, so it can only be found by following the
  // link.
  const fs::path real = env.root() / "elsewhere" / "projector.gguf";
  fs::create_directories(real.parent_path());
  write_file(real, "eleven byte");
  const fs::path at = env.models() / "mmproj-F16.gguf";

  struct Case {
    const char* name;
    // Puts one kind of thing at the projector's path. It runs inside the loop, after the path has
    // been cleared.
    std::function<void()> make;
    bool present;
    std::uint64_t size;
  };
  // A link reports its target's size, 11 for "eleven byte", not that of the link. A dangling link
  // and a folder count as absent with size 0, just as if nothing were there.
  const std::vector<Case> cases{
      {"regular file", [&] { write_file(at, "four"); }, true, 4},
      {"link to a file", [&] { fs::create_symlink(real, at); }, true, 11},
      {"dangling link", [&] { fs::create_symlink(env.root() / "missing", at); }, false, 0},
      {"folder", [&] { fs::create_directory(at); }, false, 0},
      {"nothing", [] {}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the last case left. remove_all does not follow links, so removing the link
    // leaves the target file in place.
    fs::remove_all(at);
    c.make();
    // Index 2 is mmproj_vision, since the records keep the catalogue's order.
    const auto artifact = engine::model_catalogue(*store)[2];
    EXPECT_EQ(artifact.exists_on_disk, c.present);
    EXPECT_EQ(artifact.size_bytes, c.size);
    auto view = engine::list_model_artifacts(*store);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ((*view)["files"][2]["here"].get<bool>(), c.present);
  }
}

TEST(ModelPaths, AdapterFilesFromTheEnvironmentOrTheirFolder) {
  ModelsEnv env;
  auto store = build_store();
  const fs::path own = env.models() / "quorvel-writer-2-f16.gguf";
  const fs::path chosen = env.root() / "chosen.gguf";
  write_file(chosen, "x");
  fs::create_directories(env.root() / "a-folder");

  EXPECT_EQ(engine::writer_adapter_path(*store), std::nullopt);
  {
    EnvGuard var("QUORVEL_WRITER_ADAPTER", chosen.string());
    // The environment's file is taken although it lies outside the models folder and has another
    // name.
    EXPECT_EQ(engine::writer_adapter_path(*store), chosen);
  }
  write_file(own, "y");
  EXPECT_EQ(engine::writer_adapter_path(*store), own);
  {
    // A folder is not an adapter file: the next candidate answers.
    EnvGuard var("QUORVEL_WRITER_ADAPTER", (env.root() / "a-folder").string());
    EXPECT_EQ(engine::writer_adapter_path(*store), own);
  }
  fs::remove(own);
  fs::create_symlink(chosen, own);
  // The answer is the link's path, not the path of the file it leads to.
  EXPECT_EQ(engine::writer_adapter_path(*store), own);

  EXPECT_EQ(engine::decision_adapter_path(), std::nullopt);
  fs::create_directories(env.legacy_models());
  write_file(env.legacy_models() / "tarvo-qwen35-4b-adapter-f16.gguf", "z");
  // The decision adapter is not one of the catalogue's files, and its finder takes no store. The
  // legacy folder is searched for it too.
  EXPECT_EQ(engine::decision_adapter_path(), env.legacy_models() / "tarvo-qwen35-4b-adapter-f16.gguf");
  {
    EnvGuard var("QUORVEL_DECISION_ADAPTER", chosen.string());
    // The environment wins even though the legacy file is there.
    EXPECT_EQ(engine::decision_adapter_path(), chosen);
  }
  {
    EnvGuard var("QUORVEL_DECISION_ADAPTER", (env.root() / "missing.gguf").string());
    // A path in the environment that does not exist is passed over, and the search goes on to the
    // folders.
    EXPECT_EQ(engine::decision_adapter_path(), env.legacy_models() / "tarvo-qwen35-4b-adapter-f16.gguf");
  }
}

// ---- the store -------------------------------------------------------------

TEST(ModelStore, BuildMakesTheFolderOrAnswersTheStorageError) {
  ModelsEnv env;
  {
    // Neither "a" nor "b" exists yet, so building the store has to make the parents too.
    EnvGuard dir("QUORVEL_MODELS_DIR", (env.root() / "a" / "b" / "models").string());
    auto store = engine::ModelStore::build(quorvel::core::event_channel(1));
    ASSERT_TRUE(store.has_value());
    EXPECT_TRUE(fs::is_directory(env.root() / "a" / "b" / "models"));
    EXPECT_EQ((*store)->folder(), env.root() / "a" / "b" / "models");
  }
  // A plain file where a parent folder would have to be. The system then refuses to make the
  // models folder with error 20, "not a directory", whatever rights the user has.
  write_file(env.root() / "plain-file", "");
  EnvGuard dir("QUORVEL_MODELS_DIR", (env.root() / "plain-file" / "models").string());
  auto store = engine::ModelStore::build(quorvel::core::event_channel(1));
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().kind(), CoreError::Kind::Storage);
  EXPECT_TRUE(store.error().text().ends_with("(os error 20)")) << store.error().text();
}

TEST(ModelStore, RecordReplacesTheStatusAndPublishesWithoutTheProblem) {
  ModelsEnv env;
  EventLog log;
  auto store = build_store(log.bus());
  const auto& entry = shipped("writer_adapter");

  engine::record_download_status(*store, entry, engine::kStatusDownloading, 4194304, "");
  // Fewer bytes than the record before it, on purpose: the new status replaces the old one whole,
  // and the larger count is not kept.
  engine::record_download_status(*store, entry, engine::kStatusFailed, 5, "The download stopped.");
  // The total, 84952704, is not passed to the record call. It comes from the entry's
  // expected_bytes.
  EXPECT_EQ(store->status_of("writer_adapter"),
            (engine::DownloadStatus{"failed", 5, 84952704, "The download stopped."}));
  EXPECT_EQ(store->statuses().size(), 1u);
  // A catalogue entry without a recorded status answers nothing, rather than a status with zeros.
  EXPECT_EQ(store->status_of("primary_llm"), std::nullopt);

  const auto events = log.events();
  // One event for each record call, though both calls share a single status.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].artifact_key, "writer_adapter");
  EXPECT_EQ(events[1].repo_id, "");
  EXPECT_EQ(events[1].filename, "quorvel-writer-2-f16.gguf");
  EXPECT_EQ(events[1].downloaded_bytes, 5u);
  EXPECT_EQ(events[1].total_bytes, std::optional<std::uint64_t>(84952704));
  EXPECT_EQ(events[1].status, "failed");
  // The first event is written out to fix the text listeners get. Member names and their order are
  // part of it, as the whole string is compared.
  auto text = quorvel::core::system_event_to_json(quorvel::core::SystemEvent(events[0]));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"event_type":"ModelDownloadProgress","payload":{"artifact_key":"writer_adapter","repo_id":"",)"
                   R"("filename":"quorvel-writer-2-f16.gguf","downloaded_bytes":4194304,"total_bytes":84952704,)"
                   R"("status":"downloading"}})");
}

TEST(ModelStore, ClaimsExcludeEachOtherAndBusyStatuses) {
  ModelsEnv env;
  auto store = build_store();
  const auto& entry = shipped("mmproj_vision");
  {
    auto first = store->claim_download("mmproj_vision");
    ASSERT_TRUE(first.has_value());
    // A second claim on the same file is refused while the first is held. Claims go by key, so
    // another file can still be claimed on the next line.
    EXPECT_FALSE(store->claim_download("mmproj_vision").has_value());
    EXPECT_TRUE(store->claim_download("whisper_audio").has_value());
    // Moving hands the claim over without freeing it. The optional still holds the moved-from
    // claim, and when both are destroyed at the end of the block the file is free again.
    auto moved = std::move(*first);
    EXPECT_FALSE(store->claim_download("mmproj_vision").has_value());
  }
  EXPECT_TRUE(store->claim_download("mmproj_vision").has_value());
  for (auto status : {engine::kStatusDownloading, engine::kStatusChecking}) {
    // No claim is held here, so the refusal comes from the recorded status alone.
    engine::record_download_status(*store, entry, status, 0, "");
    EXPECT_FALSE(store->claim_download("mmproj_vision").has_value()) << status;
  }
  for (auto status : {engine::kStatusCompleted, engine::kStatusFailed}) {
    engine::record_download_status(*store, entry, status, 0, "");
    // A finished or failed download may be claimed again. The claim is a temporary that ends with
    // the statement, so it does not block the next round.
    EXPECT_TRUE(store->claim_download("mmproj_vision").has_value()) << status;
  }
}

// ---- JSON forms ----------------------------------------------------------------

TEST(ModelJson, ArtifactRecordText) {
  ModelsEnv env;
  // The slash at the end must not show up doubled in the download_url texts below.
  EnvGuard from("QUORVEL_MODELS_FROM", "http://127.0.0.1:9/");
  write_file(env.models() / "mmproj-F16.gguf", "seven b");
  auto store = build_store();
  const auto artifacts = engine::model_catalogue(*store);

  auto text = engine::model_artifact_to_json(artifacts[2]);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  // The first piece uses the delimiter j because the role ends in a bracket followed by a quote,
  // which would close a plain raw string too early.
  EXPECT_EQ(*text, R"j({"key":"mmproj_vision","role":"Multimodal Projector (Receipt & Document OCR)",)j"
                   R"("repo_id":"unsloth/Qwen3.5-4B-GGUF","filename":"mmproj-F16.gguf","fallback_filename":null,)"
                   R"("download_url":"http://127.0.0.1:9/unsloth/Qwen3.5-4B-GGUF/resolve/)"
                   R"(e87f176479d0855a907a41277aca2f8ee7a09523/mmproj-F16.gguf","local_path":")" +
                       path_text(env.models() / "mmproj-F16.gguf") +
                       R"(","exists_on_disk":true,"size_bytes":7,"expected_bytes":672423616,)"
                       R"("sha256":"","needed":false})");

  // This file is not on disk, so the record gives size 0 and the place it would have in the models
  // folder. With no repository, its address is the override followed by /models/ and the file
  // name.
  auto writer = engine::model_artifact_to_json(artifacts[1]);
  ASSERT_TRUE(writer.has_value());
  EXPECT_EQ(*writer, R"j({"key":"writer_adapter","role":"Quorvel's own adapter (the working-out sheet's questions)",)j"
                     R"("repo_id":"","filename":"quorvel-writer-2-f16.gguf","fallback_filename":null,)"
                     R"("download_url":"http://127.0.0.1:9/models/quorvel-writer-2-f16.gguf","local_path":")" +
                         path_text(env.models() / "quorvel-writer-2-f16.gguf") +
                         R"(","exists_on_disk":false,"size_bytes":0,"expected_bytes":84952704,)"
                         R"("sha256":"","needed":false})");
}

TEST(ModelJson, PathThatIsNotUtf8FailsTheWriting) {
  engine::ModelArtifact artifact;
  // The bytes ff and fe occur in no UTF-8 text, so this path cannot be written as a JSON string.
  artifact.local_path = fs::path(std::string("/models/\xff\xfe.gguf"));
  auto text = engine::model_artifact_to_json(artifact);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(), "path contains invalid UTF-8 characters");

  // Embedded in a larger record, the failure ends the whole writing.
  std::string out;
  json::Writer w(out);
  w.begin_array();
  // The failure is kept in the writer rather than returned. The array can still be closed after
  // it, but the text is only good if failed() is asked at the end.
  engine::write_model_artifact(w, artifact);
  w.end_array();
  EXPECT_TRUE(w.failed());
  EXPECT_EQ(w.error(), "path contains invalid UTF-8 characters");
}

TEST(ModelJson, DownloadStatusRecordText) {
  // Unlike the progress event, this record carries the problem text.
  auto text = engine::download_status_to_json({"failed", 120000, 300000,
                                               "The download stopped part of the way. Press Download again and it "
                                               "carries on from there."});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"status":"failed","downloaded_bytes":120000,"total_bytes":300000,"problem":"The download )"
                   R"(stopped part of the way. Press Download again and it carries on from there."})");
}

TEST(ModelJson, SetUpViewText) {
  ModelsEnv env;
  write_file(env.models() / "ggml-large-v3-turbo-q5_0.bin", "whisper");
  // A distributor's catalogue: a hub, and a digest for the adapter only.
  auto rows = with_hub();
  // 63 letters and one more make the 64 hex digits of a usable digest. The view calls a file
  // wanted only when the catalogue wants it and it has both a digest and an address.
  rows[1].sha256 = std::string(63, 'a') + "b";
  // The rows are copied into the store, so the calls below can still use them as entries.
  auto store = build_store(quorvel::core::event_channel(1), rows);
  engine::record_download_status(*store, rows[2], engine::kStatusDownloading, 4194304, "");
  engine::record_download_status(*store, rows[0], engine::kStatusFailed, 12,
                                 "The download was refused (404) by models-hub.example.");

  // Without an override the adapter's address is the brand's download site.
  std::string writer_from;
  // Stays false if the brand has no download site, because the adapter then has no address to be
  // fetched from.
  bool writer_wanted = false;
  if (auto site = quorvel::core::download_site_url(quorvel::core::brand())) {
    writer_from = engine::download_host(*site);
    writer_wanted = true;
  }
  // Member names come out in alphabetical order here, unlike in the single record. Hub rows say
  // host and repository, the adapter only its host, and "progress" is null where no status was
  // recorded.
  const std::string expected =
      R"({"files":[{"bytes":2912109728,"file":"Qwen3.5-4B-UD-Q4_K_XL.gguf",)"
      R"("from":"models-hub.example/unsloth/Qwen3.5-4B-GGUF","here":false,"key":"primary_llm","needed":true,)"
      R"("progress":{"downloaded_bytes":12,"problem":"The download was refused (404) by models-hub.example.",)"
      R"("status":"failed","total_bytes":2912109728},"wanted":false},)"
      R"({"bytes":84952704,"file":"quorvel-writer-2-f16.gguf","from":")" +
      writer_from + R"(","here":false,"key":"writer_adapter","needed":false,"progress":null,"wanted":)" +
      (writer_wanted ? "true" : "false") +
      R"(},{"bytes":672423616,"file":"mmproj-F16.gguf","from":"models-hub.example/unsloth/Qwen3.5-4B-GGUF",)"
      R"("here":false,"key":"mmproj_vision","needed":false,"progress":{"downloaded_bytes":4194304,"problem":"",)"
      R"("status":"downloading","total_bytes":672423616},"wanted":false},)"
      R"({"bytes":574041195,"file":"ggml-large-v3-turbo-q5_0.bin","from":"models-hub.example/ggerganov/whisper.cpp",)"
      R"("here":true,"key":"whisper_audio","needed":false,"progress":null,"wanted":false}],"folder":")" +
      path_text(env.models()) + R"("})";
  auto view = engine::list_model_artifacts(*store);
  ASSERT_TRUE(view.has_value()) << view.error().message();
  auto text = json::to_text(*view);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, expected);

  // With an override the adapter has an address: it is wanted, and its
  // "from" is the override's host; hub rows keep naming the hub.
  EnvGuard from("QUORVEL_MODELS_FROM", "http://127.0.0.1:9//");
  // The same store is asked again. The override is read when the view is made, so setting it after
  // the store was built is enough.
  view = engine::list_model_artifacts(*store);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ((*view)["files"][1]["from"], "127.0.0.1:9");
  EXPECT_TRUE((*view)["files"][1]["wanted"].get<bool>());
  EXPECT_EQ((*view)["files"][0]["from"], "models-hub.example/unsloth/Qwen3.5-4B-GGUF");

  // Without a digest a wanted file is not fetched alongside; the shipped
  // catalogue names the public hub; without a hub a hub file says its
  // repository alone.
  auto shipped_store = build_store();
  // Laid over the override set above, so the shipped rows are listed without it.
  EnvGuard no_from("QUORVEL_MODELS_FROM", std::nullopt);
  view = engine::list_model_artifacts(*shipped_store);
  ASSERT_TRUE(view.has_value());
  // The catalogue flags the adapter as wanted, but its shipped digest is empty, so the view says
  // no.
  EXPECT_FALSE((*view)["files"][1]["wanted"].get<bool>());
  EXPECT_EQ((*view)["files"][0]["from"], "huggingface.co/unsloth/Qwen3.5-4B-GGUF");
  auto hubless_store = build_store(quorvel::core::event_channel(1), with_hub(""));
  view = engine::list_model_artifacts(*hubless_store);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ((*view)["files"][0]["from"], "unsloth/Qwen3.5-4B-GGUF");
}

TEST(ModelJson, SetUpViewRefusesAFolderThatIsNotUtf8) {
  ModelsEnv env;
  // The literal is split because a hex escape takes every hex digit after it: written in one
  // piece, "\xff" followed by "els" would be read as \xffe, which does not fit in a char.
  EnvGuard dir("QUORVEL_MODELS_DIR", (env.root() / std::string("mod\xff"
                                                               "els"))
                                         .string());
  // The store builds with this folder, as the file system takes the bytes as they are. Only the
  // view, which must write the path as text, is refused.
  auto store = build_store();
  auto view = engine::list_model_artifacts(*store);
  ASSERT_FALSE(view.has_value());
  EXPECT_EQ(view.error().message(), "path contains invalid UTF-8 characters");
}

}  // namespace
