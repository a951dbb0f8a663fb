#pragma once
// Building a tool from a person's words: the state one build keeps across
// its waits for the model, the stages that read and change it, and the
// build itself. A build ends with the tool's change or with the stop error;
// every model ask inside it falls back to a rule when no usable answer comes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/changes/build_context.hpp"
#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/phrases/new_lists.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/service_entry.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/connector_records.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/core/service_records.hpp"
#include "quorvel/library/records.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::builder {

// One part placed for a need: kind, title, shows, of and a preset size.
using PlacedPart = library::Piece;
// A placement without its size.
using Placement = library::ChosenPart;

// The needs of one planned page.
struct PageNeeds {
  std::string page;  // the page id
  std::vector<std::string> needs;
};

// A planned page's table: `name` is the page id, `columns` its column
// objects {name, holds}.
using PageTable = PlannedList;

// How a stage of the build ended.
enum class StageEnd {
  Done,     // the result is finished
  Stopped,  // the person stopped the build
  Passed,   // the stage left the build to the next route
};

// What one build keeps from its start to its end.
struct ToolBuildState {
  ToolBuildResult result;
  const BuildContext& engine;
  const core::AppBlueprint& tool;
  const core::CompilePatchRequest& request;  // the request prepared for the build
  std::span<const ServiceEntry> entries;
  const std::vector<core::json::Value>* file_columns = nullptr;  // null: no file gave a table

  // Worked out at the start.
  bool scope_is_global = false;
  bool new_tool = false;
  std::vector<std::string> scope_ids{};
  std::vector<const core::WidgetNode*> drawn_boxes{};
  bool has_drawn_boxes = false;
  std::vector<std::string> existing_ids{};
  std::string request_text{};

  // The outline and its settling.
  bool ask_columns = false;
  bool ask_needs = false;
  bool ask_pages = false;
  core::json::Value outline{};
  // Why no outline came, when none did.
  ModelFailure outline_failure{};
  std::string about{};
  std::string title{};
  std::vector<ColumnSpec> list_columns{};
  bool untitled = false;
  bool keeps_places = false;
  // The name the lists answer gave the one list a new tool keeps.
  std::string list_name{};

  // The pages route.
  std::vector<core::ToolPage> planned_pages{};
  std::vector<PageNeeds> needs_by_page{};
  std::vector<PageTable> page_tables{};
  std::vector<core::ToolPage> kept_pages{};

  void report(std::uint32_t done, std::uint32_t total, std::string_view label) const;
};

// ---- the build --------------------------------------------------------------------

// Turns the request into a tool: nothing to do, the change route, or a build
// through the outline and the ready-made or pages route. The only error is
// the stop error.
boost::asio::awaitable<core::Result<ToolBuildResult>> build_tool(ToolBuildResult result, const BuildContext& engine,
                                                                 const core::AppBlueprint& tool,
                                                                 const core::CompilePatchRequest& request,
                                                                 std::span<const ServiceEntry> entries,
                                                                 const std::vector<core::json::Value>* file_columns);

// ---- the stages ---------------------------------------------------------------------

// The outline's schema and user text for the build as it stands.
core::json::Value tool_outline_schema(const ToolBuildState& build);
// The excerpt of each attached file holds at most `file_chars` characters.
inline constexpr std::size_t kOutlineFileChars = 900;
std::string tool_outline_user_text(const ToolBuildState& build, std::size_t file_chars = kOutlineFileChars);
// The schema of one column {holds, name} that the outline, a page's needs
// and a ready-made page's table ask for.
core::json::Value outline_column_schema();
// Asks for the outline, once more after a pause when the first ask fails and
// no stop was asked; true when an outline came. An answer that does not fit
// the outline's schema is a failed ask, asked again as any other. A request
// too long for the model's context is asked once more only with the files'
// excerpts shortened to fit; an answer cut off is not asked again (the
// engine asked once more without thinking already). Why no outline came is
// kept in outline_failure.
boost::asio::awaitable<bool> ask_tool_outline(ToolBuildState& build);
// Settles the outline's columns, needs, title and the first list.
boost::asio::awaitable<void> settle_tool_outline(ToolBuildState& build);

