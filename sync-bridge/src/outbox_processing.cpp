#include "quorvel/bridge/outbox_processing.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "quorvel/core/model_failures.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/intake_record.hpp"
#include "quorvel/factory/shown_lists.hpp"
#include "quorvel/fallback/merge.hpp"
#include "quorvel/fallback/written_amount.hpp"
#include "quorvel/media/capture.hpp"

namespace quorvel::bridge {

namespace json = core::json;

namespace {

// The first of the names the row has a value of the kind under.
double row_amount(const json::Value& row) {
  for (const char* name : {"amount", "cost"}) {
    auto it = row.find(name);
    if (it != row.end() && it->is_number()) return it->get<double>();
  }
  return 0.0;
}

// A row's name: its vendor or title, else, in a list of its own columns
// ("item, paid_by, amount", "client, sent, amount"), the first of its words
// that is neither a date nor a field every row has.
std::string row_vendor(const json::Value& row) {
  const auto words = [](const json::Value& value) -> std::string_view {
    return value.is_string() ? core::unicode::trim(value.get_ref<const std::string&>()) : std::string_view();
  };
  for (const char* name : {"vendor", "title"}) {
    auto it = row.find(name);
    if (it == row.end()) continue;
    if (const std::string_view text = words(*it); !text.empty()) return std::string(text);
  }
  const auto digits = [](std::string_view text, std::size_t from, std::size_t count) {
    return std::all_of(text.begin() + from, text.begin() + from + count, [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto a_date = [&](std::string_view text) {
    return text.size() >= 10 && digits(text, 0, 4) && text[4] == '-' && digits(text, 5, 2) && text[7] == '-';
  };
  for (const auto& [key, value] : row.items()) {
    if (key == "id" || key == "date" || key == "notes" || key == "currency" || key == "category" || key == "status" ||
        key == "amount" || key == "cost")
      continue;
    const std::string_view text = words(value);
    if (!text.empty() && !a_date(text)) return std::string(text);
  }
  return {};
}

// The money of a row: its amount and the currency it is in, its own when
// it is marked with another than the tool's, else the tool's.
struct RowMoney {
  double amount = 0;
  std::string currency;  // empty: the tool's own
};

RowMoney row_money(const json::Value& row, std::string_view tool_currency) {
  RowMoney money{row_amount(row), {}};
  const auto marked = row.find("currency");
  if (marked != row.end() && marked->is_string() && fallback::other_currency(marked->get<std::string>(), tool_currency))
    money.currency = marked->get<std::string>();
  return money;
}

// How a reply names a row: "Cafe Luna, $4.50", "Cafe Luna", "$4.50", or
// nothing when the row has neither; its amount as the tool says it
// (money_words_in_tool).
std::string row_words(const json::Value& row, std::string_view tool_currency) {
  const std::string vendor = row_vendor(row);
  const RowMoney found = row_money(row, tool_currency);
  const std::string amount =
      found.amount != 0.0 ? fallback::money_words_in_tool(found.amount, found.currency, tool_currency) : "";
  if (!vendor.empty() && !amount.empty()) return vendor + ", " + amount;
  if (!vendor.empty()) return vendor;
  return amount;
}

// What the tool counts its money in, as a reply names it.
std::string counted_in(std::string_view tool_currency) {
  return tool_currency.empty() ? std::string("dollars") : std::string(tool_currency);
}

// The most rows a reply names one by one.
constexpr std::size_t kRowsNamed = 12;

// The failure text a row keeps: our own sentences and the model's alone,
// other errors whole.
std::string failure_text(const core::CoreError& error) {
  if (error.kind() == core::CoreError::Kind::Inference) return error.message();
  return core::shown_text(error);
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

// What tells the rows of this item in the tool's intake record.
factory::IntakeSource item_source(std::string_view item_id) { return {"outbox:" + std::string(item_id), ""}; }

boost::asio::awaitable<core::Result<std::string>> item_text(const SyncBridge& bridge, const OutboxItem& item) {
  if (item.payload.starts_with("data:image/") && bridge.factory && bridge.factory->engine()) {
    auto reading = bridge.factory->engine()->read_picture_text(item.payload);
    auto text = co_await std::move(reading);
    // With no model the picture reader reads it, as it reads a picture
    // dropped on this computer.
    const bool no_model = !text && text.error().kind() == core::CoreError::Kind::Inference &&
                          text.error().message() == engine::kPictureNeedsModelText;
    if (!no_model) co_return text;
  }
  // An outbox item is never taken as a file of this computer.
  auto capturing = media::process_capture(bridge.media, item.media_type, "", item.payload, false);
  auto capture = co_await std::move(capturing);
  co_return capture;
}

// The reply of a completed item: by the rows its addition made in `data`
// (the tool's data after it), named by `added_ids`.
std::string reply_for(const SyncBridge& bridge, std::string_view app_id, const json::Value& data,
                      const std::vector<std::string>& added_ids) {
  const std::unordered_set<std::string> added(added_ids.begin(), added_ids.end());
  std::vector<std::string> prior = factory::row_ids_of(data);
  std::erase_if(prior, [&](const std::string& id) { return added.contains(id); });
  // The lists the tool shows now; a blueprint that cannot be read shows
  // none, and every list counts.
  std::vector<std::string> shown;
  std::string currency;
  if (auto blueprint = factory::read_blueprint_file(bridge.factory->folders(), app_id)) {
    shown = factory::shown_lists(*blueprint, data);
    currency = factory::tool_currency(*blueprint);
  }
  return outbox_reply_text(data, prior, shown, currency);
}

std::vector<std::string> ids_of(const std::vector<json::Value>& rows) {
  std::vector<std::string> ids;
  for (const json::Value& row : rows) ids.push_back(row.at("id").get<std::string>());
  return ids;
}

}  // namespace

std::vector<std::string> known_row_ids(const json::Value& data) { return factory::row_ids_of(data); }

std::string outbox_reply_text(const json::Value& new_data, const std::vector<std::string>& prior_ids,
                              const std::vector<std::string>& shown_lists, std::string_view tool_currency) {
  const std::unordered_set<std::string> prior(prior_ids.begin(), prior_ids.end());
  std::unordered_set<std::string> seen;
  std::vector<const json::Value*> added;
  bool kept_unshown = false;
  factory::for_each_row_with_id(new_data, [&](const std::string& list, const std::string& id, const json::Value& row) {
    if (prior.contains(id)) return;
    if (!shown_lists.empty() && std::find(shown_lists.begin(), shown_lists.end(), list) == shown_lists.end()) {
      kept_unshown = true;
      return;
    }
    if (seen.insert(id).second) added.push_back(&row);
  });
  // "Added" is only said of a row the person will see in the tool.
  if (added.empty()) return std::string(kept_unshown ? kKeptUnshownText : kNoRowAddedText);
  // Rows in another currency than the tool's, which it counts as its own:
  // said, with the currencies they are in.
  std::vector<std::string> others;
  std::size_t in_others = 0;
  for (const json::Value* row : added) {
    const std::string currency = row_money(*row, tool_currency).currency;
    if (currency.empty()) continue;
    ++in_others;
    if (std::find(others.begin(), others.end(), currency) == others.end()) others.push_back(currency);
  }
  std::string other_words;
  if (!others.empty()) {
    std::string names;
    for (std::size_t i = 0; i < others.size(); ++i)
      names += (i == 0 ? "" : i + 1 == others.size() ? " and " : ", ") + others[i];
    const std::string who = added.size() == 1 ? std::string("It is")
                            : in_others == 1  ? std::string("1 of them is")
                                              : std::to_string(in_others) + " of them are";
    other_words = " " + who + " in " + names + "; the tool counts " + counted_in(tool_currency) + ".";
  }
  if (added.size() == 1) {
    const std::string named = row_words(*added[0], tool_currency);
    return (named.empty() ? std::string(kAddedText) : "Added " + named + ".") + other_words;
  }
  // Every row is named (up to a point), so the person sees what was kept;
  // what they come to is added up in each currency apart.
  std::vector<std::pair<std::string, double>> totals;
  std::string names;
  std::size_t named = 0;
  for (const json::Value* row : added) {
    const RowMoney found = row_money(*row, tool_currency);
    auto total = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == found.currency; });
    if (total == totals.end()) total = totals.insert(totals.end(), {found.currency, 0.0});
    total->second += found.amount;
    if (named == kRowsNamed) continue;
    std::string words = row_words(*row, tool_currency);
    if (words.empty()) words = "a row";
    names += (named == 0 ? "" : "; ") + words;
    ++named;
  }
  if (added.size() > named) names += "; and " + std::to_string(added.size() - named) + " more";
  std::string text = "Added " + std::to_string(added.size()) + " rows: " + names;
  std::string sums;
  for (const auto& [currency, total] : totals) {
    if (total == 0.0) continue;
    sums += (sums.empty() ? "" : " and ") + fallback::money_words_in_tool(total, currency, tool_currency);
  }
  if (!sums.empty()) text += " (" + sums + " in all)";
  return text + "." + other_words;
}

core::Result<OutboxItem> enqueue_outbox(const SyncBridge& bridge, std::string_view target_app_id,
                                        std::string_view media_type, std::string_view payload, OutboxSender sender,
                                        OutboxWhen when) {
  // An item for a tool that is not there could only fail later: it is
  // refused at once, and nothing is kept.
  if (bridge.factory) {
    if (auto tool = bridge.factory->find_app(target_app_id); !tool) return std::unexpected(std::move(tool.error()));
  }
  return outbox_insert(*bridge.outbox, target_app_id, media_type, payload, sender, when);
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
    // An item whose reading the program's end stopped stays marked as being
    // processed, as one an end cut short: the next start sends it again.
    if (!text && core::is_answer_stopped(text.error())) continue;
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
    step("adding", item);
    // The rows it adds are noted in the tool's intake record before they are
    // written, so a start after an end half way knows whether they landed.
    auto adding = bridge.factory->append_app_record(item.target_app_id, std::move(*text), std::string(kOutboxSource),
                                                    item_source(item.id));
    auto added = co_await std::move(adding);
    if (!added && core::is_answer_stopped(added.error())) continue;
    if (added) {
      step("added", item);
      std::vector<std::string> added_ids;
      // How the text was read (that the rules read it, how its dates were
      // read) is told after what was added.
      std::string read_notes;
      if (added->is_object()) {
        if (auto note = added->find(std::string(factory::kAddedMember)); note != added->end()) {
          for (const json::Value& id : note->at("ids")) added_ids.push_back(id.get<std::string>());
          if (const auto notes = note->find("notes"); notes != note->end())
            for (const json::Value& text : *notes) read_notes += " " + text.get<std::string>();
          added->erase(note);
        }
      }
      std::string reply = reply_for(bridge, item.target_app_id, *added, added_ids);
      // A row kept with no amount is never said to be added as if it held
      // one: "Kept Call mum.", then why it has none.
      if (read_notes.find(fallback::kNoAmountNote) != std::string::npos && reply.starts_with("Added "))
        reply = "Kept " + reply.substr(6);
      (void)outbox_set_status(*bridge.outbox, item.id, "completed", reply + read_notes);
      publish_processed(bridge, item, "completed", std::move(*added));
    } else {
      const bool gone = !bridge.factory->find_app(item.target_app_id).has_value();
      // A tool that is full says so, with its limit.
      const std::string failure = gone ? std::string(kToolGoneText)
                                  : factory::is_over_size_limit(added.error()) ? added.error().text()
                                                                               : std::string(kNotAddedText);
      (void)outbox_set_status(*bridge.outbox, item.id, "failed", failure);
      // The phone waits for word of every item it sent.
      publish_processed(bridge, item, "failed", json::Value::object({{"error", failure}}));
    }
  }
  // What the additions took (a tool's whole data, more than once) goes back
  // to the system once the work is over.
  if (!pending->empty()) core::release_freed_memory_soon();
  auto listed = list_outbox(bridge);
  co_return listed;
}

boost::asio::awaitable<void> flush_outbox_unanswered(SyncBridge bridge) {
  auto flushing = flush_outbox(std::move(bridge));
  (void)co_await std::move(flushing);
}

boost::asio::awaitable<core::Result<std::vector<OutboxItem>>> send_waiting_outbox(SyncBridge bridge) {
  if (auto released = outbox_release_saved(*bridge.outbox); !released)
    co_return std::unexpected(std::move(released.error()));
  auto flushing = flush_outbox(std::move(bridge));
  auto flushed = co_await std::move(flushing);
  co_return flushed;
}

core::Result<void> recover_interrupted_outbox(const SyncBridge& bridge) {
  auto interrupted = outbox_interrupted(*bridge.outbox);
  if (!interrupted) return std::unexpected(std::move(interrupted.error()));
  for (const InterruptedItem& item : *interrupted) {
    // Its own rows in the tool say that its addition landed and only its
    // mark was lost; anything else (another note's rows, a page's save)
    // says nothing of it, and it is processed again.
    std::vector<json::Value> rows;
    if (bridge.factory) rows = bridge.factory->rows_added_from(item.target_app_id, item_source(item.id).key);
    core::Result<void> marked;
    if (rows.empty()) {
      marked = outbox_set_status(*bridge.outbox, item.id, kQueuedStatus, std::nullopt);
    } else {
      auto data = bridge.factory->load_data(item.target_app_id);
      const std::string reply = data ? reply_for(bridge, item.target_app_id, *data, ids_of(rows)) : std::string(kAddedText);
      marked = outbox_set_status(*bridge.outbox, item.id, "completed", reply);
    }
    if (!marked) return marked;
  }
  return {};
}

void set_flush_step_hook_for_test(FlushStepHook hook) { step_hook() = std::move(hook); }

}  // namespace quorvel::bridge
