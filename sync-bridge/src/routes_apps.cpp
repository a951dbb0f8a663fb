// The tool routes: each takes the tool id from the path and its payload from
// the body, calls one factory operation and answers its result. The id is
// only ever compared with the ids of existing tools by the factory.

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "quorvel/bridge/page_routes.hpp"
#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/bridge/routes.hpp"
#include "quorvel/bridge/share.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/html_text.hpp"
#include "quorvel/core/map_services.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/tool_change.hpp"

namespace quorvel::bridge {

namespace json = core::json;

const std::string_view kColourReportScript =
    "<script>(function(){if(window.parent===window)return;function report(){try{var b=document.body;"
    "var s=getComputedStyle(b);var bg=s.backgroundColor;if(!bg||bg==='rgba(0, 0, 0, 0)'||bg==='transparent')"
    "{bg=getComputedStyle(document.documentElement).backgroundColor;}window.parent.postMessage({quorvelTool:"
    "{background:bg,ink:s.color}},'*');}catch(e){}}report();window.addEventListener('load',report);"
    "setTimeout(report,700);setTimeout(report,2500);})();</script>";

namespace {

constexpr std::string_view kSourceLabel = "http-bridge";

BridgeResponse blueprint_answer(const core::AppBlueprint& blueprint) {
  return json_response(200, core::app_blueprint_to_value(blueprint));
}

const std::string& app_id_of(BridgeRequest& request) { return request.params["app_id"]; }

// The answer of GET data is the tool's data.json read and written again
// compactly, with its revision; phones and pages ask for it far more often
// than it changes, so it is kept and served again while nothing it was made
// from can have changed. Where the store watches the tool's folders and files
// (data_file_stamp), that is while the store's stamp is the one taken before
// the file was read: a change through the store moves the stamp on before the
// call that made it returns, so a request sent after it is never answered
// from before it; a change another program makes to the files, within a
// millisecond. Telling so needs no look at the files. Elsewhere it is while
// data.json is the file it was read from (device, inode, size, change time):
// every write replaces data.json by a new file, so any change is seen at
// once.
using factory::file_identity;
using factory::FileIdentity;

// Which tool an answer is of: the store's folder (tools of other stores in
// this process may have the same ids) and the tool's id; looked up by views
// of both, so that a lookup makes no string.
struct DataKeyView {
  std::string_view store;
  std::string_view tool;
};

struct DataKey {
  std::string store;
  std::string tool;
  operator DataKeyView() const { return {store, tool}; }
};

struct DataKeyHash {
  using is_transparent = void;
  std::size_t operator()(DataKeyView key) const {
    const std::size_t store = std::hash<std::string_view>{}(key.store);
    return store ^ (std::hash<std::string_view>{}(key.tool) + 0x9e3779b97f4a7c15ULL + (store << 6) + (store >> 2));
  }
  std::size_t operator()(const DataKey& key) const { return (*this)(DataKeyView(key)); }
};

struct DataKeyEqual {
  using is_transparent = void;
  static DataKeyView view(DataKeyView key) { return key; }
  static DataKeyView view(const DataKey& key) { return key; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const DataKeyView x = view(a);
    const DataKeyView y = view(b);
    return x.tool == y.tool && x.store == y.store;
  }
};

class DataAnswers {
 public:
  // Shared, so that the answer is copied outside the lock; readers share it.
  std::shared_ptr<const std::string> find(DataKeyView key, std::uint64_t stamp) {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.stamp != stamp) return nullptr;
    return it->second.answer;
  }
  std::shared_ptr<const std::string> find(DataKeyView key, const std::string& path, const FileIdentity& identity) {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.stamp || it->second.path != path || !(it->second.identity == identity))
      return nullptr;
    return it->second.answer;
  }
  void keep(DataKeyView key, std::uint64_t stamp, std::shared_ptr<const std::string> text) {
    put(key, Entry{stamp, {}, {}, std::move(text)});
  }
  void keep(DataKeyView key, std::string path, const FileIdentity& identity, std::shared_ptr<const std::string> text) {
    put(key, Entry{std::nullopt, std::move(path), identity, std::move(text)});
  }
  // A save through the route makes the kept answer of that tool one that is
  // never sent again: it goes at once rather than when the tool is next read.
  void drop(DataKeyView key) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    bytes_ -= it->second.answer->size();
    entries_.erase(it);
    order_.remove_if([&](const DataKey& kept) { return DataKeyEqual{}(kept, key); });
  }

 private:
  static constexpr std::size_t kMostEntries = 64;
  // The answers kept take at most this much together (besides the one just
  // kept): a few of the biggest tools, or many small ones.
  static constexpr std::size_t kMostBytes = 64u << 20;
  struct Entry {
    std::optional<std::uint64_t> stamp;  // kept under the store's stamp, or else
    std::string path;                    // under the identity of this file
    FileIdentity identity;
    std::shared_ptr<const std::string> answer;
  };
  void put(DataKeyView key, Entry entry) {
    std::unique_lock lock(mutex_);
    const std::size_t size = entry.answer->size();
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      DataKey owned{std::string(key.store), std::string(key.tool)};
      order_.push_back(owned);
      it = entries_.emplace(std::move(owned), std::move(entry)).first;
    } else {
      bytes_ -= it->second.answer->size();
      it->second = std::move(entry);
    }
    bytes_ += size;
    // The oldest go first; the one just kept stays.
    while (order_.size() > 1 && (entries_.size() > kMostEntries || bytes_ > kMostBytes + size)) {
      if (DataKeyEqual{}(order_.front(), key)) {
        order_.splice(order_.end(), order_, order_.begin());
        continue;
      }
      auto oldest = entries_.find(DataKeyView(order_.front()));
      bytes_ -= oldest->second.answer->size();
      entries_.erase(oldest);
      order_.pop_front();
    }
  }
  std::shared_mutex mutex_;
  std::unordered_map<DataKey, Entry, DataKeyHash, DataKeyEqual> entries_;
  std::list<DataKey> order_;
  std::size_t bytes_ = 0;
};