// The lists a new tool keeps, written into the outline.
boost::asio::awaitable<void> settle_tool_lists(ToolBuildState& build);
// The kept names of a "lists_kept" answer (none for a failed ask).
std::vector<std::string> kept_list_names(const core::Result<core::json::Value>& answer);
// Whether one of the column keys, split at "_", has a word that names a row
// (name, item, what, task, title, thing, job, description).
bool find_naming_column(std::span<const std::string> keys);
// The ready-made route; Passed when no ready-made tool is kept.
boost::asio::awaitable<StageEnd> build_from_template(ToolBuildState& build);
// A ready-made page's table fitted to the person; `keys_seen` and
// `added_keys` carry over from page to page.
boost::asio::awaitable<std::vector<core::json::Value>> fit_template_columns(
    ToolBuildState& build, std::string_view page_title, std::span<const core::json::Value> usual,
    std::vector<std::vector<std::string>>& keys_seen, std::vector<std::string>& added_keys);

// The pages route: pages planned by the model, then their parts, or one page.
boost::asio::awaitable<StageEnd> build_pages(ToolBuildState& build, bool after_template);
boost::asio::awaitable<StageEnd> place_page_parts(ToolBuildState& build);
boost::asio::awaitable<StageEnd> build_one_page(ToolBuildState& build);
// One need given a part: the part choice, then the library part placed.
boost::asio::awaitable<std::vector<PlacedPart>> choose_and_place(ToolBuildState& build,
                                                                 std::span<const ColumnSpec> columns,
                                                                 std::string_view need, bool offer_all);
// What of the placed parts goes on the page for a need in words: all of
// them, a print-or-save part instead, or nothing (with its note).
std::vector<Placement> keep_for_need(ToolBuildState& build, std::string_view need, std::span<const PlacedPart> placed);
// The word a page's rows are named by: "Activities" gives "activity".
std::string page_singular_word(std::string_view title);
// The title of a one-page tool's table: the list's name from the lists
// answer, else the outline's title, else the first words of the request.
std::string table_title(const ToolBuildState& build);

// ---- the passes after a build ------------------------------------------------------

// Lets the model set the library settings of each part (or of the parts
// with the ids) that the words ask for, keeping every value a part holds.
boost::asio::awaitable<void> settle_part_settings(ModelAccess& engine, std::string_view request,
                                                  ToolBuildResult& result,
                                                  std::optional<std::span<const std::string>> part_ids,
                                                  const std::atomic<bool>& stop);

// The ids of the result's parts that are new to the tool or asked to be
// wired again (props "rewire"); every id when the tool had no parts.
std::vector<std::string> ids_new_or_rewired(std::span<const core::WidgetNode> parts, const core::AppBlueprint& tool);

// Puts back, in rebuilt parts of the filter, the current value of every
// library setting that the request does not mention.
void keep_settings_not_named_in_request(std::string_view request, std::span<const core::WidgetNode> current,
                                        ToolBuildResult& result, std::span<const std::string> part_ids);

// Keeps of the result's formulas only those whose figure a part of the tool
// (as it will be after the merge) or another kept formula reads. For a new
// tool also the data: seeded keys that nothing reads are dropped, and so are
// the tool's own empty lists that nothing reads (named in the result's
// dropped keys); a list that holds rows always stays.
void keep_what_the_tool_uses(const core::AppBlueprint& tool, const core::json::Value& data, bool new_tool,
                             ToolBuildResult& result);

// The services a button may call, from the registered connectors: those
// with an outside block of at least one setting that change something or
// give something.
std::vector<ServiceEntry> outside_sources_of(std::span<const core::ConnectorDescriptor> connectors);

// The parts the rules choose for a request (with its rows files only): the
// base a build starts from. The engine hands in its rule twins' choice.
using BaseToolChoice =
    std::function<core::ToolChange(const core::AppBlueprint& tool, const core::CompilePatchRequest& request,
                                   const core::json::Value& data, std::span<const core::ConnectorDescriptor> connectors)>;

// The whole pipeline of one request with the model ready: the attached
// files judged, the rule base (`choose_base`), the build, then the later
// passes in order.
// Its own stop token is registered under the request's tool; a stop seen at
// any point ends it with the stop error. Every answer of the model is held
// to the schema it was asked under; when some could not be used, the notes
// say so.
boost::asio::awaitable<core::Result<ToolBuildResult>> build_tool_request(
    const core::AppBlueprint& tool, const core::CompilePatchRequest& request, const core::json::Value& data,
    std::span<const core::ConnectorDescriptor> connectors, BaseToolChoice choose_base, ModelAccess& engine,
    BuildProgressSink progress, std::chrono::milliseconds outline_retry_pause = std::chrono::milliseconds(3000));

}  // namespace quorvel::builder
