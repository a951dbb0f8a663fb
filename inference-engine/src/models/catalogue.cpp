// The model catalogue, read from the file a distributor sets, and the
// download addresses made from it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <spdlog/spdlog.h>

#include "quorvel/core/brand.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/models.hpp"

namespace quorvel::engine {

namespace detail {
// The catalogue file the program is built with (generated from
// src/models/data/model-catalogue.json).
std::string_view shipped_model_catalogue_document();
}  // namespace detail

namespace fs = std::filesystem;
namespace json = core::json;
using core::CoreError;

namespace {

// A catalogue holds a handful of rows; a bigger file is not one.
constexpr std::uintmax_t kMaxCatalogueBytes = 1024 * 1024;

// Only text is lowered, and only A to Z, so prefix must already be in lower case or its capitals
// never match.
bool ascii_starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool web_address(std::string_view text) {
  return ascii_starts_with_nocase(text, "http://") || ascii_starts_with_nocase(text, "https://");
}

// Capital digits do not count, so a value that may hold them has to go through lowered() first, as
// sha256 does and revision does not.
bool lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A file name that stays inside the models folder.
bool plain_file_name(std::string_view name) {
  // The limit of 255 counts bytes, not letters, so a name with multi-byte characters reaches it
  // sooner.
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  // The cast keeps bytes from 0x80 up, as in UTF-8 names, from turning negative where char is
  // signed and being refused as control characters.
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

// owner "/" name, each of letters, digits, ".", "-" and "_", neither "." nor "..".
bool repo_name(std::string_view repo) {
  const std::size_t slash = repo.find('/');
  // Exactly one slash is needed: "a" has none and "a/b/c" has a second, so both are refused before
  // the parts are looked at.
  if (slash == std::string_view::npos || repo.find('/', slash + 1) != std::string_view::npos) return false;
  for (std::string_view part : {repo.substr(0, slash), repo.substr(slash + 1)}) {
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
      if (!ok) return false;
    }
  }
  return true;
}

// The result points into the caller's text, which must outlive it. Text made only of slashes comes
// back empty.
std::string_view strip_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return base;
}

std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Reads one catalogue text into rows, or says what is wrong with it.
class CatalogueReader {
 public:
  std::string error;

  // Keeps the first message and returns false, so a check can report and leave in one statement.
  bool fail(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }

  // A missing optional member succeeds and leaves out as it was, so the row's default stands. A
  // member of the wrong type fails even when it is optional.
  bool text_member(const json::Value& object, const char* name, std::string& out, const std::string& where,
                   bool required = false) {
    const auto it = object.find(name);
    if (it == object.end()) return !required || fail(where + " has no \"" + name + "\"");
    if (!it->is_string()) return fail(where + ": \"" + name + "\" must be a text");
    out = it->get<std::string>();
    return true;
  }

  bool flag_member(const json::Value& object, const char* name, bool& out, const std::string& where) {
    const auto it = object.find(name);
    if (it == object.end()) return true;
    if (!it->is_boolean()) return fail(where + ": \"" + name + "\" must be true or false");
    out = it->get<bool>();
    return true;
  }

  // Fills out as it goes, so after a false return the row is half set and must be thrown away, as
  // catalogue() does.
  bool entry(const json::Value& v, std::size_t index, const std::string& hub, ModelCatalogueEntry& out) {
    std::string where = "files[" + std::to_string(index) + "]";
    if (!v.is_object()) return fail(where + " must be an object");
    static const std::set<std::string, std::less<>> known = {
        "key", "role", "repo_id", "revision", "filename", "sha256", "expected_bytes", "needed", "wanted", "url"};
    for (const auto& [name, member] : v.items()) {
      // A misspelt member stops the whole catalogue instead of being skipped in silence.
      if (!known.contains(name)) return fail(where + " has an unknown member \"" + name + "\"");
    }
    // The key is read before the rest so that later messages can carry it: a fault in the third
    // row reads "files[2] (its key)".
    if (!text_member(v, "key", out.key, where, true)) return false;
    if (out.key.empty()) return fail(where + ": \"key\" is empty");
    where += " (" + out.key + ")";
    if (!text_member(v, "role", out.role, where) || !text_member(v, "repo_id", out.repo_id, where) ||
        !text_member(v, "revision", out.revision, where) || !text_member(v, "filename", out.filename, where, true) ||
        !text_member(v, "sha256", out.sha256, where) || !text_member(v, "url", out.url, where) ||
        !flag_member(v, "needed", out.needed, where) || !flag_member(v, "wanted", out.wanted, where))
      return false;
    if (!plain_file_name(out.filename)) return fail(where + ": \"filename\" must be a plain file name");
    if (!out.repo_id.empty() && !repo_name(out.repo_id)) return fail(where + ": \"repo_id\" must be owner/name");
    // An absent revision is empty and fails the length test here, so a row with a repo_id cannot
    // leave it out. Capital hex digits are refused too.
    if (!out.repo_id.empty() && !lower_hex(out.revision, 40))
      return fail(where + ": \"revision\" must be the 40 hex digits of a pinned revision");
    if (out.repo_id.empty() && !out.revision.empty()) return fail(where + ": a \"revision\" needs a \"repo_id\"");
    // Lowered before the check and stored that way, because run_download compares it as plain text
    // with the digest it computes.
    out.sha256 = lowered(std::move(out.sha256));
    if (!out.sha256.empty() && !lower_hex(out.sha256, 64))
      return fail(where + ": \"sha256\" must be 64 hex digits, or empty when not known");
    if (!out.url.empty() && !web_address(out.url)) return fail(where + ": \"url\" must be an http or https address");
    const auto bytes = v.find("expected_bytes");
    if (bytes == v.end()) return fail(where + " has no \"expected_bytes\"");
    // The download relies on this size: on_chunk uses it as the upper limit, and a shorter result
    // counts as stopped part way.
    if (!bytes->is_number_unsigned() || bytes->get<std::uint64_t>() == 0)
      return fail(where + ": \"expected_bytes\" must be a whole number of bytes above 0");
    out.expected_bytes = bytes->get<std::uint64_t>();
    // Each row carries its own copy of the hub, so artifact_url can build an address from the row
    // alone.
    out.hub = hub;
    return true;
  }