std::atomic<long long>& settle_milliseconds() {
  static std::atomic<long long> value{1000};
  return value;
}

DataAnswers& data_answers() {
  static DataAnswers answers;
  return answers;
}

// The answer a thread sent last, under the store's stamp: asked for again
// while the stamp stands, it is sent without the kept answers' lock. It is
// held through a count of this thread's own, so that sending it writes no
// memory that the other connections' threads share.
struct LastDataAnswer {
  std::string store;
  std::string tool;
  std::uint64_t stamp = 0;
  std::shared_ptr<const std::string> answer;

  std::shared_ptr<const std::string> find(DataKeyView key, std::uint64_t now) const {
    if (!answer || stamp != now || tool != key.tool || store != key.store) return nullptr;
    return answer;
  }
  // Only a small answer: the threads' last answers are many, and a big
  // one's copy costs more than the shared lock saved.
  static constexpr std::size_t kMostBytes = 1u << 20;
  void keep(DataKeyView key, std::uint64_t now, const std::shared_ptr<const std::string>& kept) {
    if (kept->size() > kMostBytes) {
      answer.reset();
      return;
    }
    store.assign(key.store);
    tool.assign(key.tool);
    stamp = now;
    const auto shared = std::make_shared<const std::shared_ptr<const std::string>>(kept);
    answer = std::shared_ptr<const std::string>(shared, shared->get());
  }
};

LastDataAnswer& last_data_answer() {
  thread_local LastDataAnswer last;
  return last;
}

}  // namespace

void set_data_answer_settle_for_test(std::chrono::milliseconds settle) { settle_milliseconds() = settle.count(); }

