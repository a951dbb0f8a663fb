/*
 * Thins out lists of widgets, and one of builder lists, in place, with the survivors kept in
 * order. Each filter supplies a test that is true for what must go, and remove_parts_if passes it
 * on. The dedupe filters and keep_first_heading also write to a record owned by the caller, so
 * handing the same record to several calls applies the rule across all those lists.
 */
#include "quorvel/builder/collections/part_filters.hpp"

#include <algorithm>

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/stopwatch_words.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"
#include "collections/in_place.hpp"
#include "collections/text_set.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

using core::WidgetNode;

// Some tests remember earlier parts, so this relies on every part being asked exactly once, front
// to back. Asking twice would make a part look like a duplicate of itself.
template <class Goes>
void remove_parts_if(std::vector<WidgetNode>& parts, Goes goes) {
  detail::remove_in_order(parts, goes);
}

// Looks for lower case only, so the title must be lowered beforehand.
bool holds_letter(std::string_view lowered_title) {
  return lowered_title.find("letter") != std::string_view::npos;
}

// One action whose "do" equals what is enough. If "actions" is not an array, the answer is false.
bool has_action_doing(const WidgetNode& part, std::string_view what) {
  const core::json::Value& actions = json_member(part.props, "actions");
  if (!actions.is_array()) return false;
  return std::any_of(actions.begin(), actions.end(),
                     [&](const core::json::Value& action) { return kit::is_text(action, "do", what); });
}

// Parts without the key are left alone. A part with the key stays only if one of its actions does
// what is asked.
void retain_parts_with_action(std::vector<WidgetNode>& parts, std::string_view key, std::string_view what) {
  remove_parts_if(parts,
                  [&](const WidgetNode& p) { return kit::has_member(p.props, key) && !has_action_doing(p, what); });
}

}  // namespace

std::string_view part_page(const WidgetNode& part) {
  return kit::text_of(part.props, "page");
}

// A page keeps at most one letter whose title contains "letter" and one whose title does not.
// Given "Cover letter", "Thank-you letter" and "Notes" on one page, the second goes because the
// first already has the word, and "Notes" stays.
void dedupe_letters(std::vector<WidgetNode>& parts, SeenPairs& seen) {
  remove_parts_if(parts, [&](const WidgetNode& p) {
    if (p.widget_type != "data.letter") return false;
    const std::string_view page = part_page(p);
    std::string title = core::unicode::to_lower(p.title);
    const bool letter = holds_letter(title);
    for (const auto& [seen_page, seen_title] : seen) {
      if (seen_page != page) continue;
      if (seen_title == title || holds_letter(seen_title) == letter) return true;
    }
    // The page is stored as a string of its own, because the view belongs to a part that may be
    // moved or removed.
    seen.emplace_back(std::string(page), std::move(title));
    return false;
  });
}

// Plans and settles are limited to one each overall, the four other kinds to one per page, and
// everything else passes. The record holds kind then page, whereas dedupe_letters stores page then
// title, so the two need separate records.
void dedupe_single_parts(std::vector<WidgetNode>& parts, SeenPairs& seen) {
  remove_parts_if(parts, [&](const WidgetNode& p) {
    const std::string& kind = p.widget_type;
    std::string_view page;
    if (kind == "data.plan" || kind == "data.settle") {
      // The same empty page for every part of this kind makes them all clash, wherever they stand.
      page = {};
    } else if (kind == "data.steps" || kind == "data.wheel" || kind == "data.kanban" || kind == "data.booking_chart") {
      page = part_page(p);
    } else {
      return false;
    }
    for (const auto& [seen_kind, seen_page] : seen)
      if (seen_kind == kind && seen_page == page) return true;
    seen.emplace_back(kind, std::string(page));
    return false;
  });
}

void dedupe_timers_per_page(std::vector<WidgetNode>& parts, std::vector<std::string>& seen_pages) {
  remove_parts_if(parts, [&](const WidgetNode& p) {
    if (p.widget_type != "action.timer") return false;
    const std::string_view page = part_page(p);
    if (std::find(seen_pages.begin(), seen_pages.end(), page) != seen_pages.end()) return true;
    seen_pages.emplace_back(page);
    return false;
  });
}

