/*
 * Reads plan steps, blueprint modes, lifespans, patch requests and mini-app metadata from JSON,
 * and writes the steps and the metadata back. A record's reader passes its key table to
 * read_struct and is called with the position of a key, which its switch maps to a member, so
 * table and switch have to change together. Failures are recorded on the source or writer, and the
 * record_io helpers turn them into a validation error and drop the half-built result. The to_value
 * functions build a value tree without a writer, so their key names repeat those of the write
 * functions and must be kept in step.
 */
#include "quorvel/core/records.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "quorvel/core/json_read.hpp"
#include "record_io.hpp"

namespace quorvel::core {
namespace {

using json::StructShape;
using record_io::required;

// Positions are the enumerators' numbers: the reader casts an index to BlueprintMode and
// blueprint_mode_name indexes by the mode, so reordering this list alone would swap the meanings.
constexpr std::string_view kModeNames[] = {"Draft", "Committed"};
// Tied to the numbers of LifespanTier in the same way, through read_lifespan and lifespan_name.
constexpr std::string_view kLifespanNames[] = {"Flash", "Project", "Archived"};
// read_patch_scope switches on these positions: 0 is global, 1 region, 2 control.
constexpr std::string_view kScopeKinds[] = {"global", "region", "control"};

constexpr std::string_view kPlanStepKeys[] = {"step_index", "connector_id", "summary", "depends_on", "raw_intent"};
// The numbers are positions in the key table, so the mask here is binary 11111, or 31. Inserting a
// key in the middle shifts the numbers after it, both here and in the reader's switch.
constexpr StructShape kPlanStep{"PlanStep", kPlanStepKeys, required({0, 1, 2, 3, 4})};

constexpr std::string_view kAttachedFileKeys[] = {"filename", "content", "kind_label", "purpose"};
// Only filename and content are required (mask 3); kind_label and purpose may be left out.
constexpr StructShape kAttachedFile{"BlueprintAttachedFile", kAttachedFileKeys, required({0, 1})};

constexpr std::string_view kRequestKeys[] = {"app_id", "scope", "prompt", "attached_files", "connected_sources"};
// The mask is 7, which leaves attached_files and connected_sources optional.
constexpr StructShape kRequest{"CompilePatchRequest", kRequestKeys, required({0, 1, 2})};

constexpr std::string_view kMetadataKeys[] = {"app_id",     "title",      "description", "lifespan",
                                              "created_at", "updated_at", "storage_dir", "state_schema"};
constexpr StructShape kMetadata{"MiniAppMetadata", kMetadataKeys, required({0, 1, 2, 3, 4, 5, 6, 7})};

// The variants of a scope read as records of their own, once the tag is known.
constexpr std::string_view kRegionScopeKeys[] = {"region_id"};
constexpr StructShape kRegionScope{"PatchScope::Region", kRegionScopeKeys, required({0})};
constexpr std::string_view kControlScopeKeys[] = {"widget_id"};
constexpr StructShape kControlScope{"PatchScope::Control", kControlScopeKeys, required({0})};

// Formats a count for an error message. A 64-bit number has at most 20 digits, so the 24 bytes
// suffice and the conversion cannot fail. to_chars writes no terminating zero, hence the string is
// built from the two ends.
std::string decimal(std::size_t n) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  return std::string(buf, end);
}

// Records the failure on the source; always answers false so that a reader
// can `return refuse(...)`.
bool refuse(json::ValueSource& src, std::string message) {
  (void)src.fail(std::move(message));
  return false;
}

template <class Src>
bool read_lifespan(Src& src, LifespanTier& out) {
  // The index goes into a local first, so a name that is not in the table leaves `out` as it was.
  std::size_t index = 0;
  if (!src.read_unit_enum(kLifespanNames, index)) return false;
  out = static_cast<LifespanTier>(index);
  return true;
}

template <class Src>
bool read_path(Src& src, std::filesystem::path& out) {
  // JSON has no path type, so the path is read as a string and converted; `out` changes only once
  // the string has been read.
  std::string text;
  if (!src.read_string(text, "path string")) return false;
  out = std::filesystem::path(std::move(text));
  return true;
}

template <class Src>
bool read_mini_app_metadata(Src& src, MiniAppMetadata& out) {
  // Clears what a reused record held before, so that no old member survives into the new one.
  out = MiniAppMetadata{};
  return src.read_struct(kMetadata, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.app_id);
      case 1: return src.read_string(out.title);
      case 2: return src.read_string(out.description);
      case 3: return read_lifespan(src, out.lifespan);
      case 4: return src.read_string(out.created_at);
      case 5: return src.read_string(out.updated_at);
      case 6: return read_path(src, out.storage_dir);
      case 7: return src.read_value(out.state_schema);
      default: return true;
    }
  });
}

