// Show-only buttons become row filters on the table of their page.

#include <algorithm>
#include <vector>

#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/decisions/row_filter.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/wiring/word_services.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Turns buttons that ask to show only some rows into an "only" filter on a table of the same page.
// filter_candidates copies out the id, wording and page of each fitting button, then
// wire_row_filters plans a filter for one candidate after another and writes it to the table. The
// buttons that became filters are removed together at the end; the others stay on the page.
struct FilterCandidate {
  std::string id;
  std::string wording;
  std::string page;
};

std::vector<FilterCandidate> filter_candidates(const WiringPass& pass) {
  std::vector<FilterCandidate> out;
  for (const core::WidgetNode& part : pass.parts) {
    if (part.widget_type != "action.press" || !pass.wires(part.id)) continue;
    const json::Value& actions = json_member(part.props, "actions");
    // A button that already has actions does something of its own and is not taken for a filter.
    if (actions.is_array() && !actions.empty()) continue;
    if (!asks_to_filter_rows(part)) continue;
    std::optional<std::string_view> note;
    if (part.note) note = *part.note;
    const std::optional<std::string_view> wording = non_blank_text(note);
    // The note is preferred as wording, and the title serves when the note is missing or blank.
    // Both are copied, since the views point into the part.
    out.push_back({part.id, std::string(wording ? *wording : std::string_view(part.title)),
                   std::string(kit::text_of(part.props, "page"))});
  }
  return out;
}

}  // namespace

boost::asio::awaitable<void> wire_row_filters(WiringPass& pass) {
  const std::vector<FilterCandidate> candidates = filter_candidates(pass);
  std::vector<std::string> removed;
  for (const FilterCandidate& candidate : candidates) {
    // A table with "only" or "link" is passed over. A filter set in an earlier round therefore
    // rules its table out, and a second button on that page needs another free table or stays.
    const auto table = std::find_if(pass.parts.begin(), pass.parts.end(), [&](const core::WidgetNode& part) {
      return part.widget_type == "data.grid" && kit::text_of(part.props, "page") == candidate.page &&
             !kit::has_member(part.props, "only") && !kit::has_member(part.props, "link");
    });
    if (table == pass.parts.end()) continue;
    // An index is kept in place of the iterator, and the table is looked up afresh by it after the
    // wait.
    const std::size_t at = static_cast<std::size_t>(table - pass.parts.begin());
    // Copies held in the coroutine, so the planner works on a fixed picture of the parts while it
    // is suspended.
    const std::vector<core::WidgetNode> parts_now = pass.parts;
    const core::WidgetNode table_now = *table;
    auto deciding = plan_row_filter(candidate.wording, parts_now, pass.model, table_now);
    RowFilterOutcome outcome = co_await std::move(deciding);
    // Any other outcome leaves both table and button as they were.
    if (outcome.kind != RowFilterOutcome::Kind::Filter || !pass.parts[at].props.is_object()) continue;
    pass.parts[at].props["only"] = std::move(outcome.filter);
    removed.push_back(candidate.id);
  }
  if (removed.empty()) co_return;
  remove_widgets_in_list(pass.parts, removed);
  lay_out_page_grid(pass.parts);
}

}  // namespace quorvel::builder
