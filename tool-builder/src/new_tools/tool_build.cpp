// The start of a build: what the request covers, whether there is anything
// to do, the change route, the outline, and the route that builds the tool.

#include <algorithm>
#include <utility>
#include <variant>

#include "quorvel/builder/new_tools/tool_build.hpp"

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/tidy.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

// A note made only of white space counts as no note.
bool has_words(const std::optional<std::string>& note) {
  return note.has_value() && !core::unicode::trim(*note).empty();
}

using kit::listed;

// Scope, drawn boxes, the parts in scope and the request text.
void start_build(ToolBuildState& build) {
  // The drawn boxes are kept as pointers into build.tool.widgets, so that list must not grow,
  // shrink or move while the build state is in use.
  const core::AppBlueprint& tool = build.tool;
  build.scope_is_global = std::holds_alternative<core::PatchScope::Global>(build.request.scope.value);
  // Both conditions matter: an empty tool with a narrower scope is not new, and neither is a tool
  // that holds nothing but sketch boxes.
  build.new_tool = build.scope_is_global && tool.widgets.empty();
  build.scope_ids = library::widgets_in_patch_scope(tool, build.request.scope);
  for (const core::WidgetNode& part : tool.widgets) {
    if (!listed(build.scope_ids, part.id)) continue;
    if (part.widget_type == "sketch.box") {
      // A box without words in its note lands in neither list: it gives the outline nothing to act
      // on, and it must not be offered as an existing control.
      if (has_words(part.note)) build.drawn_boxes.push_back(&part);
    } else {
      build.existing_ids.push_back(part.id);
    }
  }
  build.request_text = std::string(core::unicode::trim(build.request.prompt));
  build.has_drawn_boxes = !build.drawn_boxes.empty();
  // The grid is looked for in the whole tool, whatever the scope. One grid anywhere is enough for
  // the outline not to be asked for columns.
  const bool any_grid = std::any_of(tool.widgets.begin(), tool.widgets.end(),
                                    [](const core::WidgetNode& part) { return part.widget_type == "data.grid"; });
  build.ask_columns = build.scope_is_global && !any_grid;
  build.ask_needs = build.scope_is_global && !build.has_drawn_boxes;
  build.ask_pages = build.new_tool;
}

// existing_ids holds only parts in scope that are not sketch boxes, so a note on a part outside
// the scope does not start a build.
bool noted_control(const ToolBuildState& build) {
  return std::any_of(build.tool.widgets.begin(), build.tool.widgets.end(), [&](const core::WidgetNode& part) {
    return listed(build.existing_ids, part.id) && has_words(part.note);
  });
}

// Any sketch box in the tool rules this route out, even one outside the scope or with an empty
// note. For example, "add a total" on a tool of three controls goes this way, but the same words
// with a file attached go to the outline.
bool takes_change_route(const ToolBuildState& build) {
  const auto& parts = build.tool.widgets;
  const bool any_box = std::any_of(parts.begin(), parts.end(),
                                   [](const core::WidgetNode& part) { return part.widget_type == "sketch.box"; });
  return !build.request_text.empty() && !parts.empty() && !any_box && build.file_columns == nullptr &&
         build.request.attached_files.empty();
}

// The rule result stands when the outline did not come.
ToolBuildResult rule_result(ToolBuildState& build) {
  if (build.has_drawn_boxes) library::restore_sketch_boxes(build.tool, build.result.widgets);
  library::tidy_tool_widgets(build.result.widgets, build.scope_ids, build.has_drawn_boxes);
  // outline_failure was filled in by ask_tool_outline just before it returned false, so the note
  // can depend on why the outline is missing.
  if (build.new_tool) build.result.notes.push_back(rule_built_tool_note(build.outline_failure));
  return std::move(build.result);
}

}  // namespace

void ToolBuildState::report(std::uint32_t done, std::uint32_t total, std::string_view label) const {
  engine.report(tool.app_id, done, total, label);
}

// The result is moved into the build state, changed there by the stages and moved out again at
// whichever return is reached. The other arguments are references, a span and a pointer, so the
// caller must keep what they refer to alive until the coroutine has finished.
boost::asio::awaitable<core::Result<ToolBuildResult>> build_tool(ToolBuildResult result, const BuildContext& engine,
                                                                 const core::AppBlueprint& tool,
                                                                 const core::CompilePatchRequest& request,
                                                                 std::span<const ServiceEntry> entries,
                                                                 const std::vector<json::Value>* file_columns) {
  ToolBuildState build{.result = std::move(result),
                       .engine = engine,
                       .tool = tool,
                       .request = request,
                       .entries = entries,
                       .file_columns = file_columns};
  start_build(build);

  // With no request text, noted control, noted box or file there is nothing to act on, so the
  // result goes back as it came and no model is asked.
  if (build.request_text.empty() && !noted_control(build) && !build.has_drawn_boxes && request.attached_files.empty())
    co_return std::move(build.result);

  if (takes_change_route(build)) {
    // The change steps see only the sources the request itself names.
    std::vector<ServiceEntry> named;
    for (const ServiceEntry& entry : entries)
      if (listed(request.connected_sources, entry.name)) named.push_back(entry);
    auto change_task = change_tool(build.result, engine, tool, request, named);
    core::Result<std::optional<ToolBuildResult>> changed = co_await std::move(change_task);
    // An error ends the build and a result is the finished build. An empty optional means the
    // change route did not take the request, and the work goes on with the outline.
    if (!changed) co_return std::unexpected(std::move(changed.error()));
    if (*changed) co_return std::move(**changed);
  }

  build.report(0, 0, "Working out what the tool needs");
  auto outline_task = ask_tool_outline(build);
  const bool answered = co_await std::move(outline_task);
  // This test has to come before the one for an answer. A stopped ask also returns false, and
  // would otherwise be passed on as a finished rule result.
  if (engine.stopped()) co_return std::unexpected(build_stopped_error());
  if (!answered) co_return rule_result(build);

  auto settle_task = settle_tool_outline(build);
  co_await std::move(settle_task);

  StageEnd end = StageEnd::Passed;
  bool after_template = false;
  // A new tool that comes only from attached files has no request text, so it skips the lists and
  // the template and goes straight to the pages.
  if (build.new_tool && !build.has_drawn_boxes && !build.request_text.empty()) {
    // settle_tool_lists can replace the outline's pages and needs or put a column in front, so it
    // has to finish before the template stage is given the same build state.
    auto lists_task = settle_tool_lists(build);
    co_await std::move(lists_task);
    auto template_task = build_from_template(build);
    end = co_await std::move(template_task);
    after_template = true;
  }
  // Only a stage that ended as Passed leads on to the pages; after any other end the template's
  // outcome stands.
  if (end == StageEnd::Passed) {
    auto pages_task = build_pages(build, after_template);
    end = co_await std::move(pages_task);
  }
  // A stop turns even a completed result into the stopped error, so a partly built tool is not
  // handed back.
  if (end == StageEnd::Stopped || engine.stopped()) co_return std::unexpected(build_stopped_error());
  co_return std::move(build.result);
}

}  // namespace quorvel::builder