// Change requests only ever arrive as parsed values (command arguments and
// request bodies), so their readers take a value source alone.

bool read_attached_file(json::ValueSource& src, BlueprintAttachedFile& out) {
  // With the record reset first, an optional member absent from the input keeps its default
  // instead of an earlier value.
  out = BlueprintAttachedFile{};
  return src.read_struct(kAttachedFile, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.filename);
      case 1: return src.read_string(out.content);
      case 2: return src.read_string(out.kind_label);
      case 3: return src.read_string(out.purpose);
      default: return true;
    }
  });
}

// The scope's tag: a string naming one of the kinds exactly.
bool read_scope_kind(json::ValueSource& src, const json::Value& tag, std::size_t& kind) {
  // The type test must come before the text is taken by reference below, which presumes a string.
  if (!tag.is_string()) {
    return refuse(src, "invalid type: " + json::describe_value(tag) + ", expected variant identifier");
  }
  const auto& text = tag.get_ref<const std::string&>();
  // The comparison is case-sensitive: "region" gives kind 1, while "Region" falls through to the
  // unknown-variant message. `kind` is set only on a match.
  for (std::size_t i = 0; i < std::size(kScopeKinds); ++i) {
    if (text == kScopeKinds[i]) {
      kind = i;
      return true;
    }
  }
  return refuse(src, json::unknown_variant_message(text, kScopeKinds));
}

// The tag is a member of the object ("kind") or the first element of an
// array; the variant's fields are the object's other members or the array's
// remaining elements.
bool read_patch_scope(json::ValueSource& src, PatchScope& out) {
  // The tag may stand anywhere in an object, so the value is inspected directly to find it before
  // any variant field is read. `out.value` is assigned only after a variant has been read in full.
  const json::Value& scope = src.current();
  std::size_t kind = 0;

  if (scope.is_object()) {
    const auto tag = scope.find("kind");
    if (tag == scope.end()) return refuse(src, "missing field `kind`");
    if (!read_scope_kind(src, *tag, kind)) return false;
    switch (kind) {
      case 1: {
        PatchScope::Region region;
        // The struct is read from the same object that holds the tag. Its shape has a single key,
        // so the callback needs no field number: {"kind":"region","region_id":"r1"} yields a
        // Region with the id r1.
        if (!src.read_struct(kRegionScope, [&](std::size_t) { return src.read_string(region.region_id); })) {
          return false;
        }
        out.value = std::move(region);
        return true;
      }
      case 2: {
        PatchScope::Control control;
        if (!src.read_struct(kControlScope, [&](std::size_t) { return src.read_string(control.widget_id); })) {
          return false;
        }
        out.value = std::move(control);
        return true;
      }
      // In the object form a global scope does not look at the other members, so
      // {"kind":"global","x":1} still reads as Global. The array form below is stricter and
      // refuses surplus elements.
      default: out.value = PatchScope::Global{}; return true;
    }
  }

  if (scope.is_array()) {
    if (scope.empty()) return refuse(src, "missing field `kind`");
    if (!read_scope_kind(src, scope[0], kind)) return false;
    // Counts the elements after the tag; the empty array was refused above, so the subtraction
    // cannot wrap. For ["region","r1"] it is 1, and ["global","x"] also gives 1, which is refused
    // because global takes none.
    const std::size_t rest = scope.size() - 1;
    if (kind == 0) {
      if (rest != 0) return refuse(src, "invalid length " + decimal(rest) + ", expected 0 elements in sequence");
      out.value = PatchScope::Global{};
      return true;
    }
    // This has to precede the access to scope[1], which does not exist when only the tag was sent.
    if (rest == 0) {
      return refuse(src, kind == 1 ? "invalid length 0, expected struct variant PatchScope::Region with 1 element"
                                   : "invalid length 0, expected struct variant PatchScope::Control with 1 element");
    }
    std::string id;
    // `with` directs the read at the second element instead of the whole array. The id is read
    // before the surplus is checked, so in an array with both a bad id and too many elements it is
    // the id that gets reported.
    if (!src.with(scope[1], [&] { return src.read_string(id); })) return false;
    if (rest > 1) return refuse(src, "invalid length " + decimal(rest) + ", expected 1 element in sequence");
    if (kind == 1) {
      out.value = PatchScope::Region{std::move(id)};
    } else {
      out.value = PatchScope::Control{std::move(id)};
    }
    return true;
  }

  // Reached by null, numbers, booleans and strings. A bare "global" is refused too: the tag has to
  // sit inside an object or an array.
  return refuse(src, "invalid type: " + json::describe_value(scope) + ", expected internally tagged enum PatchScope");
}

