/*
 * Writes parts, lists and services as one line of text each, and prepares icon choices. Each input
 * gives exactly one entry in the same order, so a result can be traced back to its input by index.
 */
#include "quorvel/builder/words/prompt_lines.hpp"

#include <algorithm>

#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/part_names.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "float_text.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace {

using kit::joined;

}  // namespace

std::vector<std::string> part_names_with_locks(std::span<const core::WidgetNode> parts) {
  std::vector<std::string> lines;
  lines.reserve(parts.size());
  // A locked part with id p1, plain name "timer" and title "Tea" reads "p1 (timer: Tea, LOCKED)".
  for (const core::WidgetNode& part : parts)
    lines.push_back(part.id + " (" + part_plain_name(part.widget_type) + ": " + part.title +
                    (is_locked(part) ? ", LOCKED" : "") + ")");
  return lines;
}

std::vector<std::string> list_column_lines(std::span<const ChangeListRecord> lists) {
  std::vector<std::string> lines;
  lines.reserve(lists.size());
  for (const ChangeListRecord& list : lists) lines.push_back(list.key + ": " + joined(list.columns));
  return lines;
}

std::vector<std::string> service_lines_for_prompt(std::span<const ServiceEntry> services) {
  std::vector<std::string> lines;
  lines.reserve(services.size());
  for (const ServiceEntry& service : services) {
    // A sending service shows its description, clipped to 90, and what it needs; the others show
    // what they need and give, without a description.
    if (service.sends)
      lines.push_back(service.name + " (sends: " + clip_chars(service.description, 90) +
                      "; needs: " + joined(service.needs) + ")");
    else
      lines.push_back(service.name + " (needs: " + joined(service.needs) + "; gives: " + joined(service.gives) + ")");
  }
  return lines;
}

std::vector<IconCandidate> icon_choices_spaced(std::span<const IconCandidate> choices) {
  std::vector<IconCandidate> options;
  options.reserve(choices.size());
  for (const IconCandidate& choice : choices) {
    IconCandidate option{choice.text, choice.detail};
    // Only the copy's text changes, so "map-pin" becomes "map pin". To get the first spelling
    // back, use the index into `choices`.
    std::replace(option.text.begin(), option.text.end(), '-', ' ');
    options.push_back(std::move(option));
  }
  return options;
}

}  // namespace quorvel::builder
