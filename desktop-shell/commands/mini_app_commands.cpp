#include "quorvel/commands/mini_app_commands.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/archive.hpp"
#include "quorvel/fallback/fallback_blueprint.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

namespace json = core::json;
using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

// A new id draws fresh digits when its folder exists already, so a new tool
// never takes the place of another; 24 bits make a second clash rare.
constexpr int kIdDraws = 16;

CommandTask page_alive(CommandCall& call) {
  if (!call.window.is_window) {
    CommandReply refused =
        std::unexpected(shell::worded(core::CoreError::validation("The calling web view is not a window.")));
    co_return refused;
  }
  auto hidden = call.args.yes_no("hidden");
  if (!hidden) co_return std::unexpected(std::move(hidden.error()));
  if (call.shell.page_heartbeat) call.shell.page_heartbeat(call.window, *hidden);
  co_return shell::reply_null();
}

CommandTask archive_and_destroy_mini_app(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  auto archived = co_await call.state.factory->archive_app(*app_id);
  if (!archived) co_return shell::reply_factory_failure(std::move(archived.error()));
  co_return shell::reply_json(factory::archived_app_to_json(*archived));
}

// The revision a save was made from travels in the data ("__revision", as
// load_mini_app_data answers it) or, for data that is not an object, as
// `revision`.
CommandTask save_mini_app_data(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  // Moved out, not copied: the data may be a big tool's whole rows.
  auto data = call.args.take_value("data");
  if (!data) co_return std::unexpected(std::move(data.error()));
  auto revision = call.args.optional_text("revision");
  if (!revision) co_return std::unexpected(std::move(revision.error()));
  auto saving = call.state.factory->save_data_shared(*app_id, std::move(*data), std::string(kIpcSaveSource),
                                                     std::move(*revision));
  auto stored = co_await std::move(saving);
  // A refusal is a sentence for the person, shown as it is.
  if (!stored) co_return shell::reply_factory_failure(std::move(stored.error()));
  co_return shell::Answer::from_json_text(std::move(stored->text));
}

CommandTask load_mini_app_data(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  auto data = call.state.factory->load_revised_data_text(*app_id);
  // Data that cannot be read is said in a sentence that names the file.
  if (!data) co_return shell::reply_factory_failure(std::move(data.error()));
  co_return shell::Answer::from_json_text(std::move(*data));
}

// The new app's metadata, then, when the app was made with notes for the
// person (why the rules made it), those as "notes".
core::Result<std::string> made_app_to_json(const core::MiniAppMetadata& meta,
                                               const std::vector<std::string>& notes) {
  if (notes.empty()) return core::mini_app_metadata_to_json(meta);
  std::string out;
  json::Writer w(out, json::Style::Compact);
  w.begin_object();
  core::write_mini_app_metadata_members(w, meta);
  w.key("notes");
  w.begin_array();
  for (const std::string& note : notes) w.string(note);
  w.end_array();
  w.end_object();
  if (w.failed()) return std::unexpected(core::CoreError::validation(w.error()));
  return out;
}

CommandTask create_mini_app(CommandCall& call) {
  auto title = call.args.text("title");
  if (!title) co_return std::unexpected(std::move(title.error()));
  auto prompt = call.args.text("prompt");
  if (!prompt) co_return std::unexpected(std::move(prompt.error()));
  auto lifespan_text = call.args.text("lifespan");
  if (!lifespan_text) co_return std::unexpected(std::move(lifespan_text.error()));
  // A tool put back after its removal asks for the id it had, so that what
  // named it (its share link, its own window) names it again.
  auto wanted_id = call.args.optional_text("appId");
  if (!wanted_id) co_return std::unexpected(std::move(wanted_id.error()));

  const core::LifespanTier lifespan = lifespan_from_text(*lifespan_text);

  factory::MiniAppDraft draft;
  if (!core::unicode::trim(*prompt).empty()) {
    core::MiniAppRequest request{*title, *prompt, lifespan};
    auto made = co_await call.state.factory->engine()->synthesize_mini_app(request);
    if (!made) co_return shell::reply_error(made.error());
    draft = std::move(*made);
  } else {
    draft = blank_mini_app(*title);
  }

  // The id follows the name the app was made with: the model's, when a
  // model named it.
  const std::string named = core::unicode::trim(draft.title).empty() ? *title : draft.title;
  const bool own_id = *wanted_id && (*wanted_id)->starts_with("app-") && factory::is_valid_app_id(**wanted_id) &&
                      !call.state.factory->find_app(**wanted_id);
  std::string app_id = own_id ? **wanted_id : new_app_id(named);
  auto created = call.state.factory->create_app(app_id, lifespan, draft);
  for (int draw = 1; !created && factory::is_app_folder_taken(created.error()) && draw < kIdDraws; ++draw) {
    app_id = new_app_id(named);
    created = call.state.factory->create_app(app_id, lifespan, draft);
  }
  if (!created) co_return shell::reply_factory_failure(std::move(created.error()));
  co_return shell::reply_json(made_app_to_json(*created, draft.notes));
}