  // Stops at the first bad row. Rows read before it stay in out, so the caller must drop them on
  // false, as parse_model_catalogue does.
  bool catalogue(const json::Value& v, std::vector<ModelCatalogueEntry>& out) {
    if (!v.is_object()) return fail("it must be an object with \"files\"");
    for (const auto& [name, member] : v.items()) {
      if (name != "hub" && name != "files") return fail("it has an unknown member \"" + name + "\"");
    }
    std::string hub;
    if (!text_member(v, "hub", hub, "it")) return false;
    if (!hub.empty() && !web_address(hub)) return fail("\"hub\" must be an http or https address");
    // The stripped view points into hub itself, so it is copied into a new string before hub is
    // replaced.
    hub = std::string(strip_trailing_slashes(hub));
    const auto files = v.find("files");
    if (files == v.end() || !files->is_array()) return fail("\"files\" must be a list");
    std::set<std::string, std::less<>> keys;
    std::set<std::string, std::less<>> names;
    for (std::size_t i = 0; i < files->size(); ++i) {
      ModelCatalogueEntry row;
      if (!entry((*files)[i], i, hub, row)) return false;
      // Compared byte for byte: keys that differ only in case count as two.
      if (!keys.insert(row.key).second) return fail("the key \"" + row.key + "\" is given twice");
      // The file name decides both the target and its ".part" path, so two rows sharing one would
      // write over each other's download.
      if (!names.insert(row.filename).second) return fail("the file name \"" + row.filename + "\" is given twice");
      out.push_back(std::move(row));
    }
    return true;
  }
};

// Returns nothing and sets problem on failure; on success problem is left alone.
std::optional<std::string> read_small_file(const fs::path& path, std::string& problem) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    problem = core::io_error_text(ec);
    return std::nullopt;
  }
  // Checked before the buffer is made, so an oversized file costs no memory. A file of exactly the
  // limit still passes.
  if (size > kMaxCatalogueBytes) {
    problem = "it is larger than a catalogue can be";
    return std::nullopt;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    problem = core::io_error_text(std::error_code(errno, std::system_category()));
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), f);
  // Asked before fclose, after which the stream may no longer be used.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) {
    problem = "it could not be read";
    return std::nullopt;
  }
  // A file that shrank after its size was taken gives fewer bytes, and the unused zero bytes at
  // the end are cut off here.
  text.resize(got);
  return text;
}

// QUORVEL_MODELS_FROM as a base: present, UTF-8 and not blank. Only http and
// https bases count; anything else (file:, ftp:, a bare path) leaves the
// entry without an address rather than fetching from where it points.
struct Override {
  // Three cases come out of the pair: not set, set with a base, and set with an empty base, which
  // artifact_url turns into no address for any row.
  bool set = false;
  std::string base;  // empty when `set` but refused
};

Override models_from() {
  const char* raw = std::getenv("QUORVEL_MODELS_FROM");
  if (raw == nullptr) return {};
  std::string_view value(raw);
  if (!json::is_valid_utf8(value) || core::unicode::trim(value).empty()) return {};
  if (!web_address(value)) return {true, {}};
  return {true, std::string(value)};
}

spdlog::logger& models_log() {
  // Cloned once, on the first call, so a default logger installed later is not picked up here.
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("inference_engine::models");
  return *logger;
}

}  // namespace

