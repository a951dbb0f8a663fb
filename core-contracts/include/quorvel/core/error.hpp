#pragma once
// The one error value that crosses components. Its display text is what the
// user finally reads, so every variant's template is fixed.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvel::core {

class CoreError {
public:
  enum class Kind {
    Inference,
    Connector,
    Validation,
    ManifestApproval,
    Storage,
    MediaPipeline,
    Sync,
    NotFound,
    CannotPlan,
    // A child process that could not be started, fed, read or waited for.
    Process,
  };

  // What a caller acts on besides the kind, set where the error is made and
  // carried wherever it is passed on; never read from its words, which may
  // say the same of another failure.
  enum class Mark {
    None,
    // A change refused whole because it clashes with changes made since the
    // copy it was made on was read: nothing was written (sync_conflict).
    Conflict,
    // What was to be made is there already.
    Taken,
    // What was given would pass the most that may be kept; the text names
    // both sizes.
    OverLimit,
    // The model server refused a request too long for the model's context
    // (context_overflow_error).
    TooLong,
    // The model's answer stopped at its token limit (cut_off_error).
    CutOff,
    // The model server could not read what the model wrote
    // (unreadable_answer_error).
    Unreadable,
    // The model's answer was stopped before it came, because the work it
    // was for was stopped (answer_stopped_error).
    Stopped,
    // Nothing else to act on, but the text is a whole sentence for the
    // person (what failed, and that nothing was changed), shown as it
    // stands rather than after the kind's lead.
    Worded,
  };

  static CoreError inference(std::string text) { return {Kind::Inference, std::move(text)}; }
  static CoreError connector(std::string connector_id, std::string message) {
    CoreError e{Kind::Connector, std::move(message)};
    e.connector_id_ = std::move(connector_id);
    return e;
  }
  static CoreError validation(std::string text) { return {Kind::Validation, std::move(text)}; }
  static CoreError manifest_approval(std::string text) { return {Kind::ManifestApproval, std::move(text)}; }
  static CoreError storage(std::string text) { return {Kind::Storage, std::move(text)}; }
  static CoreError media_pipeline(std::string text) { return {Kind::MediaPipeline, std::move(text)}; }
  static CoreError sync(std::string text) { return {Kind::Sync, std::move(text)}; }
  // A change refused whole because it clashes with changes made since the
  // copy it was made on was read: nothing was written. A Sync error, shown as
  // one; the mark alone tells it apart, never its words.
  static CoreError sync_conflict(std::string text) { return sync(std::move(text)).marked(Mark::Conflict); }
  static CoreError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
  static CoreError cannot_plan(std::string text) { return {Kind::CannotPlan, std::move(text)}; }
  static CoreError process(std::string text) { return {Kind::Process, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The text the variant holds; for Connector, its message.
  const std::string& text() const { return text_; }
  const std::string& message() const { return text_; }
  // Only meaningful for Connector.
  const std::string& connector_id() const { return connector_id_; }
  Mark mark() const { return mark_; }
  // Whether this is a sync_conflict.
  bool is_conflict() const { return mark_ == Mark::Conflict; }
  // The system's error number when the system refused a file operation
  // (storage_error_from_io), else 0: what failed, apart from how the
  // system words it.
  int os_error() const { return os_error_; }
  // The same error with `mark`: CoreError::validation(text).marked(Mark::OverLimit).
  CoreError marked(Mark mark) && {
    mark_ = mark;
    return std::move(*this);
  }

  // Equal in kind, words, connector, mark and system error: the same words
  // with another mark are another failure.
  bool operator==(const CoreError&) const = default;

private:
  CoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::string connector_id_;
  Mark mark_ = Mark::None;
  int os_error_ = 0;
  friend CoreError storage_error_from_io(const std::error_code& error);
};

// An answer or the error that stopped it: std::expected with CoreError, made
// [[nodiscard]] as a type of its own, because an error nobody looks at is an
// error nobody hears of. A caller that means to drop one says so with
// `(void)` and a reason.
template <class T>
class [[nodiscard]] Result : public std::expected<T, CoreError> {
  using Base = std::expected<T, CoreError>;

public:
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}

  // Two answers are equal as the standard type compares them; an answer and
  // a plain value compare as the standard type has it too.
  // (Both sides are deduced, so that no value is turned into a Result to
  // match.)
  template <class L, class R>
    requires(std::is_same_v<L, Result> && std::is_same_v<R, Result>)
  friend bool operator==(const L& a, const R& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
};

// The display text: "Storage error: ...", "Connector error (id): message", ...
std::string format_core_error(const CoreError& error);
// What a person reads of an error handed on from another module: a Worded
// error's own sentence as it stands, any other its display text.
std::string shown_text(const CoreError& error);
// The diagnostic text: NotFound("t1"), Connector { connector_id: "a.b", message: "m" }.
std::string core_error_debug(const CoreError& error);
// Rust-style debug quoting of a text: quotes, with \" \\ \n \r \t and \u{..} escapes.
std::string debug_quote(std::string_view text);

// A file-system error: "<system message> (os error N)" for errors the system
// reported, the error's own description otherwise; its os_error() is N.
CoreError storage_error_from_io(const std::error_code& error);
// Wraps a JSON reading or writing error text (which already carries its position).
CoreError storage_error_from_json(std::string_view json_error_text);

// The text of a file-system error as storage_error_from_io words it.
std::string io_error_text(const std::error_code& error);

}  // namespace quorvel::core
