#pragma once
// Working-out sheets on a tool: planning a sheet's figures from what the
// person wrote, deciding whether a new tool is a sheet or rows of a list
// (and turning it into a sheet), and changing the sheet a tool has. Every
// model ask fails quietly: without a model the tool keeps its rows and a
// change goes on by the tool builder's other routes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/words/workings_sheet.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/core/service_records.hpp"

namespace quorvel::builder {

class ModelAccess;

// What a sheet step needs of the build around it: the model, the build's
// stop (read between sheets and between formulas, never during an ask), and
// where its progress goes (app id and label; may be empty), and the tool's
// data as it stands (none when it is not known).
struct SheetBuild {
  ModelAccess& model;
  const std::atomic<bool>& stop;
  std::function<void(std::string_view app_id, std::string_view label)> progress;
  const core::json::Value* data = nullptr;
};

// ---- planning -----------------------------------------------------------------

std::string_view workings_plan_prompt();

// One "working_out_sheet" ask: the sheet's title, typed-in figures (a value
// only when the request gives that number), worked-out figures (empty sums)
// and whether each worked-out sheet is kept. None unless the answer gives at
// least one figure of each kind, or when the ask fails. Traces "plan_workings".
boost::asio::awaitable<std::optional<WorkingsSheet>> plan_workings_sheet(ModelAccess& engine,
                                                                         std::string_view request);

// ---- sheet or rows ---------------------------------------------------------------

std::string_view sheet_or_rows_prompt();

// Fills in the tool's empty working-out parts (all of them, or those of
// `part_ids`). A new tool without one whose request types figures in to be
// told an answer is asked about twice; when both answers say "sheet" its
// tables go, a working-out part takes their place with its formulas, and the
// tool's description says what it works out. `notes` are the build's notes.
boost::asio::awaitable<void> decide_sheet_or_rows(const SheetBuild& build,
                                                  std::optional<std::span<const std::string>> part_ids,
                                                  std::string_view request, core::AppBlueprint& tool,
                                                  std::vector<std::string>& notes);

// ---- changing a sheet ---------------------------------------------------------------

// What one change answer did to a sheet.
struct WorkingsChange {
  std::vector<std::string> given_kept;        // typed-in keys added or given a new value
  std::vector<std::string> results_to_write;  // worked-out keys whose formula is to be written
  std::vector<std::string> taken_off;         // names of the figures taken off
  std::vector<std::string> notes;
};

// Merges a "working_out_change" answer into the sheet: figures added or
// given new starting values, warnings set, figures taken off unless another
// answer is worked out from them. `request` is the person's words, trimmed.
WorkingsChange apply_workings_change(std::vector<GivenFigure>& given, std::vector<ResultFigure>& results,
                                     const core::json::Value& answer, std::string_view request);

std::string_view workings_change_prompt();

// The changed build result when the request is about the tool's working-out
// sheet and changes it; none otherwise (the caller then goes on by its own
// routes). `result` is the build result so far, copied, never changed. What
// the person typed gives way only where the change moved it: the box of a
// figure given a new starting value, and a sum of their own for an answer
// now worked out anew, which is kept aside in "sums_aside__<part id>" with
// the sum it was typed over and said in the notes. With the data not known,
// the typed figures and sums are put back as a whole.
boost::asio::awaitable<std::optional<core::ToolChange>> change_workings_sheet(const SheetBuild& build,
                                                                              const core::AppBlueprint& tool,
                                                                              const core::CompilePatchRequest& request,
                                                                              const core::ToolChange& result);

}  // namespace quorvel::builder
