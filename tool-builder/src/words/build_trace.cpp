// The trace is opened, appended to with one write of the whole line, and
// closed within each call, so lines of builds running at the same time never
// mix and nothing is buffered between steps. Its lines hold the person's
// words and the model's answers, so a new file is readable by its owner only;
// a link at the path is not followed, and a pipe without a reader is passed
// over rather than waited on.

#include "quorvel/builder/words/build_trace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

void trace_build_step(std::string_view step, json::Value fields) {
  const char* raw = std::getenv("QUORVEL_BUILD_TRACE");
  if (raw == nullptr) return;
  const std::string_view value(raw);
  if (!json::is_valid_utf8(value)) return;
  const std::string path(unicode::trim(value));
  if (path.empty()) return;

  json::Value line = json::Value::object();
  line["step"] = std::string(step);
  if (fields.is_object())
    for (auto& [key, field] : fields.items()) line[key] = std::move(field);
  auto text = json::to_text(line);
  if (!text) return;
  text->push_back('\n');

  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return;
  // One write keeps the line whole; a short or failed write is not retried.
  [[maybe_unused]] const ssize_t written = ::write(fd, text->data(), text->size());
  ::close(fd);
}

std::string clip_chars(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < text.size() && chars < max_chars) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_at(text, pos);
    if (unicode::is_white_space(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) {
      out.push_back(' ');
      pending_blank = false;
      if (++chars == max_chars) break;
    }
    out.append(text.substr(start, pos - start));
    ++chars;
  }
  return out;
}

}  // namespace quorvel::builder