bool could_be_tool_id(std::string_view id) {
  // A tool's id is the name of its folder.
  if (id.empty() || id.size() > 255 || id == "." || id == "..") return false;
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/') return false;
  }
  return true;
}

json::Value route_payload(const json::Value& body, std::string_view member) {
  if (body.is_object()) {
    auto it = body.find(std::string(member));
    if (it != body.end()) return *it;
  }
  return body;
}

bool mode_asks_committed(const json::Value& body) {
  if (!body.is_object()) return false;
  auto it = body.find("mode");
  if (it == body.end() || !it->is_string()) return false;
  const std::string& mode = it->get_ref<const std::string&>();
  if (mode.size() != 9) return false;
  for (std::size_t i = 0; i < 9; ++i) {
    char c = mode[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "committed"[i]) return false;
  }
  return true;
}

std::string page_with_colour_report(std::string page) {
  const std::size_t at = page.rfind("</body>");
  if (at == std::string::npos) {
    page += kColourReportScript;
  } else {
    page.insert(at, kColourReportScript);
  }
  return page;
}

boost::asio::awaitable<BridgeResponse> apps_list_route(const SyncBridge& bridge, BridgeRequest& request) {
  if (request.caller == CallerScope::Phone) co_return phone_tool_list(bridge);
  if (!bridge.factory) co_return no_factory();
  auto apps = bridge.factory->list_apps();
  if (!apps) co_return error_response(500, core::format_core_error(apps.error()));
  auto value = core::mini_app_list_to_value(*apps);
  if (!value) co_return error_response(500, value.error().message());
  co_return json_response(200, *value);
}

boost::asio::awaitable<BridgeResponse> app_data_route(const SyncBridge& bridge, BridgeRequest& request) {
  if (!bridge.factory) co_return no_factory();
  const factory::FactoryFolders& folders = bridge.factory->folders();
  const std::string& app_id = app_id_of(request);
  const DataKeyView key{folders.project_apps.native(), app_id};
  // The stamp, or the file's identity, is taken before the file is read: a
  // write in between leaves an answer kept under a stamp or an identity that
  // no longer holds.
  std::optional<std::uint64_t> stamp = factory::data_file_stamp(folders, app_id);
  if (stamp) {
    LastDataAnswer& last = last_data_answer();
    if (auto sent = last.find(key, *stamp)) co_return BridgeResponse{200, "application/json", {}, {}, std::move(sent)};
    if (auto kept = data_answers().find(key, *stamp)) {
      last.keep(key, *stamp, kept);
      co_return BridgeResponse{200, "application/json", {}, {}, std::move(kept)};
    }
  }
  std::optional<FileIdentity> identity;
  std::string path;
  if (auto app = bridge.factory->find_app(app_id)) {
    // The lookup has read what changed, so the store may have a stamp now.
    if (!stamp) stamp = factory::data_file_stamp(folders, app_id);
    if (!stamp) {
      path = (app->storage_dir / factory::kDataFile).string();
      identity = file_identity(path);
      if (identity) {
        if (auto kept = data_answers().find(key, path, *identity))
          co_return BridgeResponse{200, "application/json", {}, {}, std::move(kept)};
      }
    }
  }
  auto data = bridge.factory->load_revised_data_text(app_id);
  if (!data) {
    const core::CoreError& error = data.error();
    if (error.kind() == core::CoreError::Kind::NotFound) co_return error_response(404, core::format_core_error(error));
    // The tool is there but its data is not usable as it stands (a file
    // that does not parse, is no object, or cannot be read): said, not
    // passed off as a missing tool.
    if (factory::is_worded_for_person(error)) co_return error_response(422, error.text());
    co_return error_response(422, "This tool's data file (data.json) cannot be read: " + error.text() + ".");
  }
  // Kept and sent as one text.
  BridgeResponse answer{200, "application/json", {}, {}, std::make_shared<const std::string>(std::move(*data))};
  if (stamp) {
    data_answers().keep(key, *stamp, answer.kept_body);
    last_data_answer().keep(key, *stamp, answer.kept_body);
    co_return answer;
  }
  // File times move in clock ticks, so a file changed in place twice within
  // one tick could keep its identity: only a file left alone for a second
  // has its answer kept.
  const auto settled = std::chrono::system_clock::now() - std::chrono::milliseconds(settle_milliseconds().load());
  if (identity && std::chrono::system_clock::from_time_t(identity->seconds) +
                          std::chrono::nanoseconds(identity->nanoseconds) <
                      settled)
    data_answers().keep(key, std::move(path), *identity, answer.kept_body);
  co_return answer;
}

