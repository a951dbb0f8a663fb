/*
 * Finds flagged rows in the apps that ask for notices and returns those notices not yet given
 * today. For each such app, the flags of its data.grid rows are tallied and joined into one short
 * text, which is compared with what notices.json remembers for that app. The file is then updated,
 * with the whole read, compare and write done under one mutex. A source that fails does not end
 * the check, and a file that cannot be written still leaves the caller its notices.
 */
#include "quorvel/core/whole_file.hpp"
#include "quorvel/factory/flag_notices.hpp"

#include "quorvel/core/time.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/kept_aside.hpp"
#include "quorvel/factory/row_flags.hpp"
#include "quorvel/factory/worked_columns.hpp"
#include "store/store_log.hpp"

namespace quorvel::factory {

namespace json = core::json;
using std::chrono::year_month_day;

namespace {

constexpr std::string_view kNoticesFile = "notices.json";

// Keeps, in their order, the rules whose column and when are both strings. The rest are dropped
// without a word, so one malformed rule does not disable the others.
std::vector<json::Value> usable_rules(const json::Value& props) {
  std::vector<json::Value> rules;
  if (!props.is_object()) return rules;
  const auto it = props.find("row_rules");
  if (it == props.end() || !it->is_array()) return rules;
  for (const json::Value& rule : *it) {
    if (!rule.is_object()) continue;
    const auto column = rule.find("column");
    const auto when = rule.find("when");
    if (column == rule.end() || !column->is_string() || when == rule.end() || !when->is_string()) continue;
    rules.push_back(rule);
  }
  return rules;
}

// The sign is written before the padding, and min_digits counts digits only: 7 with two digits
// gives "07", and -5 with four gives "-0005".
template <class Int>
void append_integer(std::string& out, Int value, int min_digits = 1) {
  // A 64-bit integer needs at most 20 characters, so the conversion has room and its error code
  // can be ignored.
  std::array<char, 32> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;
  std::string_view digits(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  if (!digits.empty() && digits.front() == '-') {
    out.push_back('-');
    digits.remove_prefix(1);
  }
  for (int i = static_cast<int>(digits.size()); i < min_digits; ++i) out.push_back('0');
  out.append(digits);
}

// What the file remembers; an empty object, with `unread` set, when a file
// is there that cannot be read as such.
json::Value read_remembered(const std::filesystem::path& file, bool& unread) {
  std::error_code ec;
  // Assumes the worst as soon as something stands at the path, and is cleared only after the text
  // has parsed as an object. With no file it stays false, so a first run is not taken for a
  // damaged file. The link itself is looked at, so one that leads nowhere still counts as present.
  unread = std::filesystem::exists(std::filesystem::symlink_status(file, ec));
  const auto text = core::read_whole_file(file);
  if (!text) return json::Value::object();
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return json::Value::object();
  unread = false;
  return std::move(*parsed);
}

// The checks of one process run one after the other: each reads
// notices.json at its start and writes it at its end, so two overlapping
// ones would otherwise both announce a text, or undo each other's write.
std::mutex& check_mutex() {
  // Created at first use, which the language makes safe between threads.
  static std::mutex mutex;
  return mutex;
}

// Folds an error, an empty result and an exception into one empty optional, so that one bad app
// cannot stop the check for the others.
template <class F>
auto absorb(F&& call) -> std::optional<typename std::invoke_result_t<F>::value_type> {
  try {
    auto result = call();
    if (!result) return std::nullopt;
    return std::move(*result);
  } catch (...) {
    // A source that throws is a failed read, like one that answers an error.
    return std::nullopt;
  }
}

}  // namespace

// Makes one tally per pair of tone and label, added up across all the grids of the app. Rows
// without a flag, or with a "good" one, are left out.
std::vector<FlagTally> app_flag_notices(std::span<const core::WidgetNode> widgets, const json::Value& data,
                                        year_month_day today) {
  std::vector<FlagTally> tallies;
  for (const core::WidgetNode& widget : widgets) {
    if (widget.widget_type != "data.grid") continue;
    const std::vector<json::Value> rules = usable_rules(widget.props);
    if (rules.empty() || !data.is_object()) continue;
    const auto rows = data.find(widget.binding_key);
    if (rows == data.end() || !rows->is_array()) continue;
    const std::vector<std::string> yearly = yearly_date_columns(widget.props);
    // The rows as the table shows them today: cells it works out are held
    // only as they were on the day the page last drew them, if at all.
    const std::vector<json::Value> entries = worked_out_entries(widget, data);
    const auto& stored = rows->get_ref<const json::Value::array_t&>();
    const std::vector<json::Value> worked =
        entries.empty() ? std::vector<json::Value>{} : work_out_rows(stored, entries, data, today);
    // Both sides are vectors of the same type, so this binds to one of them without copying. The
    // stored rows are used directly when the table works nothing out.
    for (const json::Value& row : entries.empty() ? stored : worked) {
      if (!row.is_object()) continue;
      // A row yields at most one flag, so it adds to one tally only.
      const auto flag = evaluate_row_flags(row, rules, today, yearly);
      if (!flag || flag->tone == "good") continue;
      const auto same = std::find_if(tallies.begin(), tallies.end(), [&](const FlagTally& tally) {
        return tally.tone == flag->tone && tally.label == flag->label;
      });
      if (same != tallies.end()) {
        ++same->count;
      } else {
        tallies.push_back({flag->tone, flag->label, 1});
      }
    }
  }
  // Bad tallies come first, then the larger counts: 5 of another tone, 1 bad and 3 bad become 3
  // bad, 1 bad, 5 other. Ties keep the order in which they were met, so unchanged data gives the
  // same text at each check.
  std::stable_sort(tallies.begin(), tallies.end(), [](const FlagTally& a, const FlagTally& b) {
    const bool a_bad = a.tone == "bad";
    const bool b_bad = b.tone == "bad";
    if (a_bad != b_bad) return a_bad;
    return a.count > b.count;
  });
  return tallies;
}

// Gives, for example, "Overdue: 3. Due soon: 1." No tallies give an empty text, which
// pick_new_flag_notices reads as nothing to say.
std::string flag_summary_text(const std::vector<FlagTally>& tallies) {
  std::string text;
  for (const FlagTally& tally : tallies) {
    if (!text.empty()) text.push_back(' ');
    text += tally.label;
    text += ": ";
    append_integer(text, tally.count);
    text.push_back('.');
  }
  return text;
}

// Remembers one text and one day per app. An app is announced again when its text changes or the
// day does, and stays silent while both are the same. The caller has to save remembered
// afterwards, as only the value in memory is changed here.
std::vector<FlagNotice> pick_new_flag_notices(const std::vector<FlagNoticeRecord>& records, json::Value& remembered,
                                              std::string_view today_text) {
  if (!remembered.is_object()) remembered = json::Value::object();
  std::vector<FlagNotice> notices;
  for (const FlagNoticeRecord& record : records) {
    if (record.text.empty()) {
      // Forgetting the entry means that flags which clear and come back on the same day are
      // announced again.
      remembered.erase(record.app_id);
      continue;
    }
    const auto entry = remembered.find(record.app_id);
    // An entry of any other shape counts as nothing said, and is replaced below.
    if (entry != remembered.end() && entry->is_object()) {
      const auto said = entry->find("said");
      const auto day = entry->find("day");
      const bool said_today = said != entry->end() && said->is_string() &&
                              said->get_ref<const std::string&>() == record.text && day != entry->end() &&
                              day->is_string() && day->get_ref<const std::string&>() == today_text;
      if (said_today) continue;
    }
    notices.push_back({record.app_id, record.title, record.text});
    json::Value fresh = json::Value::object();
    fresh["day"] = std::string(today_text);
    fresh["said"] = record.text;
    remembered[record.app_id] = std::move(fresh);
  }
  // Drops entries whose app has no record in this check, so the file does not grow with apps that
  // are gone. Erasing returns the next position, so the loop steps forward by hand only when it
  // keeps an entry.
  for (auto it = remembered.begin(); it != remembered.end();) {
    const bool named = std::any_of(records.begin(), records.end(),
                                   [&](const FlagNoticeRecord& record) { return record.app_id == it.key(); });
    it = named ? std::next(it) : remembered.erase(it);
  }
  return notices;
}

// Pads to four, two and two digits, so April is written as 04. The text is compared for equality
// with the stored day, so changing its form would make all of that day's notices come again.
std::string notice_day_text(year_month_day date) {
  std::string text;
  append_integer(text, static_cast<int>(date.year()), 4);
  text.push_back('-');
  append_integer(text, static_cast<unsigned>(date.month()), 2);
  text.push_back('-');
  append_integer(text, static_cast<unsigned>(date.day()), 2);
  return text;
}


// The lock is held from before the file is read until after it is written. The order matters:
// records first, then the remembered texts, then the comparison that decides whether to write.
FlagNoticeCheck collect_flag_notices(const FlagNoticeApps& apps, const std::filesystem::path& project_apps,
                                     year_month_day today) {
  const std::lock_guard lock(check_mutex());
  FlagNoticeCheck check;

  std::vector<core::MiniAppMetadata> listing;
  if (apps.list_apps) {
    if (auto listed = absorb([&] { return apps.list_apps(); })) listing = std::move(*listed);
  }

  std::vector<FlagNoticeRecord> records;
  for (const core::MiniAppMetadata& meta : listing) {
    if (!apps.read_blueprint) break;
    auto blueprint = absorb([&] { return apps.read_blueprint(meta); });
    // An app whose blueprint cannot be read is passed over just like one that does not ask for
    // notices.
    if (!blueprint || !blueprint->notify_flagged) continue;
    json::Value data = json::Value::object();
    if (apps.read_data) {
      // Data that cannot be read stays an empty object. The app then has an empty text but still
      // gets a record, so it counts as watched.
      if (auto read = absorb([&] { return apps.read_data(meta); })) data = std::move(*read);
    }
    records.push_back({meta.app_id, blueprint->title, flag_summary_text(app_flag_notices(blueprint->widgets, data, today))});
  }
  // True as soon as one app asks for notices, even if none of its rows is flagged.
  check.watching = !records.empty();

  const std::filesystem::path file = project_apps / kNoticesFile;
  bool unread = false;
  json::Value remembered = read_remembered(file, unread);
  // Kept for comparison, so the file is written only when something changed. An unreadable file is
  // likewise left untouched while there is nothing new to remember.
  const json::Value before = remembered;
  check.notices = pick_new_flag_notices(records, remembered, notice_day_text(today));
  if (!json::json_equal(remembered, before)) {
    // A file there that could not be read is kept as it was before it is
    // written anew; one that cannot be kept is left alone.
    std::optional<std::filesystem::path> kept;
    if (unread) {
      auto aside = core::keep_file_aside(file, "unreadable");
      if (!aside) {
        store::store_log().warn("{} could not be read, nor kept aside ({}), so it was not written anew", file.string(),
                                aside.error().text());
        // The notices are still returned. As they were not saved, the next check can give them
        // again.
        return check;
      }
      if (*aside)
        store::store_log().warn("{} could not be read; it was kept as {} before it was written anew", file.string(),
                                (*aside)->filename().string());
    }
    // A failed write is logged and goes no further: the same notices simply
    // come again at the next check.
    if (auto text = json::to_text(remembered, json::Style::Pretty)) {
      store::log_unwritten(core::write_file_atomic(file, *text), "the notices already shown");
    }
  }
  return check;
}

// Uses the local calendar day, so "today" turns over at local midnight.
FlagNoticeCheck collect_flag_notices(const FlagNoticeApps& apps, const std::filesystem::path& project_apps) {
  return collect_flag_notices(apps, project_apps, core::local_today());
}

}  // namespace quorvel::factory
