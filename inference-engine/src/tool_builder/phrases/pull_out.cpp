/*
 * Makes a title of the form "list title: words" from what follows the first lead in kPullOutLeads
 * that the phrase contains, or returns the bare list title when nothing follows.
 */
#include "quorvel/builder/phrases/pull_out.hpp"

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

std::string what_to_pull_out(std::string_view phrase_text, std::string_view list_title) {
  for (std::string_view lead : kPullOutLeads) {
    const std::size_t at = phrase_text.find(lead);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = core::unicode::trim(phrase_text.substr(at + lead.size()));
    if (rest.empty()) break;
    return std::string(list_title) + ": " + std::string(rest);
  }
  return std::string(list_title);
}

}  // namespace quorvel::builder