std::expected<DataSaveBody, std::string> read_data_save_body(json::Value body, std::string_view app_id) {
  constexpr std::string_view kForm =
      "Not saved: the body must be a JSON object whose member \"data\" holds the tool's data";
  if (!body.is_object() || !body.contains("data"))
    return std::unexpected(std::string(kForm) + "; nothing was written.");
  DataSaveBody out;
  for (auto& [key, value] : body.items()) {
    if (key == "data") {
      out.data = std::move(value);
    } else if (key == "revision") {
      if (!value.is_string())
        return std::unexpected(std::string(
            "Not saved: \"revision\" must be the revision text the data was read with; nothing was written."));
      out.revision = value.get<std::string>();
    } else if (key == "appId") {
      if (!value.is_string() || value.get_ref<const std::string&>() != app_id)
        return std::unexpected("Not saved: the body's \"appId\" names another tool than the address, \"" +
                               core::unicode::clip_input(app_id) + "\"; nothing was written.");
    } else {
      return std::unexpected(std::string(kForm) + " (with \"revision\" and \"appId\" beside it), not \"" +
                             core::unicode::clip_input(key) + "\"; nothing was written.");
    }
  }
  return out;
}

boost::asio::awaitable<BridgeResponse> app_data_save_route(const SyncBridge& bridge, BridgeRequest& request) {
  auto body = json_body(request);
  if (!body) co_return std::move(body.error());
  const std::string& app_id = app_id_of(request);
  auto form = read_data_save_body(std::move(*body), app_id);
  if (!form) co_return error_response(400, form.error());
  if (!bridge.factory) co_return no_factory();
  auto saving = bridge.factory->save_data_shared(app_id, std::move(form->data), std::string(kSourceLabel),
                                                 std::move(form->revision));
  auto saved = co_await std::move(saving);
  if (saved) {
    data_answers().drop(DataKeyView{bridge.factory->folders().project_apps.native(), app_id});
    co_return BridgeResponse{200, "application/json", std::move(saved->text), {}};
  }
  const core::CoreError& failure = saved.error();
  if (factory::is_save_refusal(failure)) {
    // The data as it is now comes with the refusal, so that the page can
    // make its change again on it.
    json::Value answer = json::Value::object();
    answer["error"] = failure.text();
    if (auto current = bridge.factory->load_revised_data(app_id)) answer["data"] = std::move(*current);
    co_return json_response(409, answer);
  }
  if (failure.kind() == core::CoreError::Kind::Validation) co_return error_response(400, failure.text());
  if (failure.kind() == core::CoreError::Kind::NotFound)
    co_return error_response(404, core::format_core_error(failure));
  co_return error_response(500, factory::failure_text(failure));
}