core::Result<std::vector<ModelCatalogueEntry>> parse_model_catalogue(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(CoreError::validation("it is not JSON: " + value.error().message()));
  CatalogueReader reader;
  std::vector<ModelCatalogueEntry> rows;
  if (!reader.catalogue(*value, rows)) return std::unexpected(CoreError::validation(std::move(reader.error)));
  return rows;
}

// Lists places in the order they are tried, without checking that they exist. A chosen file is the
// only candidate; a blank setting counts as none.
std::vector<fs::path> model_catalogue_candidates() {
  if (const char* chosen = std::getenv(kModelCatalogueSetting);
      chosen != nullptr && !core::unicode::trim(chosen).empty()) {
    return {fs::path(chosen)};
  }
  std::vector<fs::path> out;
  // For a program in /opt/q/bin the places are /opt/q/bin and then /opt/q/share/quorvel. If the
  // program's own path is unknown the list stays empty.
  if (const auto program = core::own_executable()) {
    const fs::path folder = program->parent_path();
    out.push_back(folder / kModelCatalogueFile);
    out.push_back(folder.parent_path() / "share" / "quorvel" / kModelCatalogueFile);
  }
  return out;
}

const std::vector<ModelCatalogueEntry>& shipped_model_catalogue() {
  // Parsed once, on first use, and kept for the life of the program, so the returned reference
  // stays valid.
  static const std::vector<ModelCatalogueEntry> rows = [] {
    auto parsed = parse_model_catalogue(detail::shipped_model_catalogue_document());
    // The build checks the file it carries (a test reads it), so this holds.
    return parsed ? std::move(*parsed) : std::vector<ModelCatalogueEntry>{};
  }();
  return rows;
}

ModelCatalogue load_model_catalogue() {
  // Must stay the same test as in model_catalogue_candidates, or a chosen file would be treated as
  // an optional one.
  const bool chosen = std::getenv(kModelCatalogueSetting) != nullptr &&
                      !core::unicode::trim(std::getenv(kModelCatalogueSetting)).empty();
  for (const fs::path& candidate : model_catalogue_candidates()) {
    std::error_code ec;
    // Only the usual places may be absent. A chosen file that is missing goes on to the read,
    // fails there and is reported.
    if (!chosen && !fs::exists(candidate, ec)) continue;
    ModelCatalogue out;
    out.file = candidate;
    std::string problem;
    if (auto text = read_small_file(candidate, problem)) {
      auto rows = parse_model_catalogue(*text);
      if (rows) {
        out.entries = std::move(*rows);
        return out;
      }
      problem = rows.error().text();
    }
    // A file that is there but unreadable or wrong ends the search: the result has a problem and
    // no entries, and neither the next place nor the shipped catalogue is used. The path may hold
    // bytes that are not UTF-8, hence the lossy conversion.
    out.problem =
        core::unicode::lossy_utf8("The model catalogue " + candidate.string() + " could not be read: " + problem);
    models_log().warn("{}", out.problem);
    return out;
  }
  return {shipped_model_catalogue(), std::nullopt, {}};
}

// Stricter than the reader, which lets an empty sha256 or 64 zeros through so the row can still be
// listed. download_artifact asks this before it claims or fetches anything.
bool has_real_digest(const ModelCatalogueEntry& entry) {
  return lower_hex(entry.sha256, 64) && entry.sha256 != std::string(64, '0');
}

// An empty result means there is no address, and download_artifact then refuses the file.
// QUORVEL_MODELS_FROM comes first, then the row's own url, then the hub for a row with a repo_id,
// or the download site for one without.
std::string artifact_url(const ModelCatalogueEntry& entry) {
  const Override from = models_from();
  if (from.set && from.base.empty()) return {};
  if (!from.set && !entry.url.empty()) return entry.url;
  if (!entry.repo_id.empty()) {
    const std::string base = from.set ? from.base : entry.hub;
    if (base.empty()) return {};
    // With base B/, repo o/n, revision r and file f this gives B/o/n/resolve/r/f. The override
    // base is stripped only here, while the hub was already stripped on reading.
    return std::string(strip_trailing_slashes(base)) + "/" + entry.repo_id + "/resolve/" + entry.revision + "/" +
           entry.filename;
  }
  std::string base;
  if (from.set) {
    base = from.base;
  } else if (auto site = core::download_site_url(core::brand())) {
    base = *site;
  } else {
    return {};
  }
  return std::string(strip_trailing_slashes(base)) + "/models/" + entry.filename;
}

// Used in messages. A port stays in the result, so what follows "//" as host:8443/a/b gives
// host:8443, and text without "//" comes back whole.
std::string download_host(std::string_view address) {
  const auto start = address.find("//");
  if (start == std::string_view::npos) return std::string(address);
  std::string_view rest = address.substr(start + 2);
  return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace quorvel::engine