// Holds nothing but its title: the rows empty, no part, sketch, page, look,
// icon, request or share, and never built (its descriptions are the blank
// tool's, or the blank page's once its blueprint was saved). Keys beginning
// "__" are the store's own marks.
bool holds_nothing_made(const core::MiniAppMetadata& meta, const core::AppBlueprint& bp, const json::Value& data,
                        std::string_view title) {
  const factory::MiniAppDraft blank = blank_mini_app(title);
  const core::AppBlueprint page = fallback::blank_canvas_blueprint(meta.app_id, title);
  if (meta.title != blank.title || bp.title != blank.title) return false;
  if (meta.description != blank.description && meta.description != page.description) return false;
  if (bp.description != page.description || !core::records_equal(bp.theme, page.theme)) return false;
  if (!bp.widgets.empty() || !bp.regions.empty() || !bp.connector_pipes.empty() ||
      !bp.deterministic_formulas.empty() || !bp.pages.empty() || bp.icon || bp.notify_flagged ||
      bp.shared_on_network || !bp.share_code.empty() || bp.mode != core::BlueprintMode::Draft ||
      !core::unicode::trim(bp.global_prompt).empty()) {
    return false;
  }
  if (!data.is_object()) return false;
  for (const auto& [key, value] : data.items()) {
    if (key.starts_with("__")) continue;
    const bool empty = value.is_null() || ((value.is_array() || value.is_object()) && value.empty()) ||
                       (value.is_string() && core::unicode::trim(value.get<std::string>()).empty());
    if (!empty) return false;
  }
  return true;
}

// A tool made by New tool and left as it was made is not kept: the caller
// names the title it was made with, and a tool that holds anything more is
// kept. Answers {"removed": true|false}.
CommandTask discard_unchanged_mini_app(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  auto title = call.args.text("title");
  if (!title) co_return std::unexpected(std::move(title.error()));
  factory::EphemeralFactory::HoldsNothing holds_nothing =
      [made = *title](const core::MiniAppMetadata& meta, const core::AppBlueprint& bp, const json::Value& data) {
        return holds_nothing_made(meta, bp, data, made);
      };
  auto task = call.state.factory->discard_app_if(*app_id, std::move(holds_nothing));
  auto removed = co_await std::move(task);
  if (!removed) co_return shell::reply_error(removed.error());
  co_return shell::reply_value(json::Value{{"removed", *removed}});
}

// The list's text, kept while nothing it was made from can have changed on
// disk (the store's listing stamp, taken before the listing, stands): a page
// of thousands of tools asks for it on every visit of the Tools page, and
// making it reads and writes every tool's record.
class KeptListing {
 public:
  std::optional<std::string> find(const std::string& key, std::uint64_t stamp) {
    std::lock_guard lock(mutex_);
    if (key != key_ || stamp != stamp_) return std::nullopt;
    return text_;
  }
  void keep(std::string key, std::uint64_t stamp, const std::string& text) {
    std::lock_guard lock(mutex_);
    key_ = std::move(key);
    stamp_ = stamp;
    text_ = text;
  }

 private:
  std::mutex mutex_;
  std::string key_;  // the store's lifespan folders; empty: none kept
  std::uint64_t stamp_ = 0;
  std::string text_;
};

KeptListing& kept_listing() {
  static KeptListing kept;
  return kept;
}

CommandTask list_mini_apps(CommandCall& call) {
  // Stores of other folders in this process have listings of their own.
  const factory::FactoryFolders& folders = call.state.factory->folders();
  std::string key = folders.project_apps.native();
  key += '\0';
  key += folders.flash_apps.native();
  const std::optional<std::uint64_t> stamp = factory::listing_stamp(folders);
  if (stamp) {
    if (auto kept = kept_listing().find(key, *stamp)) co_return shell::Answer::from_json_text(std::move(*kept));
  }
  auto apps = call.state.factory->list_apps();
  if (!apps) co_return shell::reply_error(apps.error());
  std::string out = "[";
  for (std::size_t i = 0; i < apps->size(); ++i) {
    auto one = core::mini_app_metadata_to_json((*apps)[i]);
    if (!one) co_return std::unexpected(shell::worded(std::move(one.error())));
    if (i > 0) out += ',';
    out += *one;
  }
  out += ']';
  if (stamp) kept_listing().keep(std::move(key), *stamp, out);
  co_return shell::Answer::from_json_text(std::move(out));
}

