#include "quorvel/bridge/outbox_processing.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/engine/model_download.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/shown_lists.hpp"
#include "quorvel/media/capture.hpp"

namespace quorvel::bridge {

namespace json = core::json;

namespace {

template <class F>
void for_each_row(const json::Value& data, F&& visit) {
  if (!data.is_object()) return;
  for (const auto& [key, list] : data.items()) {
    if (!list.is_array()) continue;
    for (const json::Value& row : list)
      if (row.is_object()) visit(key, row);
  }
}

const std::string* row_id(const json::Value& row) {
  auto it = row.find("id");
  return it != row.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The first of the names the row has a value of the kind under.
double row_amount(const json::Value& row) {
  for (const char* name : {"amount", "cost"}) {
    auto it = row.find(name);
    if (it != row.end() && it->is_number()) return it->get<double>();
  }
  return 0.0;
}

std::string row_vendor(const json::Value& row) {
  for (const char* name : {"vendor", "title"}) {
    auto it = row.find(name);
    if (it == row.end() || !it->is_string()) continue;
    const std::string_view text = core::unicode::trim(it->get_ref<const std::string&>());
    if (!text.empty()) return std::string(text);
  }
  return {};
}

std::string money(double amount) { return fmt::format("${:.2f}", amount); }

// The failure text a row keeps: our own sentences and the model's alone,
// other errors whole.
std::string failure_text(const core::CoreError& error) {
  if (error.kind() == core::CoreError::Kind::Inference) return error.message();
  return media::capture_failure_text(error);
}

void publish_processed(const SyncBridge& bridge, const OutboxItem& item, std::string status, json::Value extracted) {
  core::publish_event(bridge.events, core::events::OutboxItemProcessed{item.id, item.target_app_id, std::move(status),
                                                                       std::move(extracted)});
}

FlushStepHook& step_hook() {
  static FlushStepHook hook;
  return hook;
}

void step(std::string_view name, const OutboxItem& item) {
  if (step_hook()) step_hook()(name, item);
}

// The digest of the tool's data.json as it is now; "none" when the tool or
// the file cannot be read.
std::string data_digest(const factory::EphemeralFactory& factory, std::string_view app_id) {
  auto app = factory.find_app(app_id);
  if (!app) return "none";
  auto digest = engine::sha256_file(app->storage_dir / "data.json");
  return digest ? *digest : std::string("none");
}

boost::asio::awaitable<core::Result<std::string>> item_text(const SyncBridge& bridge, const OutboxItem& item) {
  if (item.payload.starts_with("data:image/")) {
    if (!bridge.factory || !bridge.factory->engine())
      co_return std::unexpected(core::CoreError::inference(
          "Pictures are read by the model on this computer, and it is not running."));
    auto text = co_await bridge.factory->engine()->read_picture_text(item.payload);
    co_return text;
  }
  // An outbox item is never taken as a file of this computer.
  auto capturing = media::process_capture(bridge.media, item.media_type, "", item.payload, false);
  auto capture = co_await std::move(capturing);
  co_return capture;
}

}  // namespace

std::vector<std::string> known_row_ids(const json::Value& data) {
  std::vector<std::string> ids;
  for_each_row(data, [&](const std::string&, const json::Value& row) {
    if (const std::string* id = row_id(row)) ids.push_back(*id);
  });
  return ids;
}

std::string outbox_reply_text(const json::Value& new_data, const std::vector<std::string>& prior_ids,
                              const std::vector<std::string>& shown_lists) {
  std::vector<std::string> seen;
  std::vector<const json::Value*> added;
  bool kept_unshown = false;
  for_each_row(new_data, [&](const std::string& list, const json::Value& row) {
    const std::string* id = row_id(row);
    if (id == nullptr) return;
    if (std::find(prior_ids.begin(), prior_ids.end(), *id) != prior_ids.end()) return;
    if (!shown_lists.empty() && std::find(shown_lists.begin(), shown_lists.end(), list) == shown_lists.end()) {
      kept_unshown = true;
      return;
    }
    if (std::find(seen.begin(), seen.end(), *id) != seen.end()) return;
    seen.push_back(*id);
    added.push_back(&row);
  });
  // "Added" is only said of a row the person will see in the tool.
  if (added.empty()) return std::string(kept_unshown ? kKeptUnshownText : kNoRowAddedText);
  if (added.size() == 1) {
    const std::string vendor = row_vendor(*added[0]);
    const double amount = row_amount(*added[0]);
    if (!vendor.empty() && amount != 0.0) return "Added " + vendor + ", " + money(amount) + ".";
    if (!vendor.empty()) return "Added " + vendor + ".";
    if (amount != 0.0) return "Added " + money(amount) + ".";
    return std::string(kAddedText);
  }
  double total = 0.0;
  for (const json::Value* row : added) total += row_amount(*row);
  if (total != 0.0) return "Added " + std::to_string(added.size()) + " rows, " + money(total) + " in all.";
  return "Added " + std::to_string(added.size()) + " rows.";
}

core::Result<OutboxItem> enqueue_outbox(const SyncBridge& bridge, std::string_view target_app_id,
                                        std::string_view media_type, std::string_view payload,
                                        OutboxSender sender) {
  return outbox_insert(*bridge.outbox, target_app_id, media_type, payload, sender);
}

core::Result<std::vector<OutboxItem>> list_outbox(const SyncBridge& bridge) {
  return outbox_list_labelled(*bridge.outbox);
}

boost::asio::awaitable<core::Result<std::vector<OutboxItem>>> flush_outbox(SyncBridge bridge) {
  auto pending = outbox_pending(*bridge.outbox);
  if (!pending) co_return std::unexpected(std::move(pending.error()));

  for (const OutboxItem& item : *pending) {
    auto claimed = outbox_claim(*bridge.outbox, item.id);
    // Another flush has taken it since the list was read.
    if (claimed && !*claimed) continue;
    step("claimed", item);

    auto text = co_await item_text(bridge, item);
    if (!text) {
      const std::string failure = failure_text(text.error());
      (void)outbox_set_status(*bridge.outbox, item.id, "failed", failure);
      publish_processed(bridge, item, "failed", json::Value::object({{"error", failure}}));
      continue;
    }
    if (!bridge.factory) {
      (void)outbox_set_status(*bridge.outbox, item.id, "failed", std::string(kToolGoneText));
      publish_processed(bridge, item, "failed", json::Value::object({{"error", std::string(kToolGoneText)}}));
      continue;
    }
    std::vector<std::string> prior;
    if (auto data = bridge.factory->load_data(item.target_app_id)) prior = known_row_ids(*data);
    (void)outbox_mark_adding(*bridge.outbox, item.id, data_digest(*bridge.factory, item.target_app_id));
    step("adding", item);
    auto added = co_await bridge.factory->append_app_record(item.target_app_id, std::move(*text),
                                                             std::string(kOutboxSource));
    if (added) {
      step("added", item);
      // The lists the tool shows now; a blueprint that cannot be read
      // shows none, and every list counts.
      std::vector<std::string> shown;
      if (auto blueprint = factory::read_blueprint_file(bridge.factory->folders(), item.target_app_id))
        shown = factory::shown_lists(*blueprint, *added);
      (void)outbox_set_status(*bridge.outbox, item.id, "completed", outbox_reply_text(*added, prior, shown));
      publish_processed(bridge, item, "completed", std::move(*added));
    } else {
      const bool gone = !bridge.factory->find_app(item.target_app_id).has_value();
      const std::string failure(gone ? kToolGoneText : kNotAddedText);
      (void)outbox_set_status(*bridge.outbox, item.id, "failed", failure);
      // The phone waits for word of every item it sent.
      publish_processed(bridge, item, "failed", json::Value::object({{"error", failure}}));
    }
  }
  auto listed = list_outbox(bridge);
  co_return listed;
}

core::Result<void> recover_interrupted_outbox(const SyncBridge& bridge) {
  auto interrupted = outbox_interrupted(*bridge.outbox);
  if (!interrupted) return std::unexpected(std::move(interrupted.error()));
  for (const InterruptedItem& item : *interrupted) {
    // The tool's data changed since the addition began: it landed, and
    // only its mark was lost. Otherwise the item was never added.
    const bool landed = item.data_digest && bridge.factory &&
                        data_digest(*bridge.factory, item.target_app_id) != *item.data_digest;
    auto marked = landed ? outbox_set_status(*bridge.outbox, item.id, "completed", std::string(kChangedText))
                         : outbox_set_status(*bridge.outbox, item.id, "queued", std::nullopt);
    if (!marked) return marked;
  }
  return {};
}

void set_flush_step_hook_for_test(FlushStepHook hook) { step_hook() = std::move(hook); }

}  // namespace quorvel::bridge
