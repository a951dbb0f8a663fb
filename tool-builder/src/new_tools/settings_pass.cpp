// The part settings pass: for each unlocked part whose library settings the
// person's words name, the part settings decision runs on a copy, and only
// settings the part does not hold yet are taken over into its props.

#include <algorithm>
#include <utility>

#include "quorvel/builder/decisions/part_settings.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/builder/phrases/setting_words.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

}  // namespace

// Parts are settled one at a time in list order, and each result is written back before the next
// part starts, so later decisions see earlier ones. An absent part_ids means every part is
// considered, while an empty span means none is. A stop is noticed only between parts, so parts
// already settled keep their new settings.
boost::asio::awaitable<void> settle_part_settings(ModelAccess& engine, std::string_view request,
                                                  ToolBuildResult& result,
                                                  std::optional<std::span<const std::string>> part_ids,
                                                  const std::atomic<bool>& stop) {
  const std::size_t count = result.widgets.size();
  for (std::size_t at = 0; at < count; ++at) {
    if (stop.load()) co_return;
    const core::WidgetNode& part = result.widgets[at];
    if (part_ids && std::find(part_ids->begin(), part_ids->end(), part.id) == part_ids->end()) continue;
    if (is_locked(part)) continue;
    const std::vector<library::PartOption> options = library::options_of_part(part.widget_type);
    if (rank_options_for_words(options, part, request, true).empty()) continue;

    // The decision gets its own list and its own part to write to, so whatever it changes reaches
    // the result only through the loop below.
    std::vector<core::WidgetNode> parts_copy = result.widgets;
    core::WidgetNode copy = part;
    const json::Value before = part.props;
    auto task = set_part_settings(engine, parts_copy, request, copy, true);
    const PartSettingsOutcome outcome = co_await std::move(task);
    // Without notes the copy is dropped, even if its props were changed.
    if (outcome.notes.empty()) continue;

    json::Value props = before;
    for (const library::PartOption& option : options) {
      if (option.prop.starts_with('@')) continue;
      // The test reads the props from before the decision, so a value the part already held wins
      // over the decided one, even a stored false or 0. A value written earlier in this loop does
      // not block a later option.
      if (json_value_at_path(before, option.prop)) continue;
      if (std::optional<json::Value> value = json_value_at_path(copy.props, option.prop))
        set_value_at_path(props, option.prop, std::move(*value));
    }
    result.widgets[at].props = std::move(props);
  }
}

}  // namespace quorvel::builder
