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
  static CoreError sync_conflict(std::string text) {
    CoreError e{Kind::Sync, std::move(text)};
    e.conflict_ = true;
    return e;
  }
  static CoreError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
  static CoreError cannot_plan(std::string text) { return {Kind::CannotPlan, std::move(text)}; }
  static CoreError process(std::string text) { return {Kind::Process, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The text the variant holds; for Connector, its message.
  const std::string& text() const { return text_; }
  const std::string& message() const { return text_; }
  // Only meaningful for Connector.
  const std::string& connector_id() const { return connector_id_; }
  // Whether this is a sync_conflict.
  bool is_conflict() const { return conflict_; }

  bool operator==(const CoreError&) const = default;

private:
  CoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::string connector_id_;
  bool conflict_ = false;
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
// The diagnostic text: NotFound("t1"), Connector { connector_id: "a.b", message: "m" }.
std::string core_error_debug(const CoreError& error);
// Rust-style debug quoting of a text: quotes, with \" \\ \n \r \t and \u{..} escapes.
std::string debug_quote(std::string_view text);

// A file-system error: "<system message> (os error N)" for errors the system
// reported, the error's own description otherwise.
CoreError storage_error_from_io(const std::error_code& error);
// Wraps a JSON reading or writing error text (which already carries its position).
CoreError storage_error_from_json(std::string_view json_error_text);

// The text of a file-system error as storage_error_from_io words it.
std::string io_error_text(const std::error_code& error);

}  // namespace quorvel::core
