#include "supplier_name.hpp"

#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::fallback::detail {

namespace unicode = core::unicode;

namespace {

// A label that names the supplier, and what follows it.
const core::Regex& supplier_label() {
  static const core::Regex re(
      R"(^(?:from|supplier|vendor|seller|sold\s+by|billed\s+by|issued\s+by|company|business(?:\s+name)?|)"
      R"(trading\s+as|payee|merchant|store|shop)\s*[:\x{FF1A}\-\x{2013}]\s*(.*)$|^from\s+(.+)$)",
      true);
  return re;
}

// A label of something other than the supplier: the customer, a date, a
// number, a way to reach someone.
const core::Regex& other_label() {
  static const core::Regex re(
      R"(^(?:bill(?:ed)?\s+to|invoice\s+to|ship\s+to|deliver(?:y)?\s+to|sold\s+to|to|customer|client|attention|attn|)"
      R"(date|invoice\s+date|issue\s+date|due(?:\s+date)?|terms|abn|acn|gst|tax|vat|phone|ph|tel|mobile|e-?mail|web|)"
      R"(website|job|site|address|ref(?:erence)?|description|page|account|bsb|po|order)\b\s*(?:no\.?|number|#)?\s*[:\x{FF1A}])",
      true);
  return re;
}

// The paper's heading, with the name after "from" when it gives one.
const core::Regex& heading() {
  static const core::Regex re(R"(^(?:tax\s+)?(?:invoice|receipt|quote|quotation|bill)\b(?:.*?\bfrom\s+(.+))?)", true);
  return re;
}

// The paper's number at the end: " - Invoice 221", ", Tax Invoice #INV-0042",
// " (Quote no. 17)", " #221".
const core::Regex& trailing_number() {
  static const core::Regex re(
      R"([\s,\-\x{2013}\x{2014}|:(]*(?:(?:tax\s+)?(?:invoice|inv|quote|quotation|receipt|bill|order|ref(?:erence)?)\.?)"
      R"(\s*(?:no\.?|number|num\.?|#)?\s*[:#]?\s*|#\s*)[A-Za-z]{0,4}[\-/]?[0-9][A-Za-z0-9\-/]*\)?\s*$)",
      true);
  return re;
}

// A label of the one the paper is made out to, and what follows it.
const core::Regex& billed_label() {
  static const core::Regex re(
      R"(^(?:bill(?:ed)?\s+to|invoice\s+to|invoiced\s+to|sold\s+to|client|customer)\s*(?:[:\x{FF1A}\-\x{2013}]\s*(.*))?$)",
      true);
  return re;
}

std::string without_trailing_separators(std::string_view text) {
  text = unicode::trim(text);
  while (!text.empty() && (text.back() == '-' || text.back() == ',' || text.back() == '|' || text.back() == ':')) {
    text.remove_suffix(1);
    text = unicode::trim(text);
  }
  return std::string(text);
}

}  // namespace

bool labels_the_supplier(std::string_view line) { return supplier_label().contains(unicode::trim(line)); }

std::optional<std::string> billed_name(std::string_view line) {
  const auto labelled = billed_label().search(unicode::trim(line));
  if (!labelled) return std::nullopt;
  const auto& groups = labelled->groups;
  return without_trailing_separators(groups.size() > 1 ? groups[1].text : std::string_view());
}

std::optional<std::string> supplier_name(std::string_view line) {
  std::string name(unicode::trim(line));
  if (auto labelled = supplier_label().search(name)) {
    const auto& groups = labelled->groups;
    name = std::string(unicode::trim(groups.size() > 1 && !groups[1].text.empty() ? groups[1].text
                                                                                   : groups.size() > 2 ? groups[2].text
                                                                                                       : std::string_view()));
  } else if (other_label().contains(name)) {
    return std::nullopt;
  } else if (auto head = heading().search(name)) {
    if (head->groups.size() < 2 || head->groups[1].text.empty()) return std::nullopt;
    name = std::string(unicode::trim(head->groups[1].text));
  }
  if (auto number = trailing_number().search(name)) name.resize(number->groups[0].begin);
  name = without_trailing_separators(name);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace quorvel::fallback::detail