// The folders among the tools that are no tool that can be opened (a record
// missing, unreadable, or naming another tool), each with what is wrong and
// where its files are: [{"folder", "name", "problem"}].
CommandTask list_damaged_tools(CommandCall& call) {
  auto damaged = call.state.factory->list_damaged_apps();
  if (!damaged) co_return shell::reply_error(damaged.error());
  json::Value out = json::Value::array();
  for (const factory::DamagedApp& folder : *damaged) {
    json::Value one = json::Value::object();
    one["folder"] = folder.folder.string();
    one["name"] = folder.name;
    one["problem"] = folder.problem;
    out.push_back(std::move(one));
  }
  co_return shell::reply_value(out);
}

CommandTask spawn_mini_app_window(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  auto app = call.state.factory->find_app(*app_id);
  if (!app) co_return shell::reply_error(app.error());

  if (call.shell.start_tool_viewer && call.shell.start_tool_viewer(*app_id)) {
    json::Value label = "app-" + *app_id;
    co_return shell::reply_value(label);
  }
  if (!call.shell.open_miniapp_window) {
    CommandReply none =
        std::unexpected(shell::worded(core::CoreError::process("No window can be opened in this process.")));
    co_return none;
  }
  auto opened = call.shell.open_miniapp_window(*app_id, app->title, bridge::bridge_port(call.state.bridge));
  // The window layer's failure is a whole sentence ("Failed to spawn app
  // window: ...").
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  co_return shell::reply_value(json::Value(*opened));
}

}  // namespace

core::LifespanTier lifespan_from_text(std::string_view text) {
  return core::unicode::to_lower(text) == "flash" ? core::LifespanTier::Flash : core::LifespanTier::Project;
}

std::string app_id_slug(std::string_view title) {
  std::string slug = core::unicode::to_lower(title);
  std::string out;
  out.reserve(slug.size());
  // Every character that is not a-z or 0-9 becomes one hyphen, so a
  // character of several bytes must give one hyphen, not one per byte.
  for (std::size_t i = 0; i < slug.size();) {
    const unsigned char byte = static_cast<unsigned char>(slug[i]);
    if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    std::size_t length = 1;
    if (byte >= 0xF0) length = 4;
    else if (byte >= 0xE0) length = 3;
    else if (byte >= 0xC0) length = 2;
    i += length;
    out += '-';
  }
  const auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return "untitled";
  // The id names the tool's folder and is part of its files' temporary
  // names: a long title must still make one the file system takes.
  const std::string_view kept = std::string_view(out).substr(first, kAppIdSlugBytes);
  return std::string(kept.substr(0, kept.find_last_not_of('-') + 1));
}

std::string new_app_id(std::string_view title) {
  return "app-" + app_id_slug(title) + "-" + core::new_uuid_v4_simple().substr(0, 6);
}

factory::MiniAppDraft blank_mini_app(std::string_view title) {
  factory::MiniAppDraft draft;
  const std::string_view trimmed = core::unicode::trim(title);
  draft.title = trimmed.empty() ? std::string("Untitled tool") : std::string(trimmed);
  draft.description = "Nothing built yet. Sketch it or describe it, then press Build tool.";
  draft.html = "<!DOCTYPE html><html><body></body></html>";
  draft.data = json::Value::object();
  draft.data["activities"] = json::Value::array();
  draft.data["expenses"] = json::Value::array();
  draft.data["records"] = json::Value::array();
  draft.state_schema = json::Value{{"type", "object"}};
  return draft;
}

void register_mini_app_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("page_alive", page_alive);
  dispatcher.add("archive_and_destroy_mini_app", archive_and_destroy_mini_app);
  dispatcher.add("save_mini_app_data", save_mini_app_data);
  dispatcher.add("load_mini_app_data", load_mini_app_data);
  dispatcher.add("create_mini_app", create_mini_app);
  dispatcher.add("discard_unchanged_mini_app", discard_unchanged_mini_app);
  dispatcher.add("list_mini_apps", list_mini_apps);
  dispatcher.add("list_damaged_tools", list_damaged_tools);
  dispatcher.add("spawn_mini_app_window", spawn_mini_app_window);
}

}  // namespace quorvel::commands