std::string tool_page_csp(std::uint16_t port) {
  const std::string bridge_origins = "http://127.0.0.1:" + std::to_string(port) + " http://localhost:" +
                                     std::to_string(port);
  const std::string stream_origins = "ws://127.0.0.1:" + std::to_string(port) + " ws://localhost:" +
                                     std::to_string(port);
  std::string framers = bridge_origins;
  for (std::string_view origin : front_end_origins()) {
    framers += ' ';
    framers += origin;
  }
  // Code, style sheets and fonts come from the page itself or from the
  // libraries the program carries (the bridge's /assets/vendor/), never from
  // elsewhere: a page the model wrote may not pull in outside code. Pictures
  // come from the page, the bridge or the map's tile server, and from no
  // other address, which could carry the tool's data away in its path. The
  // sandbox opens no window and moves no page above its own; its own frame
  // is moved only where the page holding it lets it (the bridge's page
  // around it, the app's window). Only the app's pages may hold it in a
  // frame.
  return "sandbox allow-scripts allow-forms allow-modals allow-downloads; default-src 'none'; script-src "
         "'unsafe-inline' " +
         bridge_origins + "; style-src 'unsafe-inline' " + bridge_origins +
         "; img-src data: blob: " + std::string(core::map_tile_origin()) + " " + bridge_origins +
         "; font-src data: " + bridge_origins + "; media-src data: blob:; connect-src " + bridge_origins + " " +
         stream_origins + "; frame-src blob: " + bridge_origins +
         "; object-src 'none'; form-action 'none'; base-uri 'none'" + "; frame-ancestors " + framers;
}

std::string tool_frame_page(std::string_view title, std::string_view address) {
  const std::string shown = core::html_text(title);
  return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width, initial-scale=1\"><meta name=\"referrer\" content=\"no-referrer\"><title>" +
         shown + "</title><style>" + std::string(kToolFramePageStyle) + "</style></head><body><iframe src=\"" +
         core::html_text(address) + "\" title=\"" + shown + "\" sandbox=\"" + std::string(kToolFrameSandbox) +
         "\" referrerpolicy=\"no-referrer\"></iframe></body></html>";
}

std::string tool_page_address(const SyncBridge& bridge, std::string_view app_id) {
  return "http://127.0.0.1:" + std::to_string(bridge_port(bridge)) + "/api/apps/" + percent_encode_component(app_id) +
         "/html?token=" + tool_page_token(bridge.pairing_token, app_id);
}

boost::asio::awaitable<BridgeResponse> app_html_route(const SyncBridge& bridge, BridgeRequest& request) {
  const std::string html_type = "text/html; charset=utf-8";
  const std::string& app_id = app_id_of(request);
  // Opened with the pairing token in its address: sent on to the address
  // with the page's own token, so that the page never holds the pairing
  // token (it could read its address).
  if (auto offered = query_value(request.head.target, "token"); offered && tokens_equal(*offered, bridge.pairing_token)) {
    BridgeResponse moved{303, "", "", {}};
    moved.headers.emplace_back("location", "/api/apps/" + percent_encode_component(app_id) + "/html?token=" +
                                               tool_page_token(bridge.pairing_token, app_id));
    moved.headers.emplace_back("referrer-policy", "no-referrer");
    co_return moved;
  }
  // Opened as a browser's page (not in a frame): the page goes inside a
  // page of the bridge's own, whose frame it can neither leave for another
  // host nor climb out of, nor open windows from.
  if (const std::string* dest = request.head.header("sec-fetch-dest"); dest != nullptr && *dest == "document") {
    std::string title = "Quorvel";
    if (bridge.factory) {
      if (auto blueprint = bridge.factory->load_blueprint(app_id); blueprint && !blueprint->title.empty())
        title = blueprint->title;
    }
    BridgeResponse framing{200, html_type, tool_frame_page(title, request.head.target), {}};
    add_page_policy(framing, tool_frame_page_csp());
    co_return framing;
  }
  BridgeResponse answer{404, html_type, "", {}};
  answer.headers.emplace_back("content-security-policy", tool_page_csp(bridge_port(bridge)));
  answer.headers.emplace_back("x-content-type-options", "nosniff");
  answer.headers.emplace_back("referrer-policy", "no-referrer");
  if (!bridge.factory) {
    answer.body = "<h3>Tool not found: no tools here</h3>";
    co_return answer;
  }
  auto page = bridge.factory->load_page(app_id);
  if (!page) {
    answer.body = "<h3>Tool not found: " + core::html_text(core::format_core_error(page.error())) + "</h3>";
    co_return answer;
  }
  answer.status = 200;
  answer.body = page_with_colour_report(std::move(*page));
  co_return answer;
}

