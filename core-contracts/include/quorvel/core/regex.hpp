#pragma once
// Regular expressions with Unicode-aware \s, \w, \b and \d (PCRE2 with UTF
// and UCP) and leftmost-first matching. std::regex knows only ASCII classes,
// which is wrong for the rule-based readers of plain words.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::core {

// One match: the whole match is group 0. A group that took no part in the
// match is empty and has `matched` false.
struct RegexGroup {
  bool matched = false;
  std::size_t begin = 0;  // byte offsets into the subject
  std::size_t end = 0;
  std::string_view text;
};

struct RegexMatch {
  std::vector<RegexGroup> groups;
  const RegexGroup& operator[](std::size_t i) const { return groups.at(i); }
  std::size_t size() const { return groups.size(); }
};

class Regex {
 public:
  // Compiles `pattern` with UTF and UCP, plus case-insensitivity when asked.
  // A pattern that does not compile gives an object whose valid() is false
  // and that matches nothing; error() says why. Patterns are the program's
  // own constants, so a bad one is a bug caught by the tests.
  explicit Regex(std::string_view pattern, bool ignore_case = false);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool valid() const { return code_ != nullptr; }
  const std::string& error() const { return error_; }

  // The first match at or after byte `start`, or none. Invalid UTF-8 in the
  // subject is matched byte by byte as far as PCRE2 allows it (no check), so
  // callers pass text from the core kit, which is valid UTF-8.
  std::optional<RegexMatch> search(std::string_view subject, std::size_t start = 0) const;
  // Every non-overlapping match from the start, left to right.
  std::vector<RegexMatch> search_all(std::string_view subject) const;
  bool contains(std::string_view subject) const { return search(subject).has_value(); }

 private:
  struct Code;
  Code* code_ = nullptr;
  std::string error_;
};

}  // namespace quorvel::core