// Settle parts go even when keys is empty; other parts go only when bound to a listed key.
void remove_settle_and_bound_widgets(std::vector<WidgetNode>& parts, std::span<const std::string> keys) {
  const detail::TextSet bound(keys);
  remove_parts_if(parts,
                  [&](const WidgetNode& p) { return p.widget_type == "data.settle" || bound.contains(p.binding_key); });
}

void remove_lists_in_list(std::vector<BuilderList>& lists, std::span<const std::string> keys) {
  const detail::TextSet dropped(keys);
  detail::remove_in_order(lists, [&](const BuilderList& list) { return dropped.contains(list.key); });
}

// Does nothing unless the library has a part of this kind.
void remove_segmented_inputs(std::vector<WidgetNode>& parts) {
  if (library::find_part("input.segmented") == nullptr) return;
  remove_parts_if(parts, [](const WidgetNode& p) { return p.widget_type == "input.segmented"; });
}

void remove_stopwatch_presses(std::vector<WidgetNode>& parts) {
  remove_parts_if(parts, [](const WidgetNode& p) {
    if (p.widget_type != "action.press") return false;
    std::string words = p.title;
    // The space keeps the last word of the title from running into the first word of the note, as
    // both are judged as one text.
    words.push_back(' ');
    if (p.note) words.append(*p.note);
    return asks_for_stopwatch(words);
  });
}

void remove_answer_entry_inputs(std::vector<WidgetNode>& parts) {
  remove_parts_if(parts, [](const WidgetNode& p) {
    if (p.widget_type != "input.text" && p.widget_type != "input.number") return false;
    return kit::contains_any(kit::padded_lower(p.title), kAnswerEntryWords);
  });
}

void retain_auto_write_parts(std::vector<WidgetNode>& parts) {
  retain_parts_with_action(parts, "auto_write", "ask_model");
}

void retain_auto_lookup_parts(std::vector<WidgetNode>& parts) {
  retain_parts_with_action(parts, "auto_lookup", "use_service");
}

void remove_widgets_in_list(std::vector<WidgetNode>& parts, std::span<const std::string> ids) {
  if (ids.empty()) return;
  const detail::TextSet listed(ids);
  remove_parts_if(parts, [&](const WidgetNode& p) { return listed.contains(p.id); });
}

void remove_widget_by_id(std::vector<WidgetNode>& parts, std::string_view id) {
  remove_parts_if(parts, [&](const WidgetNode& p) { return p.id == id; });
}

// Grids go whatever they are bound to. Kinds in kSheetKeptKinds stay even if bound to a listed
// key, and the rest go when their binding or formula uses one. Removed titles are added to
// whatever titles already holds.
void remove_list_parts_for_sheet(std::vector<WidgetNode>& parts, std::span<const std::string> keys,
                                 std::vector<std::string>& titles) {
  const detail::TextSet bound(keys);
  std::vector<std::string> references;
  references.reserve(keys.size());
  // The dot makes a formula count only when it reaches into the list: for the key "items",
  // "items.total" matches and a bare "items" does not.
  for (const std::string& key : keys) references.push_back(key + ".");
  remove_parts_if(parts, [&](const WidgetNode& p) {
    bool goes = false;
    if (p.widget_type == "data.grid") {
      goes = true;
    } else if (!kit::equals_any(p.widget_type, kSheetKeptKinds)) {
      goes = bound.contains(p.binding_key) || (p.formula && kit::contains_any(*p.formula, references));
    }
    if (goes) titles.push_back(p.title);
    return goes;
  });
}

// If heading_seen is already true on entry, every heading goes.
void keep_first_heading(std::vector<WidgetNode>& parts, bool& heading_seen) {
  remove_parts_if(parts, [&](const WidgetNode& p) {
    if (p.widget_type != "text.heading") return false;
    if (heading_seen) return true;
    heading_seen = true;
    return false;
  });
}

// Matches by id alone, so with a tool that has no widgets the list ends up empty.
void keep_widgets_in_tool(std::vector<WidgetNode>& parts, const core::AppBlueprint& tool) {
  std::vector<std::string_view> ids;
  ids.reserve(tool.widgets.size());
  for (const WidgetNode& w : tool.widgets) ids.push_back(w.id);
  const detail::TextSet present(ids);
  remove_parts_if(parts, [&](const WidgetNode& p) { return !present.contains(p.id); });
}

}  // namespace quorvel::builder