bool read_compile_patch_request(json::ValueSource& src, CompilePatchRequest& out) {
  out = CompilePatchRequest{};
  return src.read_struct(kRequest, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.app_id);
      case 1: return read_patch_scope(src, out.scope);
      case 2: return src.read_string(out.prompt);
      // The vector is filled element by element, and one element that cannot be read fails the
      // whole request.
      case 3: return record_io::read_vector(src, out.attached_files, read_attached_file);
      case 4:
        return record_io::read_vector(src, out.connected_sources, record_io::read_text_element<json::ValueSource>);
      default: return true;
    }
  });
}

}  // namespace

// The mode indexes the table directly, so it must be a declared enumerator. The view refers to a
// string literal and stays valid for the whole run.
std::string_view blueprint_mode_name(BlueprintMode mode) {
  return kModeNames[static_cast<std::size_t>(mode)];
}

std::string_view lifespan_name(LifespanTier tier) {
  return kLifespanNames[static_cast<std::size_t>(tier)];
}

// ---- PlanStep -----------------------------------------------------------------

template <class Src>
bool read_plan_step(Src& src, PlanStep& out) {
  // Starts from an empty step, so nothing of an earlier read is left in it.
  out = PlanStep{};
  return src.read_struct(kPlanStep, [&](std::size_t field) -> bool {
    switch (field) {
      // The limit is the full 64-bit range, so an index up to 18446744073709551615 is accepted.
      case 0: return src.read_unsigned(out.step_index, std::numeric_limits<std::uint64_t>::max(), json::kU64);
      case 1: return src.read_string(out.connector_id);
      case 2: return src.read_string(out.summary);
      case 3: return record_io::read_vector(src, out.depends_on, record_io::read_text_element<Src>);
      case 4: return src.read_string(out.raw_intent);
      default: return true;
    }
  });
}
// The template's body lives in this source file, so code elsewhere can link only against the two
// instantiations given here. A further kind of source needs a line of its own.
template bool read_plan_step(json::TextSource&, PlanStep&);
template bool read_plan_step(json::ValueSource&, PlanStep&);

// Writes without looking at the writer's state: to_text asks for a failure once at the end and
// then returns the error instead of the partial text.
void write_plan_step(json::Writer& w, const PlanStep& step) {
  w.begin_object();
  w.key("step_index");
  w.number(step.step_index);
  w.key("connector_id");
  w.string(step.connector_id);
  w.key("summary");
  w.string(step.summary);
  w.key("depends_on");
  w.begin_array();
  for (const auto& dep : step.depends_on) w.string(dep);
  w.end_array();
  w.key("raw_intent");
  w.string(step.raw_intent);
  w.end_object();
}

Result<std::string> plan_step_to_json(const PlanStep& step) {
  return record_io::to_text(step, json::Style::Compact, write_plan_step);
}

Result<std::string> plan_step_to_json_pretty(const PlanStep& step) {
  return record_io::to_text(step, json::Style::Pretty, write_plan_step);
}

Result<PlanStep> plan_step_from_json(std::string_view text) {
  return record_io::from_text<PlanStep>(text, read_plan_step<json::TextSource>);
}

Result<PlanStep> plan_step_from_value(const json::Value& value) {
  return record_io::from_value<PlanStep>(value, read_plan_step<json::ValueSource>);
}

json::Value plan_step_to_value(const PlanStep& step) {
  json::Value v = json::Value::object();
  v["step_index"] = step.step_index;
  v["connector_id"] = step.connector_id;
  v["summary"] = step.summary;
  // The array is created before the loop so that a step without dependencies still carries
  // "depends_on": [], a key the reader requires.
  v["depends_on"] = json::Value::array();
  for (const auto& dep : step.depends_on) v["depends_on"].push_back(dep);
  v["raw_intent"] = step.raw_intent;
  return v;
}

// ---- BlueprintMode and LifespanTier ------------------------------------------

template <class Src>
bool read_blueprint_mode(Src& src, BlueprintMode& out) {
  std::size_t index = 0;
  if (!src.read_unit_enum(kModeNames, index)) return false;
  out = static_cast<BlueprintMode>(index);
  return true;
}
template bool read_blueprint_mode(json::TextSource&, BlueprintMode&);
template bool read_blueprint_mode(json::ValueSource&, BlueprintMode&);

Result<BlueprintMode> blueprint_mode_from_json(std::string_view text) {
  return record_io::from_text<BlueprintMode>(text, read_blueprint_mode<json::TextSource>);
}

