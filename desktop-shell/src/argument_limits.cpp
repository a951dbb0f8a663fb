#include "quorvel/shell/argument_limits.hpp"

#include <span>

#include "quorvel/bridge/outbox.hpp"
#include "quorvel/core/input_limits.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/shell/command_args.hpp"

namespace quorvel::shell {

namespace json = core::json;

namespace {

enum class Measure {
  Bytes,          // a text's bytes (each text of a list of texts)
  Characters,     // a text's characters
  Json,           // any value's bytes as JSON
  ToolData,       // a tool's whole data, as Json (any kind: the store refuses all but an object in words)
  OutboxPayload,  // a text of as many bytes as the media type allows
};

struct Limit {
  Measure measure;
  std::size_t most = 0;
};

// A member of a record argument, by name in its object form and by position
// in its array form.
struct MemberRule {
  std::string_view name;
  std::size_t position;
  Limit limit;
};

struct Rule {
  std::string_view command;  // empty: this key in every command
  std::string_view key;
  Limit limit;
  std::span<const MemberRule> members = {};
};

constexpr Limit kId{Measure::Bytes, core::kIdBytes};
constexpr Limit kName{Measure::Bytes, core::kNameBytes};
constexpr Limit kLine{Measure::Bytes, core::kLineBytes};
constexpr Limit kNote{Measure::Bytes, core::kNoteBytes};
constexpr Limit kTitle{Measure::Characters, core::kToolTitleChars};
constexpr Limit kDocument{Measure::Bytes, core::kDocumentBytes};
constexpr Limit kValue{Measure::Json, core::kDocumentBytes};

constexpr MemberRule kBlueprintMembers[] = {{"app_id", 0, kId}, {"title", 1, kTitle}};
constexpr MemberRule kPatchRequestMembers[] = {{"app_id", 0, kId}, {"prompt", 2, kNote}};
constexpr MemberRule kToolAppMembers[] = {{"app_id", 0, kId}, {"name", 1, kTitle}};

// One command's own rows come first: they hold over the key's row.
constexpr Rule kRules[] = {
    {"save_mini_app_data", "data", {Measure::ToolData, core::kBodyBytes}},
    {"enqueue_outbox_item", "payload", {Measure::OutboxPayload}},
    {"save_app_blueprint", "blueprint", kValue, kBlueprintMembers},
    {"compile_app_blueprint_patch", "request", kValue, kPatchRequestMembers},
    {"make_tool_app", "request", kValue, kToolAppMembers},
    {"", "appId", kId},
    {"", "targetAppId", kId},
    {"", "programId", kId},
    {"", "connectorId", kId},
    {"", "connectionId", kId},
    {"", "approvedConnectorIds", kId},
    {"", "appIds", kId},
    {"", "waitId", kId},
    {"", "artifactKey", kId},
    {"", "title", kTitle},
    {"", "lifespan", kName},
    {"", "mode", kName},
    {"", "level", kName},
    {"", "provider", kName},
    {"", "choice", kName},
    {"", "mediaType", kName},
    {"", "email", kName},
    {"", "code", kName},
    {"", "filename", kLine},
    {"", "path", kLine},
    {"", "llamaServerUrl", kLine},
    {"", "password", kLine},
    {"", "content", kDocument},
};

const Rule* find_rule(std::string_view command, std::string_view key) {
  for (const Rule& rule : kRules)
    if (rule.key == key && (rule.command.empty() || rule.command == command)) return &rule;
  return nullptr;
}

// The value's length as compact JSON, escapes not counted: never more than
// its text, so a value under the limit is never refused.
std::size_t json_bytes(const json::Value& value) {
  switch (value.type()) {
    case json::Value::value_t::string: return value.get_ref<const std::string&>().size() + 2;
    case json::Value::value_t::object: {
      std::size_t total = 2;
      for (const auto& [name, member] : value.items()) total += name.size() + 4 + json_bytes(member);
      return total;
    }
    case json::Value::value_t::array: {
      std::size_t total = 2;
      for (const json::Value& element : value) total += json_bytes(element) + 1;
      return total;
    }
    case json::Value::value_t::boolean: return 5;
    case json::Value::value_t::null: return 4;
    default: return 1;  // a number has at least one digit
  }
}

std::optional<std::string> text_problem(std::string_view what, const std::string& text, Limit limit) {
  if (limit.measure == Measure::Characters) {
    // Bytes bound characters from above: most texts need no count.
    if (text.size() <= limit.most) return std::nullopt;
    const std::size_t chars = core::unicode::char_count(text);
    if (chars <= limit.most) return std::nullopt;
    return core::over_limit_text(what, limit.most, "characters", chars);
  }
  if (text.size() <= limit.most) return std::nullopt;
  return core::over_limit_text(what, limit.most, "bytes", text.size());
}

std::optional<std::string> value_problem(const json::Value& value, std::size_t most = core::kDocumentBytes) {
  const std::size_t bytes = json_bytes(value);
  if (bytes <= most) return std::nullopt;
  return core::over_limit_text("The value", most, "bytes as JSON", bytes);
}

// Texts and lists of texts; a value of another kind is left to its reader,
// which words the wrong type.
std::optional<std::string> texts_problem(const json::Value& value, Limit limit) {
  if (value.is_string()) return text_problem("The text", value.get_ref<const std::string&>(), limit);
  if (value.is_array()) {
    for (const json::Value& element : value)
      if (element.is_string())
        if (auto problem = text_problem("A text of the list", element.get_ref<const std::string&>(), limit))
          return problem;
  }
  return value_problem(value);
}

std::optional<std::string> members_problem(const json::Value& value, std::span<const MemberRule> members) {
  for (const MemberRule& rule : members) {
    const json::Value* member = nullptr;
    if (value.is_object()) {
      auto it = value.find(rule.name);
      if (it != value.end()) member = &*it;
    } else if (value.is_array() && rule.position < value.size()) {
      member = &value[rule.position];
    }
    if (member == nullptr || !member->is_string()) continue;
    std::string what = "Its member `";
    what += rule.name;
    what += '`';
    if (auto problem = text_problem(what, member->get_ref<const std::string&>(), rule.limit)) return problem;
  }
  return std::nullopt;
}

std::optional<std::string> outbox_payload_problem(const json::Value& value, const json::Value& args) {
  if (!value.is_string()) return value_problem(value);
  std::string_view media_type;
  if (auto it = args.find("mediaType"); it != args.end() && it->is_string())
    media_type = it->get_ref<const std::string&>();
  const Limit limit{Measure::Bytes, bridge::outbox_payload_limit(media_type)};
  return text_problem("A payload of this media type", value.get_ref<const std::string&>(), limit);
}

}  // namespace

std::optional<std::string> argument_problem(std::string_view command, std::string_view key, const json::Value& value,
                                            const json::Value& args) {
  const Rule* rule = find_rule(command, key);
  if (rule == nullptr) return texts_problem(value, kNote);
  switch (rule->limit.measure) {
    case Measure::Bytes:
    case Measure::Characters: return texts_problem(value, rule->limit);
    case Measure::Json:
      if (auto problem = value_problem(value)) return problem;
      return members_problem(value, rule->members);
    // Data of any other kind than an object reaches the store, which refuses
    // every kind in the same words.
    case Measure::ToolData: return value_problem(value, rule->limit.most);
    case Measure::OutboxPayload: return outbox_payload_problem(value, args);
  }
  return std::nullopt;
}

}  // namespace quorvel::shell
