#pragma once
// Flag notices: for every tool whose blueprint has notify_flagged set, its
// flagged rows counted by tone and label and turned into one short text
// ("Overdue: 3. Due soon: 1."). The texts said last are kept in
// notices.json in the project_apps folder, so one text is announced at most
// once a local day while a changed text is announced at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::factory {

// One count of a tool's flagged rows: tone is "bad" or "warn".
struct FlagTally {
  std::string tone;
  std::string label;
  std::uint64_t count = 0;

  bool operator==(const FlagTally&) const = default;
};

// One announcement: the tool's app id, its blueprint title, the notice text.
struct FlagNotice {
  std::string app_id;
  std::string title;
  std::string text;

  bool operator==(const FlagNotice&) const = default;
};

// What one tool with notices switched on would say now (text may be empty).
struct FlagNoticeRecord {
  std::string app_id;
  std::string title;
  std::string text;
};

// The answer of a check: the notices to show now, in listing order, and
// whether at least one tool has notices switched on.
struct FlagNoticeCheck {
  std::vector<FlagNotice> notices;
  bool watching = false;
};

// The flagged rows of a tool's data.grid parts, counted together by tone and
// label ("good" rows are not counted), sorted: "bad" first, then larger
// counts, ties in first-seen order. The tables' worked-out columns are read
// as each table works them out today (worked_columns.hpp), not as stored.
std::vector<FlagTally> app_flag_notices(std::span<const core::WidgetNode> widgets, const core::json::Value& data,
                                        std::chrono::year_month_day today);
// "Label: N." per tally, joined by single spaces; empty for no tallies.
std::string flag_summary_text(const std::vector<FlagTally>& tallies);
// Compares each record with the remembered object (the content of
// notices.json, changed in place) and answers the notices that are due.
// A record with an empty text drops its entry; entries of app ids that no
// record names are dropped too. A remembered value that is not an object is
// taken as an empty one.
std::vector<FlagNotice> pick_new_flag_notices(const std::vector<FlagNoticeRecord>& records,
                                              core::json::Value& remembered, std::string_view today_text);

// "2025-03-14".
std::string notice_day_text(std::chrono::year_month_day date);

// How a check reaches the apps. list_apps gives project and flash apps
// together in the listing's order; read_blueprint and read_data read one
// app's files. A failure (or an empty function) is absorbed: no apps, the
// app left out, or an empty data object.
struct FlagNoticeApps {
  std::function<core::Result<std::vector<core::MiniAppMetadata>>()> list_apps;
  std::function<core::Result<core::AppBlueprint>(const core::MiniAppMetadata&)> read_blueprint;
  std::function<core::Result<core::json::Value>(const core::MiniAppMetadata&)> read_data;
};

// Runs one check for `today` and rewrites <project_apps>/notices.json
// (atomically) only when what it remembers changed; a failed write is
// ignored. Overlapping checks in one process run one after the other, so two
// of them never announce the same text twice. Never fails.
FlagNoticeCheck collect_flag_notices(const FlagNoticeApps& apps, const std::filesystem::path& project_apps,
                                     std::chrono::year_month_day today);
// The same for the local date at the moment of the call.
FlagNoticeCheck collect_flag_notices(const FlagNoticeApps& apps, const std::filesystem::path& project_apps);

class EphemeralFactory;
// The same over every app of the factory (its listing, blueprints and data)
// and its project_apps folder. Blocks on files: run it on the blocking pool.
FlagNoticeCheck collect_flag_notices(const EphemeralFactory& factory);

}  // namespace quorvel::factory
