// What the passes after a change of an existing tool work on: the parts the
// change made new or asked to wire again, and the settings a rebuilt part
// keeps because the request did not ask to change them.

#include <algorithm>

#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

// Answers a pointer into the parts given, to the first match, so it must not be kept once that
// list grows or is reordered.
const core::WidgetNode* part_with_id(std::span<const core::WidgetNode> parts, std::string_view id) {
  const auto found =
      std::find_if(parts.begin(), parts.end(), [&](const core::WidgetNode& part) { return part.id == id; });
  return found == parts.end() ? nullptr : &*found;
}

// The request must come in already normalised, while each ask phrase is normalised here. An option
// without ask phrases is never named, so its old setting is kept.
bool option_named(const library::PartOption& option, std::string_view normalised_request) {
  return std::any_of(option.ask.begin(), option.ask.end(), [&](const std::string& phrase) {
    return text_mentions_phrase(normalised_request, normalised_words(phrase));
  });
}

}  // namespace

std::vector<std::string> ids_new_or_rewired(std::span<const core::WidgetNode> parts, const core::AppBlueprint& tool) {
  std::vector<std::string> ids;
  for (const core::WidgetNode& part : parts) {
    const bool rewire = part.props.is_object() && part.props.contains("rewire");
    // The mere presence of "rewire" counts, whatever its value. For a tool that held parts a, b
    // and a result of a, b, c with "rewire" on b, the answer is b, c.
    if (tool.widgets.empty() || rewire || part_with_id(tool.widgets, part.id) == nullptr) ids.push_back(part.id);
  }
  return ids;
}

// Compares each listed part with the one of the same id before the change and writes old values
// back into the rebuilt part. The current parts must therefore be those from before the change,
// not the result's own. A part that is new has nothing to keep and is passed over.
void keep_settings_not_named_in_request(std::string_view request, std::span<const core::WidgetNode> current,
                                        ToolBuildResult& result, std::span<const std::string> part_ids) {
  const std::string words = normalised_words(core::unicode::to_lower(request));
  for (core::WidgetNode& part : result.widgets) {
    if (std::find(part_ids.begin(), part_ids.end(), part.id) == part_ids.end()) continue;
    const core::WidgetNode* was = part_with_id(current, part.id);
    if (was == nullptr) continue;
    for (const library::PartOption& option : library::options_of_part(part.widget_type)) {
      // An option whose path starts with '@' is never looked up in the props, and a setting the
      // request names keeps its new value.
      if (option.prop.starts_with('@') || option_named(option, words)) continue;
      std::optional<json::Value> kept = json_value_at_path(was->props, option.prop);
      // Where the old part held no value, whatever the rebuilt part has stays.
      if (!kept) continue;
      std::optional<json::Value> becoming = json_value_at_path(part.props, option.prop);
      if (becoming && json::json_equal(*becoming, *kept)) continue;
      // The trace is written only after the value was really set, so it lists true changes alone.
      if (!set_value_at_path(part.props, option.prop, *kept)) continue;
      trace_build_step("setting_kept", json::Value{{"kept", *kept},
                                                   {"option", option.prop},
                                                   {"part", part.id},
                                                   {"was_becoming", becoming ? *becoming : json::Value()}});
    }
  }
}

std::vector<ServiceEntry> outside_sources_of(std::span<const core::ConnectorDescriptor> connectors) {
  std::vector<ServiceEntry> sources;
  for (const core::ConnectorDescriptor& connector : connectors) {
    if (!connector.outside) continue;
    const core::ConnectorOutside& outside = *connector.outside;
    const bool changes = outside.access == "change";
    // A source must have settings, and must give something unless its access is "change": one that
    // only changes things may have an empty list of what it gives.
    if (outside.settings.empty() || (!changes && outside.gives.empty())) continue;
    ServiceEntry entry{
        connector.connector_id, {}, outside.gives, std::string(core::unicode::trim(outside.does)), changes};
    // Only the first string of a setting goes into the needs; an empty setting adds none.
    for (const std::vector<std::string>& setting : outside.settings)
      if (!setting.empty()) entry.needs.push_back(setting.front());
    sources.push_back(std::move(entry));
  }
  return sources;
}

}  // namespace quorvel::builder
