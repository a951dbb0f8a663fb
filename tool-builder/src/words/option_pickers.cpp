/*
 * Chooses library options and parts for a tool. Options are weighed against the props already set
 * on a part and against its formula; parts are weighed against those already present or against a
 * list of words. Where a pointer is returned it refers into the caller's span, which must outlive
 * it.
 */
#include "quorvel/builder/words/option_pickers.hpp"

#include <algorithm>

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/stems.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

bool option_applies(const library::PartOption& option, const json::Value& props, const core::WidgetNode& part) {
  if (!option.needs.empty() && !json_value_at_path(props, option.needs)) return false;
  const std::size_t dot = option.prop.find('.');
  // A dotted prop sits inside a member that must already exist: "axis.title" applies when the
  // props hold "axis". Props under "settings." are exempt from that test.
  if (dot != std::string::npos && !option.prop.starts_with("settings.") &&
      !json_value_at_path(props, std::string_view(option.prop).substr(0, dot)))
    return false;
  return option_fits_part_formula(option, part);
}

}  // namespace

const library::PartOption* next_applicable_option(std::span<const library::PartOption> options, std::size_t& pos,
                                                  const json::Value& props, const core::WidgetNode& part) {
  while (pos < options.size()) {
    // The position moves past the option before the test, so the next call continues after the one
    // returned.
    const library::PartOption& option = options[pos++];
    if (option_applies(option, props, part)) return &option;
  }
  return nullptr;
}

std::vector<library::PartOption> take_top_options(std::span<const ScoredOption> ranked, std::size_t n,
                                                  bool only_mentioned) {
  std::vector<library::PartOption> out;
  for (const auto& [score, option] : ranked) {
    if (out.size() >= n) break;
    // Skipped options do not count towards n. The ranking must arrive in order, since nothing is
    // sorted here.
    if (!only_mentioned || score > 0) out.push_back(option);
  }
  return out;
}

void options_not_yet_set(std::vector<library::PartOption>& options, const json::Value& props) {
  std::erase_if(options, [&](const library::PartOption& option) {
    return option.prop.starts_with("@") || json_value_at_path(props, option.prop).has_value();
  });
}

bool new_parts_not_duplicated(const ProposedPart& proposal, std::span<const core::WidgetNode> parts, bool activities) {
  const std::string& kind = proposal.part.id;
  const std::optional<std::string> formula = library::summary_formula_text(proposal.summary, activities);
  for (const core::WidgetNode& part : parts) {
    if (part.widget_type != kind) continue;
    // Another part of the same kind makes the proposal a duplicate, except for "viz.metric", where
    // the formulas must be equal too.
    if (kind != "viz.metric" || part.formula == formula) return false;
  }
  return true;
}

std::vector<const library::Part*> library_parts_of_category(std::span<const library::Part> parts, bool keep_all,
                                                            std::span<const std::string> words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  std::vector<const library::Part*> out;
  // Visual and control parts pass whatever the words are; other parts need their name words in the
  // joined text, unless keep_all is set.
  for (const library::Part& part : parts)
    if (keep_all || part.level == "visual" || part.level == "control" || library::all_name_words_in(part.name, text))
      out.push_back(&part);
  return out;
}

}  // namespace quorvel::builder
