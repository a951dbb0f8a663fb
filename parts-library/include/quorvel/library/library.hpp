#pragma once
// The run's parts library and settings map: built once on first use (the
// built-in documents, then the user's folder), then only read, from any
// thread, without locks.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/function_ref.hpp"
#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::library {

// ---- built-in content -------------------------------------------------------

// The constant documents carried by the program.
std::string_view builtin_parts_document();
std::string_view builtin_modules_document();
std::string_view builtin_templates_document();
std::string_view builtin_options_document();

// Trims the pieces and pages that name parts this version leaves out; none
// when nothing worth keeping remains.
std::optional<Part> drop_undrawn_template_parts(Part part);

// The built-in entries; the error is a Storage error whose message is the
// fatal text of a document that does not read (a defect of the program).
core::Result<PartsLibrary> builtin_parts_library();
core::Result<OptionsMap> parse_options_file();

// ---- the run's objects ------------------------------------------------------

// The built-in content, then the folder; each problem of the folder goes to
// `warn` as "parts library: <problem>".
core::Result<PartsLibrary> build_parts_library(const std::filesystem::path& folder,
                                               core::FunctionRef<void(std::string_view)> warn);

// Built on the first call (later callers wait for it); a built-in document
// that does not read stops the program.
const PartsLibrary& parts_library();
const OptionsMap& part_settings_map();

// QUORVEL_LIBRARY_DIR when set and not empty, else <data folder>/library.
std::filesystem::path library_dir();

// ---- lookups ------------------------------------------------------------------

const Part* find_part(std::string_view id);
std::optional<std::string> part_page_text(const PartsLibrary& library, std::string_view id);

// The settings map's list for the id, then the part's own settings, each of
// which replaces the settings of the same prop.
std::vector<PartOption> options_of_part(const PartsLibrary& library, const OptionsMap& settings, std::string_view id);
std::vector<PartOption> options_of_part(std::string_view id);
// For every part that declares settings of its own.
OptionsMap all_part_options(const PartsLibrary& library, const OptionsMap& settings);
OptionsMap all_part_options();

// ---- ordering and placing -------------------------------------------------------

// The library rank of a control or visual, 9 for anything else.
std::uint8_t part_sort_key(const PartsLibrary& library, std::string_view id);

// Lays the widgets out in order on a page twelve columns wide, from
// `start_row` (0 counts as 1), writing each one's grid.
void place_parts_in_rows(const PartsLibrary& library, std::vector<core::WidgetNode>& widgets,
                         std::uint16_t start_row);
void place_parts_in_rows(std::vector<core::WidgetNode>& widgets, std::uint16_t start_row);

}  // namespace quorvel::library
