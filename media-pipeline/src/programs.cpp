#include "quorvel/media/programs.hpp"

#include "quorvel/core/unicode.hpp"
#include "quorvel/platform/process.hpp"

namespace quorvel::media {

namespace fs = std::filesystem;

namespace {

// The output of a run that ended by itself with code 0.
std::optional<std::string> successful_output(platform::Command command, std::chrono::milliseconds limit) {
  auto run = platform::run_captured(std::move(command), limit);
  if (!run || run->timed_out || !run->status.success()) return std::nullopt;
  return core::unicode::lossy_utf8(run->out);
}

}  // namespace

std::optional<std::string> run_speech_program(const fs::path& whisper_cli, const fs::path& model, const fs::path& wav,
                                              std::chrono::milliseconds limit) {
  platform::Command command;
  command.program = whisper_cli.native();
  command.args = {"-m", model.native(), "-f", wav.native(), "-nt", "-np"};
  if (whisper_cli.has_parent_path()) command.working_dir = whisper_cli.parent_path();
  auto output = successful_output(std::move(command), limit);
  if (!output) return std::nullopt;
  return clean_transcript(*output);
}

std::optional<std::string> run_picture_program(const fs::path& tesseract, const fs::path& picture,
                                               std::chrono::milliseconds limit) {
  platform::Command command;
  command.program = tesseract.native();
  // A receipt, a bill or a bank app's screen is one column of lines, each
  // amount at its line's right: read so, a line's words keep their amount
  // (read as blocks, the names and the amounts came out as two lists).
  command.args = {picture.native(), "stdout", "--psm", "4"};
  // tesseract's worker threads spin while they wait for one another: on a
  // busy computer a one-page picture then takes half a minute instead of
  // under one second. One thread reads a picture of a receipt or a note
  // fast enough, and media jobs already run one at a time.
  command.set_env = {{"OMP_THREAD_LIMIT", "1"}};
  auto output = successful_output(std::move(command), limit);
  if (!output) return std::nullopt;
  return std::string(core::unicode::trim(*output));
}

std::string clean_transcript(std::string_view output) {
  const std::string text = core::unicode::lossy_utf8(output);
  std::string joined;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = core::unicode::trim(line);
    if (!line.empty()) {
      if (!joined.empty()) joined += ' ';
      joined += line;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  constexpr std::string_view kBlank = "[BLANK_AUDIO]";
  for (std::size_t at = joined.find(kBlank); at != std::string::npos; at = joined.find(kBlank, at))
    joined.erase(at, kBlank.size());
  return std::string(core::unicode::trim(joined));
}

bool transcript_has_no_words(std::string_view transcript) {
  if (transcript.empty()) return true;
  const char first = transcript.front();
  const char last = transcript.back();
  return (first == '(' && last == ')') || (first == '[' && last == ']');
}

}  // namespace quorvel::media
