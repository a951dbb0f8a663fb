/*
 * Holds the sign-in text of each connection in two places: a map in memory for this run and, on
 * request, a sealed hex copy in a file. Storing sets the run's text first and then rewrites the
 * file under the connection files' lock; reading asks the map first and then unseals the file's
 * copy. Sealing and unsealing must use the same context, built from the connection id and its
 * host. The map has its own mutex, which is let go before the file lock is taken, so the two are
 * not held together.
 */
#include "quorvel/connectors/sign_ins.hpp"

#include <mutex>
#include <unordered_map>

#include "connection_text.hpp"
#include "lib/connection_files.hpp"
#include "quorvel/connectors/connection_checks.hpp"
#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/private_files.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/whole_file.hpp"
#include "quorvel/platform/kept_secrets.hpp"

namespace quorvel::connectors {

namespace json = core::json;
namespace fs = std::filesystem;
using detail::has_control;

namespace {

// Counted in bytes after trimming, and 4000 itself still passes. Records of a page sign-in have
// their own limit.
constexpr std::size_t kMaxSignInBytes = 4000;

struct RunSignIns {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> texts;
};

// One map for the whole process, built on first use. Hold its mutex for any access to texts.
RunSignIns& run_sign_ins() {
  static RunSignIns map;
  return map;
}

// What a kept text is bound to: the connection and the host it reaches.
std::string seal_context(std::string_view connection_id) {
  // For id "mail" and host "h" the context is the heading line, then "mail", then "h", each on its
  // own line. A connection without a known host ends after the id's line break. Any change to this
  // layout, or to the connection's host, gives another context than the one a kept text was sealed
  // with.
  const auto host = connection_host(connection_id);
  std::string context = "quorvel connection sign-in\n";
  context += connection_id;
  context += '\n';
  if (host) context += host->host;
  return context;
}

}  // namespace

// One entry for both directions. The context given to unprotect has to equal the one given to
// protect; an empty optional means that the step failed.
std::optional<std::string> dpapi_transform(std::string_view bytes, ProtectDirection direction,
                                           std::string_view context) {
  if (direction == ProtectDirection::protect) return platform::seal_secret(bytes, context);
  return platform::open_secret(bytes, context);
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Without the cast a byte of 0x80 or more could be negative where char is signed, and the
    // shifted value would index before kDigits. The byte 0xaf gives "af".
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

std::optional<std::string> hex_decode(std::string_view text) {
  // An odd length cannot be whole bytes, and refusing it here keeps text[i + 1] in range below.
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]);
    const int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Both digits are known to be 0 to 15 here: "af" gives 10 * 16 + 15 = 175. Capital digits are
    // read too, although hex_lower() writes small ones.
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

namespace {

// The kept texts, and whether anything in the file was passed over (not
// JSON, another layout, a kept text that is no text): a write drops that,
// so it keeps the file aside first. No file: nothing passed over.
KeptSignIns read_sign_ins_file(bool& passed_over) {
  KeptSignIns out;
  const fs::path file = detail::connection_sign_ins_file();
  std::error_code ec;
  // Starts out true for any file that is there, even a link that leads nowhere, so each early
  // return below reports the whole file as passed over.
  passed_over = fs::exists(fs::symlink_status(file, ec));
  const auto text = core::read_whole_file(file);
  if (!text) return out;
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return out;
  const auto kept = parsed->find("kept");
  if (kept == parsed->end() || !kept->is_object()) return out;
  // The layout is right from here on, so only single entries can still be passed over. With "a" as
  // a text and "b" as the number 5 under "kept", the result holds "a" and passed_over turns true
  // again.
  passed_over = false;
  for (const auto& [id, value] : kept->items()) {
    if (value.is_string()) out[id] = value.get<std::string>();
    else
      passed_over = true;
  }
  return out;
}

// Under the connection files' lock: the file as it is, kept aside first when
// a write would drop something of it.
core::Result<KeptSignIns> sign_ins_to_change() {
  bool passed_over = false;
  KeptSignIns kept = read_sign_ins_file(passed_over);
  // Setting the file aside has to succeed before the caller writes; if it fails, the error goes up
  // and the file is not rewritten.
  if (passed_over) {
    if (auto aside = detail::keep_unread_connection_file(detail::connection_sign_ins_file()); !aside)
      return std::unexpected(std::move(aside.error()));
  }
  return kept;
}

}  // namespace

KeptSignIns load_connection_sign_ins() {
  bool passed_over = false;
  return read_sign_ins_file(passed_over);
}

// Replaces the whole file with the given texts, so a caller has to pass the entries it wants to
// stay as well. It takes no lock itself: the functions here that call it hold the connection
// files' lock from their read to this write, or a change made in between would be lost.
core::Result<void> save_connection_sign_ins(const KeptSignIns& kept) {
  const fs::path target = detail::connection_sign_ins_file();
  std::error_code ec;
  // With nothing left to keep there is no file at all, which read_sign_ins_file() takes as an
  // empty set with nothing passed over.
  if (kept.empty()) {
    fs::remove(target, ec);
    return {};
  }
  ec = core::make_private_folders(target.parent_path());
  std::string text;
  json::Writer w(text, json::Style::Pretty);
  w.begin_object();
  w.key("kept");
  w.begin_object();
  for (const auto& [id, hex] : kept) {
    w.key(id);
    w.string(hex);
  }
  w.end_object();
  w.key("protected_by");
  w.string(platform::kept_secrets_protector_name());
  w.end_object();
  if (w.failed()) text = "{}";
  core::AtomicWriteOptions options;
  // Read and write for the owner only.
  options.mode = 0600;
  return core::write_file_atomic(target, text, options);
}

namespace {

// Sets the text for this run and, with `keep`, seals it into the file; any
// copy kept before is dropped.
core::Result<void> keep_sign_in_text(std::string_view connection_id, std::string_view trimmed, bool keep) {
  const std::string id(connection_id);
  {
    RunSignIns& run = run_sign_ins();
    std::lock_guard lock(run.mutex);
    // Set before the file is touched, so the new text serves this run even when a later step
    // returns an error.
    run.texts.insert_or_assign(id, std::string(trimmed));
  }
  auto held = detail::hold_connection_files("the kept sign-ins");
  if (!held) return std::unexpected(std::move(held.error()));
  auto read = sign_ins_to_change();
  if (!read) return std::unexpected(std::move(read.error()));
  KeptSignIns kept = std::move(*read);
  // Dropped also when keep is false; otherwise the former copy would come back as the sign-in of
  // the next run.
  kept.erase(id);
  if (keep) {
    // Sealing comes before the save, so when it fails the file is not rewritten without the former
    // entry.
    auto sealed = dpapi_transform(trimmed, ProtectDirection::protect, seal_context(id));
    if (!sealed) return std::unexpected(core::CoreError::storage(std::string(kNotKeptText)));
    kept[id] = hex_lower(*sealed);
  }
  return save_connection_sign_ins(kept);
}

}  // namespace

core::Result<void> store_connection_sign_in(std::string_view connection_id, std::string_view text, bool keep) {
  // Blanks and line breaks picked up at the ends in pasting are cut before the checks, so
  // has_control() refuses only what stands inside the text.
  const std::string_view trimmed = core::unicode::trim(text);
  if (trimmed.empty() || trimmed.size() > kMaxSignInBytes || has_control(trimmed))
    return std::unexpected(core::CoreError::validation(std::string(kNotAKeyText)));
  return keep_sign_in_text(connection_id, trimmed, keep);
}

core::Result<void> store_page_sign_in(std::string_view connection_id, std::string_view record, bool keep) {
  // The record is the program's own compact JSON: no line break, no blank
  // at its ends. Its passes are the service's, as long as it makes them.
  if (!record.starts_with("page:") || record.size() > kMaxPageSignInBytes || has_control(record))
    return std::unexpected(core::CoreError::validation(std::string(kPassTooLongText)));
  return keep_sign_in_text(connection_id, record, keep);
}

// The run's text wins over the kept one. Every failure on the way through the file, such as bad
// hex, a text that does not unseal or a result that is not UTF-8, reads as no sign-in, not as an
// error.
std::optional<std::string> connection_sign_in(std::string_view connection_id) {
  {
    RunSignIns& run = run_sign_ins();
    std::lock_guard lock(run.mutex);
    if (const auto it = run.texts.find(std::string(connection_id)); it != run.texts.end()) return it->second;
  }
  const KeptSignIns kept = load_connection_sign_ins();
  const auto it = kept.find(std::string(connection_id));
  if (it == kept.end()) return std::nullopt;
  const auto bytes = hex_decode(it->second);
  if (!bytes) return std::nullopt;
  auto opened = dpapi_transform(*bytes, ProtectDirection::unprotect, seal_context(connection_id));
  if (!opened || !json::is_valid_utf8(*opened)) return std::nullopt;
  return opened;
}

SignInState sign_in_state(std::string_view connection_id) {
  SignInState state;
  // The two answers can differ: a text stored without keep is available but not kept, and a kept
  // text that no longer unseals is kept but not available.
  state.available = connection_sign_in(connection_id).has_value();
  state.kept = load_connection_sign_ins().contains(std::string(connection_id));
  return state;
}

void forget_run_sign_ins_for_tests() {
  RunSignIns& run = run_sign_ins();
  std::lock_guard lock(run.mutex);
  run.texts.clear();
}

core::Result<void> forget_sign_in(std::string_view connection_id) {
  const std::string id(connection_id);
  {
    RunSignIns& run = run_sign_ins();
    std::lock_guard lock(run.mutex);
    // The run's text goes first, so it is forgotten even if the file lock cannot be had and an
    // error is returned.
    run.texts.erase(id);
  }
  auto held = detail::hold_connection_files("the kept sign-ins");
  if (!held) return std::unexpected(std::move(held.error()));
  // What cannot be read is left as it is when nothing is written.
  bool passed_over = false;
  KeptSignIns kept = read_sign_ins_file(passed_over);
  // Nothing kept for this id means no write, and so no need to set the file aside. That is why the
  // file is read directly here and not through sign_ins_to_change(), which sets it aside at once.
  if (kept.erase(id) == 0) return {};
  if (passed_over) {
    if (auto aside = detail::keep_unread_connection_file(detail::connection_sign_ins_file()); !aside) return aside;
  }
  return save_connection_sign_ins(kept);
}

}  // namespace quorvel::connectors
