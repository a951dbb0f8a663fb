#pragma once
// Records that cross components besides the blueprint: change requests with
// their scope and attached files, a mini app's manifest with its lifespan, a
// blueprint's mode, and one step of a program.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::core {

namespace json {
class TextSource;
class ValueSource;
}  // namespace json

enum class BlueprintMode { Draft, Committed };
enum class LifespanTier { Flash, Project, Archived };

std::string_view blueprint_mode_name(BlueprintMode mode);
std::string_view lifespan_name(LifespanTier tier);

struct PlanStep {
  std::uint64_t step_index = 0;
  std::string connector_id;
  std::string summary;
  std::vector<std::string> depends_on;
  std::string raw_intent;

  bool operator==(const PlanStep&) const = default;
};

struct PatchScope {
  struct Global {
    bool operator==(const Global&) const = default;
  };
  struct Region {
    std::string region_id;
    bool operator==(const Region&) const = default;
  };
  struct Control {
    std::string widget_id;
    bool operator==(const Control&) const = default;
  };
  std::variant<Global, Region, Control> value;

  bool operator==(const PatchScope&) const = default;
};

struct BlueprintAttachedFile {
  std::string filename;
  std::string content;
  std::string kind_label;
  std::string purpose;

  bool operator==(const BlueprintAttachedFile&) const = default;
};

struct CompilePatchRequest {
  std::string app_id;
  PatchScope scope;
  std::string prompt;
  std::vector<BlueprintAttachedFile> attached_files;
  std::vector<std::string> connected_sources;

  bool operator==(const CompilePatchRequest&) const = default;
};

struct MiniAppMetadata {
  std::string app_id;
  std::string title;
  std::string description;
  LifespanTier lifespan = LifespanTier::Flash;
  std::string created_at;
  std::string updated_at;
  std::filesystem::path storage_dir;
  json::Value state_schema;  // null allowed
};

// ---- JSON forms --------------------------------------------------------------
// Readers answer the record or the reader's error text; writers answer the
// text or, for a manifest whose folder is not valid UTF-8, the error text.

Result<CompilePatchRequest> compile_patch_request_from_value(const json::Value& value);
Result<PatchScope> patch_scope_from_value(const json::Value& value);
Result<BlueprintAttachedFile> blueprint_attached_file_from_value(const json::Value& value);

Result<std::string> mini_app_metadata_to_json(const MiniAppMetadata& meta);
Result<std::string> mini_app_metadata_to_json_pretty(const MiniAppMetadata& meta);
// The stored manifest.json; an object in it that names a key twice (in the
// state schema) is refused, as repeated fields are.
Result<MiniAppMetadata> mini_app_metadata_from_slice(std::string_view text);
Result<json::Value> mini_app_metadata_to_value(const MiniAppMetadata& meta);
Result<json::Value> mini_app_list_to_value(const std::vector<MiniAppMetadata>& list);

Result<LifespanTier> lifespan_from_json(std::string_view text);
Result<BlueprintMode> blueprint_mode_from_json(std::string_view text);
Result<BlueprintMode> blueprint_mode_from_value(const json::Value& value);

Result<std::string> plan_step_to_json(const PlanStep& step);
Result<std::string> plan_step_to_json_pretty(const PlanStep& step);
Result<PlanStep> plan_step_from_json(std::string_view text);
Result<PlanStep> plan_step_from_value(const json::Value& value);
json::Value plan_step_to_value(const PlanStep& step);

// What writing a path that is not valid UTF-8 fails with.
inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";
// Writes a path as a string, or fails the writer with kInvalidPathText.
void write_path(json::Writer& w, const std::filesystem::path& path);

// Building blocks for records that hold these. The readers exist for
// json::TextSource and json::ValueSource.
void write_plan_step(json::Writer& w, const PlanStep& step);
// Fails the writer with "path contains invalid UTF-8 characters" when the
// folder is not valid UTF-8.
void write_mini_app_metadata(json::Writer& w, const MiniAppMetadata& meta);
// The same members, in an object the caller opens and closes (one that holds
// more after them).
void write_mini_app_metadata_members(json::Writer& w, const MiniAppMetadata& meta);
template <class Src>
bool read_plan_step(Src& src, PlanStep& out);
template <class Src>
bool read_blueprint_mode(Src& src, BlueprintMode& out);

}  // namespace quorvel::core