boost::asio::awaitable<BridgeResponse> app_blueprint_route(const SyncBridge& bridge, BridgeRequest& request) {
  if (!bridge.factory) co_return no_factory();
  const std::string& app_id = app_id_of(request);
  auto blueprint = bridge.factory->load_blueprint(app_id);
  if (!blueprint) co_return error_response(404, core::format_core_error(blueprint.error()));
  json::Value answer = core::app_blueprint_to_value(*blueprint);
  if (auto replaced = bridge.factory->replaced_blueprint(app_id, *blueprint))
    answer[std::string(factory::kKeptAsideMember)] = std::move(*replaced);
  co_return json_response(200, answer);
}

boost::asio::awaitable<BridgeResponse> app_blueprint_save_route(const SyncBridge& bridge, BridgeRequest& request) {
  auto body = json_body(request);
  if (!body) co_return std::move(body.error());
  auto blueprint = core::app_blueprint_from_value(route_payload(*body, "blueprint"));
  if (!blueprint) co_return error_response(400, blueprint.error().message());
  if (!bridge.factory) co_return no_factory();
  auto saving = bridge.factory->save_blueprint_noting(app_id_of(request), std::move(*blueprint));
  auto saved = co_await std::move(saving);
  if (!saved) co_return error_response(500, factory::failure_text(saved.error()));
  if (!saved->kept_aside) co_return blueprint_answer(saved->blueprint);
  // What the save replaced that no one in Quorvel wrote is kept: where, beside the blueprint.
  json::Value answer = core::app_blueprint_to_value(saved->blueprint);
  answer[std::string(factory::kKeptAsideMember)] = std::move(*saved->kept_aside);
  co_return json_response(200, answer);
}

boost::asio::awaitable<BridgeResponse> app_mode_route(const SyncBridge& bridge, BridgeRequest& request) {
  auto body = json_body(request);
  if (!body) co_return std::move(body.error());
  if (!bridge.factory) co_return no_factory();
  const core::BlueprintMode mode =
      mode_asks_committed(*body) ? core::BlueprintMode::Committed : core::BlueprintMode::Draft;
  auto written = co_await bridge.factory->set_blueprint_mode(app_id_of(request), mode);
  if (!written) co_return error_response(500, core::format_core_error(written.error()));
  co_return blueprint_answer(*written);
}

boost::asio::awaitable<BridgeResponse> app_patch_route(const SyncBridge& bridge, BridgeRequest& request) {
  auto body = json_body(request);
  if (!body) co_return std::move(body.error());
  json::Value payload = route_payload(*body, "request");
  if (payload.is_object()) payload["app_id"] = app_id_of(request);
  auto patch = core::compile_patch_request_from_value(payload);
  if (!patch) co_return error_response(400, patch.error().message());
  if (!bridge.factory) co_return no_factory();
  // A change asked for through the bridge offers the builder no connectors.
  auto patched = co_await factory::compile_blueprint_patch(*bridge.factory, std::move(*patch), {});
  if (!patched) co_return error_response(500, core::format_core_error(patched.error()));
  json::Value answer = json::Value::object();
  answer["blueprint"] = core::app_blueprint_to_value(patched->blueprint);
  answer["updated_state"] = patched->updated_state;
  // The change's notes for the person (built by rule, nothing changed, how
  // a file was read), as the desktop window's command gives them.
  json::Value notes = json::Value::array();
  for (const std::string& note : patched->notes) notes.push_back(note);
  answer["file_notes"] = std::move(notes);
  co_return json_response(200, answer);
}

}  // namespace quorvel::bridge
