#pragma once
// The one-line descriptions the builder puts into the model's prompts and
// the decision adapter's options: one line per setting of a part, per part,
// per list and per internet service, and the options for a tool's icon
// picture. One line per input entry, in input order; none is dropped.

#include <span>
#include <string>
#include <vector>

#include "quorvel/builder/words/list_record.hpp"
#include "quorvel/builder/words/service_entry.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// One picture offered for a tool's icon: its text is the glyph name
// ("air-vent"), its detail the glyph's first eight word stems joined by ", ".
struct IconCandidate {
  std::string text;
  std::string detail;

  bool operator==(const IconCandidate&) const = default;
};

// "<id> (<plain name of the kind>: <title>[, LOCKED])".
std::vector<std::string> part_names_with_locks(std::span<const core::WidgetNode> parts);
// "<key>: <columns joined with ", ">".
std::vector<std::string> list_column_lines(std::span<const ChangeListRecord> lists);
// "<name> (sends: <description, 90 characters>; needs: ...)" for a service
// that sends, else "<name> (needs: ...; gives: ...)".
std::vector<std::string> service_lines_for_prompt(std::span<const ServiceEntry> services);

// One adapter option per icon choice (glyph name, words), in order: the
// glyph name with every "-" as a space, and the words unchanged. The adapter
// reads "air vent" more readily than "air-vent"; the caller maps the chosen
// index back to the glyph name.
std::vector<IconCandidate> icon_choices_spaced(std::span<const IconCandidate> choices);

}  // namespace quorvel::builder
