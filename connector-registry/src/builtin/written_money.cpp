#include "written_money.hpp"

#include <algorithm>
#include <vector>

#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/fallback/invoice_fields.hpp"
#include "quorvel/fallback/written_amount.hpp"

namespace quorvel::connectors::builtin {

namespace unicode = core::unicode;

namespace {

// The codes a paper writes beside its amounts, and every mark of a
// currency written before an amount: a dollar with its country (A$, US$), a
// sign, or a code.
constexpr std::string_view kCodes = "AUD|USD|EUR|GBP|NZD|CAD|CHF|JPY|INR|SGD|HKD";
std::string signs_before() {
  return R"((?:A\$|AU\$|US\$|NZ\$|CA\$|C\$|S\$|HK\$|\$|€|£|¥|₹|(?:)" + std::string(kCodes) + R"()(?![\p{L}\p{N}])))";
}

const core::Regex& mark_before() {
  static const core::Regex re(R"((?<![\p{L}\p{N}])()" + signs_before() + R"()\s*[-−]?\s*[0-9])", true);
  return re;
}

// A currency's mark written after the amount: a sign, a code or a name.
const core::Regex& mark_after() {
  static const core::Regex re(R"([0-9](?:[0-9.,'’\x{00A0}\x{202F} ]*[0-9])?\s*(€|£|\$|(?:)" + std::string(kCodes) +
                                  R"(|dollars?|euros?)(?![\p{L}\p{N}])))",
                              true);
  return re;
}

struct Mark {
  std::size_t at = 0;
  std::string_view text;
};

// The marks written with an amount in one line, left to right.
std::vector<Mark> marks_in(std::string_view line) {
  std::vector<Mark> out;
  for (const core::Regex* pattern : {&mark_before(), &mark_after()})
    for (const core::RegexMatch& m : pattern->search_all(line)) out.push_back({m[1].begin, m[1].text});
  std::sort(out.begin(), out.end(), [](const Mark& a, const Mark& b) { return a.at < b.at; });
  return out;
}

std::string code_of(std::string_view mark, std::string_view dollar) {
  std::string code = fallback::written_currency_code(mark);
  return code == "$" ? std::string(dollar) : code;
}

bool is_total_line(std::string_view line) {
  return fallback::has_total_line(line);
}

}  // namespace

bool holds_money(std::string_view text) {
  return mark_before().contains(text) || mark_after().contains(text) || fallback::has_total_line(text);
}

std::optional<std::string> written_currency(std::string_view text, std::string_view dollar) {
  std::optional<std::string> first;
  std::optional<std::string> total;
  for (std::string_view line : builder::collect_nonblank_lines_all(text)) {
    const std::vector<Mark> marks = marks_in(line);
    if (marks.empty()) continue;
    if (!first) first = code_of(marks.front().text, dollar);
    if (is_total_line(line)) total = code_of(marks.front().text, dollar);
  }
  return total ? total : first;
}

std::optional<std::string> paper_number(std::string_view text) {
  static const core::Regex number(
      R"(\b(?:tax[ \t]+)?(?:invoice|inv|bill|receipt|quote|quotation|order|credit[ \t]+note|rechnung|facture|factura)\b)"
      R"(\.?[ \t]*(?:(?:no|nr|num|number)\b\.?|n[°º]|#)?[ \t]*[:#.\-]?[ \t]*((?:[a-z]{1,4}[-/]?)?[0-9][a-z0-9\-/]*))",
      true);
  // A date after the word ("Invoice 12/04/2025") is the paper's day, not its
  // number.
  static const core::Regex date(R"(^[0-9]{1,4}[-/.][0-9]{1,2}[-/.][0-9]{1,4}$)");
  for (const core::RegexMatch& m : number.search_all(text)) {
    if (date.contains(m[1].text)) continue;
    return unicode::to_upper(m[1].text);
  }
  return std::nullopt;
}

bool is_credit(std::string_view text) {
  // -$50.00, $-50.00, -50.00 €, ($50.00): a minus right against the amount
  // or its sign (a dash with blanks around it only separates), or brackets.
  static const core::Regex below_zero(R"((?<![\p{L}\p{N}])(?:[-−](?:)" + signs_before() + R"([ \t]*)?[0-9]|)" +
                                          signs_before() + R"([ \t]*[-−][0-9]|\([ \t]*(?:)" + signs_before() +
                                          R"([ \t]*)?[0-9][0-9.,]*[ \t]*\)))",
                                      true);
  for (std::string_view line : builder::collect_nonblank_lines_all(text)) {
    const std::string lower = unicode::to_lower(unicode::trim(line));
    for (std::string_view heading : {"credit note", "tax credit note", "credit memo", "adjustment note"})
      if (lower.starts_with(heading)) return true;
    if (is_total_line(line) && below_zero.contains(line)) return true;
  }
  return false;
}

}  // namespace quorvel::connectors::builtin
