#include "quorvel/core/regex.hpp"

#include "quorvel/core/json.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace quorvel::core {

// The pattern twice: for subjects that may hold bytes that are no UTF-8
// (matched around them), and for subjects known to be well-formed, matched
// without a check of the UTF-8. The matcher checks a subject from the start
// of each match to its end when it is to allow bytes that are no UTF-8, so
// that the many matches of one long subject took time in the square of its
// length; a well-formed subject is checked once instead.
struct Regex::Code {
  pcre2_code* code = nullptr;
  pcre2_code* well_formed = nullptr;
  ~Code() {
    pcre2_code_free(code);
    pcre2_code_free(well_formed);
  }
};

Regex::Regex(std::string_view pattern, bool ignore_case) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (ignore_case) options |= PCRE2_CASELESS;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof buffer);
    error_ = std::string(reinterpret_cast<const char*>(buffer)) + " at offset " + std::to_string(error_offset);
    return;
  }
  pcre2_code* well_formed = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                          options & ~PCRE2_MATCH_INVALID_UTF, &error_code, &error_offset, nullptr);
  code_ = new Code{code, well_formed};
}

Regex::~Regex() { delete code_; }
Regex::Regex(Regex&& other) noexcept : code_(other.code_), error_(std::move(other.error_)) { other.code_ = nullptr; }
Regex& Regex::operator=(Regex&& other) noexcept {
  if (this != &other) {
    delete code_;
    code_ = other.code_;
    other.code_ = nullptr;
    error_ = std::move(other.error_);
  }
  return *this;
}

namespace {

std::optional<RegexMatch> match_at(pcre2_code* code, std::string_view subject, std::size_t start, uint32_t options) {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  if (data == nullptr) return std::nullopt;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, options, data,
                       nullptr);
  std::optional<RegexMatch> result;
  if (rc > 0) {
    uint32_t count = pcre2_get_ovector_count(data);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    RegexMatch match;
    match.groups.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      if (i < static_cast<uint32_t>(rc) && ov[2 * i] != PCRE2_UNSET) {
        auto& g = match.groups[i];
        g.matched = true;
        g.begin = ov[2 * i];
        g.end = ov[2 * i + 1];
        g.text = subject.substr(g.begin, g.end - g.begin);
      }
    }
    result = std::move(match);
  }
  pcre2_match_data_free(data);
  return result;
}

}  // namespace

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t start) const {
  if (code_ == nullptr || start > subject.size()) return std::nullopt;
  if (code_->well_formed != nullptr && json::is_valid_utf8(subject))
    return match_at(code_->well_formed, subject, start, PCRE2_NO_UTF_CHECK);
  return match_at(code_->code, subject, start, 0);
}

std::vector<RegexMatch> Regex::search_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  if (code_ == nullptr) return out;
  // A subject of well-formed UTF-8 is checked once, not at every match.
  const bool well_formed = code_->well_formed != nullptr && json::is_valid_utf8(subject);
  pcre2_code* code = well_formed ? code_->well_formed : code_->code;
  const uint32_t options = well_formed ? PCRE2_NO_UTF_CHECK : 0;
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    auto m = match_at(code, subject, pos, options);
    if (!m) break;
    std::size_t b = m->groups[0].begin, e = m->groups[0].end;
    out.push_back(std::move(*m));
    if (e == b) {
      // An empty match: step over one whole character so the next search
      // neither repeats it nor starts inside a UTF-8 sequence.
      if (e >= subject.size()) break;
      std::size_t step = 1;
      while (e + step < subject.size() && (static_cast<unsigned char>(subject[e + step]) & 0xC0) == 0x80) ++step;
      pos = e + step;
    } else {
      pos = e;
    }
  }
  return out;
}

}  // namespace quorvel::core