Result<BlueprintMode> blueprint_mode_from_value(const json::Value& value) {
  return record_io::from_value<BlueprintMode>(value, read_blueprint_mode<json::ValueSource>);
}

Result<LifespanTier> lifespan_from_json(std::string_view text) {
  return record_io::from_text<LifespanTier>(text, read_lifespan<json::TextSource>);
}

// ---- change requests ------------------------------------------------------------

Result<CompilePatchRequest> compile_patch_request_from_value(const json::Value& value) {
  return record_io::from_value<CompilePatchRequest>(value, read_compile_patch_request);
}

Result<PatchScope> patch_scope_from_value(const json::Value& value) {
  return record_io::from_value<PatchScope>(value, read_patch_scope);
}

Result<BlueprintAttachedFile> blueprint_attached_file_from_value(const json::Value& value) {
  return record_io::from_value<BlueprintAttachedFile>(value, read_attached_file);
}

// ---- MiniAppMetadata --------------------------------------------------------------

void write_mini_app_metadata(json::Writer& w, const MiniAppMetadata& meta) {
  // The path is tested before the brace is opened, although the members function tests it again:
  // that way a refused record adds nothing to the output, not even an opening brace.
  if (!json::is_valid_utf8(meta.storage_dir.native())) {
    w.fail(std::string(kInvalidPathText));
    return;
  }
  w.begin_object();
  write_mini_app_metadata_members(w, meta);
  w.end_object();
}

// Writes the members without the surrounding braces, so the caller must have an object open and
// can put further members beside these.
void write_mini_app_metadata_members(json::Writer& w, const MiniAppMetadata& meta) {
  const std::string& dir = meta.storage_dir.native();
  // A file system path can hold arbitrary bytes, while JSON text has to be Unicode. Testing ahead
  // of the first key keeps a bad path from leaving half of the members behind.
  if (!json::is_valid_utf8(dir)) {
    w.fail(std::string(kInvalidPathText));
    return;
  }
  w.key("app_id");
  w.string(meta.app_id);
  w.key("title");
  w.string(meta.title);
  w.key("description");
  w.string(meta.description);
  w.key("lifespan");
  w.string(lifespan_name(meta.lifespan));
  w.key("created_at");
  w.string(meta.created_at);
  w.key("updated_at");
  w.string(meta.updated_at);
  w.key("storage_dir");
  w.string(dir);
  w.key("state_schema");
  w.value(meta.state_schema);
}

Result<std::string> mini_app_metadata_to_json(const MiniAppMetadata& meta) {
  return record_io::to_text(meta, json::Style::Compact, write_mini_app_metadata);
}

Result<std::string> mini_app_metadata_to_json_pretty(const MiniAppMetadata& meta) {
  return record_io::to_text(meta, json::Style::Pretty, write_mini_app_metadata);
}

// Unlike the other text readers here, which take from_text's default of LastWins, this one passes
// Refused for repeated keys.
Result<MiniAppMetadata> mini_app_metadata_from_slice(std::string_view text) {
  return record_io::from_text<MiniAppMetadata>(text, read_mini_app_metadata<json::TextSource>,
                                               json::RepeatedKeys::Refused);
}

void write_path(json::Writer& w, const std::filesystem::path& path) {
  if (!json::is_valid_utf8(path.native())) {
    w.fail(std::string(kInvalidPathText));
    return;
  }
  w.string(path.native());
}

Result<json::Value> mini_app_metadata_to_value(const MiniAppMetadata& meta) {
  const std::string& dir = meta.storage_dir.native();
  // There is no writer here to record the failure, so the path is tested up front and the error
  // returned directly.
  if (!json::is_valid_utf8(dir)) return std::unexpected(CoreError::validation(std::string(kInvalidPathText)));
  json::Value v = json::Value::object();
  v["app_id"] = meta.app_id;
  v["title"] = meta.title;
  v["description"] = meta.description;
  v["lifespan"] = std::string(lifespan_name(meta.lifespan));
  v["created_at"] = meta.created_at;
  v["updated_at"] = meta.updated_at;
  v["storage_dir"] = dir;
  v["state_schema"] = meta.state_schema;
  return v;
}

// One record that cannot be converted fails the whole list with that record's error, and the
// values built so far are dropped. An empty list gives an empty array rather than null.
Result<json::Value> mini_app_list_to_value(const std::vector<MiniAppMetadata>& list) {
  json::Value out = json::Value::array();
  for (const auto& meta : list) {
    auto v = mini_app_metadata_to_value(meta);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace quorvel::core
