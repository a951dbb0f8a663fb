/*
 * Appends problems reported by pages to a log file, with secrets hidden first. record_page_problem
 * holds one lock while it counts the line against the minute's allowance, passes window, kind and
 * text through page_log_text and writes the result. The same lock guards the list of secrets, so a
 * secret has to be registered with add_page_log_secret before a problem that may contain it. A
 * failed open or write loses the line without telling the caller.
 */
#include "quorvel/shell/page_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "quorvel/core/folders.hpp"
#include "quorvel/shell/crash.hpp"

namespace quorvel::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHidden = "…";
// Secrets shorter than this are not looked for: they would hide ordinary words.
constexpr std::size_t kShortestSecret = 8;
// '-' and '_' count as token characters, so a UUID in its usual 36-character form is one run and
// is hidden whole.
constexpr std::size_t kLongRun = 32;
constexpr std::array<std::string_view, 6> kSecretParts = {"token", "key", "code", "secret", "password", "pairing_token"};

bool word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool ends_value(unsigned char c) {
  return c == '&' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ')' || c == ',' || c <= ' ';
}

void hide_secrets(std::string& text, std::span<const std::string> secrets) {
  for (const std::string& secret : secrets) {
    if (secret.size() < kShortestSecret) continue;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kHidden.size()))
      text.replace(at, secret.size(), kHidden);
  }
}

// "token=…": the value of each address part named as a secret.
std::string hide_named_values(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool hidden = false;
    if (i == 0 || !word_char(static_cast<unsigned char>(text[i - 1]))) {
      for (std::string_view name : kSecretParts) {
        // The name is compared first: a match proves that i + name.size() lies within the text,
        // beyond which substr would throw. "pairing_token" needs its own entry because the '_'
        // before its "token" is a word character.
        if (text.substr(i, name.size()) != name || text.substr(i + name.size(), 1) != "=") continue;
        std::size_t end = i + name.size() + 1;
        const std::size_t value = end;
        while (end < text.size() && !ends_value(static_cast<unsigned char>(text[end]))) ++end;
        if (end == value) break;
        // "token=abc&x=1" becomes "token=…&x=1"; i then stands on the '&', which the next pass
        // copies.
        out.append(text.substr(i, name.size() + 1)).append(kHidden);
        i = end;
        hidden = true;
        break;
      }
    }
    if (!hidden) out += text[i++];
  }
  return out;
}

// Runs of kLongRun or more token characters (keys, tokens, ids) as "…".
std::string hide_long_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && word_char(static_cast<unsigned char>(text[end]))) ++end;
    if (end - i >= kLongRun) {
      out.append(kHidden);
      i = end;
    } else if (end > i) {
      out.append(text.substr(i, end - i));
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Skipping the '\r' of a "\r\n" pair makes the pair one " | " instead of two.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') out += " | ";
    else if (c < 0x20 || c == 0x7F) out += ' ';
    else out += static_cast<char>(c);
  }
  return out;
}

void cut(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  // Steps back over UTF-8 continuation bytes so that no character is split: with limit 64 and a
  // three-byte "…" at bytes 62 to 64, 62 bytes are kept.
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.resize(at);
}

struct PageLog {
  std::mutex lock;
  std::vector<std::string> secrets;
  std::chrono::steady_clock::time_point minute{};
  std::size_t lines = 0;
  std::size_t left_out = 0;
};

PageLog& page_log() {
  // Never freed, so threads still running while the process exits find a live lock.
  static PageLog* log = new PageLog();
  return *log;
}

void append_line(const fs::path& file, const std::string& line) {
  std::error_code ec;
  // A logs folder made here is the person's own, as the crash reports' is.
  if (fs::create_directories(file.parent_path(), ec)) ::chmod(file.parent_path().c_str(), 0700);
  // A missing file sets ec and skips this. The size is tested before the write, so the last line
  // may pass the limit; the rename replaces an earlier old file.
  if (const auto size = fs::file_size(file, ec); !ec && size >= kPageLogBytes) {
    fs::path old = file;
    old.replace_filename("pages.old.log");
    fs::rename(file, old, ec);
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

fs::path page_log_file() { return core::logs_dir() / "pages.log"; }

void add_page_log_secret(std::string secret) {
  if (secret.empty()) return;
  PageLog& log = page_log();
  std::lock_guard guard(log.lock);
  if (std::find(log.secrets.begin(), log.secrets.end(), secret) == log.secrets.end())
    log.secrets.push_back(std::move(secret));
}

std::string page_log_text(std::string_view text, std::span<const std::string> secrets, std::size_t limit) {
  std::string out(text);
  hide_secrets(out, secrets);
  // Secrets are matched on the raw text, before one_line can alter them. The cut comes last, since
  // a secret cut short might no longer be recognised.
  out = hide_long_runs(hide_named_values(one_line(out)));
  cut(out, limit);
  return out;
}

void record_page_problem(std::string_view window, std::string_view kind, std::string_view text) {
  PageLog& log = page_log();
  std::lock_guard guard(log.lock);
  const auto now = std::chrono::steady_clock::now();
  // The minute runs from its first written line and does not slide.
  if (log.lines == 0 || now - log.minute >= std::chrono::minutes(1)) {
    log.minute = now;
    log.lines = 0;
  }
  if (log.lines >= kPageLogLinesAMinute) {
    ++log.left_out;
    return;
  }
  ++log.lines;
  std::string line = crash_timestamp(std::chrono::system_clock::now());
  line += ' ';
  line += process_kind().empty() ? "app" : process_kind();
  line += ' ';
  line += page_log_text(window.empty() ? "window" : window, log.secrets, 64);
  line += ' ';
  line += page_log_text(kind.empty() ? "problem" : kind, log.secrets, 16);
  line += ": ";
  // Dropped lines are reported only once a later problem gets through.
  if (log.left_out > 0) {
    line += "(" + std::to_string(log.left_out) + " more lines were left out) ";
    log.left_out = 0;
  }
  line += page_log_text(text, log.secrets);
  line += '\n';
  append_line(page_log_file(), line);
}

}  // namespace quorvel::shell
