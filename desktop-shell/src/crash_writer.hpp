#pragma once
// The one writer of crash report files, written so that the signal handler
// can use it too: no memory allocation, only system calls and caller-given
// buffers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvel::shell::detail {

// Appends to a fixed buffer, silently dropping what does not fit; always
// NUL-terminated.
class FixedText {
 public:
  FixedText(char* data, std::size_t capacity) : data_(data), capacity_(capacity) {
    if (capacity_ > 0) data_[0] = '\0';
  }
  FixedText& add(std::string_view text);
  FixedText& add_decimal(std::uint64_t value);
  // Upper-case digits, at least `min_digits` of them.
  FixedText& add_hex(std::uint64_t value, int min_digits = 1);
  std::string_view view() const { return {data_, length_}; }
  const char* c_str() const { return data_; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

// Room for listing the folder while pruning.
struct PruneScratch {
  std::span<char> listing;      // raw directory entries
  std::span<char> names;        // the ".txt" names, NUL-terminated
  std::span<const char*> list;  // pointers into `names`
};

struct ReportPieces {
  std::string_view kind;
  std::string_view event;
  std::string_view summary;
  std::string_view body;
};

// "YYYY-MM-DDTHH:MM:SSZ" for whole seconds since 1970 (negative counts as 0).
void format_timestamp(std::int64_t unix_seconds, FixedText& out);
// The stamp of a timestamp: its first 8 digits, "-", the next 6.
void format_stamp(std::string_view timestamp, FixedText& out);

// Creates `folder` (with its parents), writes the report under the first
// free name and prunes the folder. The written file's path goes to
// `path_out`; false when nothing was written.
bool write_report_file(const char* folder, std::int64_t unix_seconds, const ReportPieces& pieces,
                       PruneScratch& scratch, FixedText& path_out);

void prune_folder(const char* folder, PruneScratch& scratch);

// "linux x86_64" or the nearest this build knows.
std::string_view platform_words();

}  // namespace quorvel::shell::detail
