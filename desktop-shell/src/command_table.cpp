/*
 * Holds the fixed list of command names, each paired with a flag, and gives two ways to read it:
 * the whole list as a span, or one row by its name. The table is constant and lives as long as the
 * program, so both functions hand out views into it, never copies, and can be called from several
 * threads without a lock.
 */
#include "quorvel/shell/command_table.hpp"

#include <algorithm>

namespace quorvel::shell {

namespace {

// The lookup takes the first row with a matching name, so a second row with the same name would
// never be found. Row order has no other effect on the lookup, but callers of command_table see
// the rows in this order. The flag is true in four rows only: snap_layouts, crash_notice,
// crash_folder and updates_state.
constexpr CommandTableRow kTable[] = {
    {"page_alive", false},
    {"part_options", false},
    {"snap_layouts", true},
    {"crash_notice", true},
    {"crash_folder", true},
    {"account_state", false},
    {"make_tool_app", false},
    {"notices_state", false},
    {"product_links", false},
    {"updates_state", true},
    {"list_mini_apps", false},
    {"library_report", false},
    {"account_delete", false},
    {"account_emails", false},
    {"catalogue_open", false},
    {"catalogue_read", false},
    {"catalogue_send", false},
    {"tool_app_state", false},
    {"tool_small_job", false},
    {"updates_choose", false},
    {"list_connectors", false},
    {"load_tool_tiles", false},
    {"create_mini_app", false},
    {"stop_tool_build", false},
    {"stop_program", false},
    {"last_program_run", false},
    {"account_sign_in", false},
    {"remove_tool_app", false},
    {"tool_share_info", false},
    {"set_tool_shared", false},
    {"updates_install", false},
    {"add_library_file", false},
    {"open_data_folder", false},
    {"account_sign_out", false},
    {"choose_tool_icon", false},
    {"tool_use_service", false},
    {"list_outbox_items", false},
    {"account_send_code", false},
    {"tool_open_outside", false},
    {"check_notices_now", false},
    {"model_setup_state", false},
    {"list_damaged_tools", false},
    {"load_mini_app_data", false},
    {"save_mini_app_data", false},
    {"get_companion_info", false},
    {"flush_outbox_queue", false},
    {"load_app_blueprint", false},
    {"save_app_blueprint", false},
    {"account_set_emails", false},
    {"open_models_folder", false},
    {"get_engine_settings", false},
    {"enqueue_outbox_item", false},
    {"list_library_themes", false},
    {"remove_library_file", false},
    {"open_library_folder", false},
    {"catalogue_read_mine", false},
    {"ingest_into_mini_app", false},
    {"account_sign_in_with", false},
    {"remove_all_tool_apps", false},
    {"get_start_at_sign_in", false},
    {"set_start_at_sign_in", false},
    {"extract_file_via_nolk", false},
    {"spawn_mini_app_window", false},
    {"set_connection_access", false},
    {"compile_schema_to_gbnf", false},
    {"update_engine_settings", false},
    {"set_app_blueprint_mode", false},
    {"account_cancel_sign_in", false},
    {"set_connection_allowed", false},
    {"set_connection_sign_in", false},
    {"download_model_artifact", false},
    {"create_program_blueprint", false},
    {"account_sign_in_password", false},
    {"forget_connection_sign_in", false},
    {"approve_and_execute_program", false},
    {"compile_app_blueprint_patch", false},
    {"archive_and_destroy_mini_app", false},
    {"discard_unchanged_mini_app", false},
    {"begin_connection_page_sign_in", false},
    {"finish_connection_page_sign_in", false},
};

}  // namespace

std::span<const CommandTableRow> command_table() { return kTable; }

// Compares whole names, case included: "page_alive" finds the first row, "Page_Alive" finds
// nothing. The scan is linear, which is cheap for a table this small.
const CommandTableRow* find_table_command(std::string_view name) {
  const auto* row = std::find_if(std::begin(kTable), std::end(kTable),
                                 [name](const CommandTableRow& r) { return r.name == name; });
  // The search reports a miss as the position past the last row, which must not be read, so it is
  // turned into a null pointer that callers have to test.
  return row == std::end(kTable) ? nullptr : row;
}

}  // namespace quorvel::shell
