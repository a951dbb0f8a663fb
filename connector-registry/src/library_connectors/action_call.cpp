// One call of a connection's action to its outside service.

#include <atomic>
#include <charconv>

#include "connection_text.hpp"
#include "lib/service_exchange.hpp"
#include "quorvel/connectors/allowed_connections.hpp"
#include "quorvel/connectors/connection_checks.hpp"
#include "quorvel/connectors/library_action.hpp"
#include "quorvel/connectors/page_sign_in.hpp"
#include "quorvel/connectors/sign_ins.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::connectors {

namespace json = core::json;
namespace http = core::http;
namespace unicode = core::unicode;
using detail::exchange;
using detail::Exchange;
using detail::text_member;
using detail::trimmed;

namespace {

// 200 × 1024 bytes. A longer answer is cut here and still used, not refused.
constexpr std::size_t kMaxAnswerBytes = 204800;
// Applies only to an answer that is not JSON; parsed JSON is passed on whole.
constexpr std::size_t kMaxTextAnswerChars = 4000;
// Counted in bytes, so a text in a script with several bytes a letter reaches it with fewer
// letters.
constexpr std::size_t kMaxGivenBytes = 20000;
// Measured before percent-encoding, which can make three characters of one byte: 300 bytes may
// take up to 900 in the address.
constexpr std::size_t kMaxAddressValueBytes = 300;
constexpr std::uint64_t kMaxTokenAnswerBytes = 1024 * 1024;
constexpr std::string_view kHidden = "[sign-in]";

// Atomic, so a test can change the limit while other threads build requests. The default is 20
// seconds.
std::atomic<std::int64_t>& call_timeout_ms() {
  static std::atomic<std::int64_t> ms{20000};
  return ms;
}

// For messages only: "due_date" is shown as "due date".
std::string shown_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty text is found at every position, so the loop below would not end.
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Going on after the inserted text keeps a replacement that itself holds `from` from being
    // replaced again and again.
    pos += to.size();
  }
}

// The text with each placeholder of a given setting replaced by its value,
// in one pass: a value is never read again for placeholders, so a text that
// holds "{when}" is sent as it is, not with another setting's value in it.
std::string fill_placeholders(std::string_view text, const std::map<std::string, std::string>& given) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::size_t close = text.find('}', open + 1);
    const auto value = close == std::string_view::npos
                           ? given.end()
                           : given.find(std::string(text.substr(open + 1, close - open - 1)));
    // An unknown name or a missing "}" leaves the brace as text, and the search goes on right
    // after it. In "{a{when}" the name "a{when" is unknown, so "{a" stays and "{when}" is still
    // filled.
    if (value == given.end()) {
      out += '{';
      at = open + 1;
      continue;
    }
    out += value->second;
    at = close + 1;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

// How many segments of an address path (up to its query) are "." or "..",
// which the address is read as climbing by.
std::size_t dot_segments(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  std::size_t count = 0;
  std::size_t start = 0;
  // For "/a/../b" the segments are "", "a", ".." and "b", which counts 1. A name such as "..a" is
  // not counted.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "." || segment == "..") ++count;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return count;
}

// A setting's value as the text that is sent.
std::string given_text(const json::Value& settings, const std::string& name) {
  // A missing setting, a null, a list or an object gives the empty text, which the caller reports
  // as nothing given.
  if (!settings.is_object()) return {};
  const auto it = settings.find(name);
  if (it == settings.end()) return {};
  if (it->is_string()) return trimmed(it->get_ref<const std::string&>());
  if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
  if (it->is_number()) {
    auto text = json::to_text(*it);
    return text ? *text : std::string();
  }
  return {};
}

// The names are matched in capitals only.
std::optional<http::Method> method_of(std::string_view method) {
  if (method == "GET") return http::Method::Get;
  if (method == "POST") return http::Method::Post;
  if (method == "PUT") return http::Method::Put;
  if (method == "PATCH") return http::Method::Patch;
  if (method == "DELETE") return http::Method::Delete;
  return std::nullopt;
}

http::Request base_request(http::Method method, std::string url) {
  http::Request request;
  request.method = method;
  request.url = std::move(url);
  request.timeout = std::chrono::milliseconds(call_timeout_ms().load());
  // A redirect comes back as its own status, so the request and any secret in it are not sent on
  // to another address.
  request.follow_redirects = false;
  request.headers.add("User-Agent", std::string(kConnectionUserAgent));
  return request;
}

// Anything that is not a whole number within the signed 64-bit range gives 0. For the end time of
// a pass that means it has already ended, so it is renewed.
std::int64_t whole_member(const json::Value& value, const char* key) {
  if (!value.is_object()) return 0;
  const auto it = value.find(key);
  if (it == value.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(v) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

// An index of a gives path: an optional "+", then digits, within 64 bits.
std::optional<std::uint64_t> path_index(std::string_view text) {
  // from_chars accepts no leading "+", so it is taken off first: "+2" gives 2, while "-1" and "2x"
  // give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Counts for requests built after this call, those that renew a pass included; a request already
// built keeps its limit.
void set_action_call_timeout_for_tests(std::chrono::milliseconds limit) {
  call_timeout_ms() = limit.count();
}

// Works on the JSON tree and not on its text, so a value with quotes or braces cannot change the
// body's structure. Member names are copied unfilled, and a filled text stays a text: "{n}" with 5
// becomes "5", not a number.
json::Value fill_body_template(const json::Value& body, const std::map<std::string, std::string>& given) {
  if (body.is_string()) return fill_placeholders(body.get_ref<const std::string&>(), given);
  if (body.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& item : body) out.push_back(fill_body_template(item, given));
    return out;
  }
  if (body.is_object()) {
    json::Value out = json::Value::object();
    for (const auto& [name, value] : body.items()) out[name] = fill_body_template(value, given);
    return out;
  }
  return body;
}

// Walks one dot-separated piece at a time: "rows[1].name" goes to member "rows", its second item,
// then member "name". A step that does not fit the answer gives nothing.
std::optional<json::Value> resolve_gives_path(const json::Value& answer, std::string_view path) {
  const json::Value* current = &answer;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t dot = path.find('.', start);
    const std::string_view piece =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // One past the end stops the loop after the last piece.
    start = dot == std::string_view::npos ? path.size() + 1 : dot + 1;
    // Empty pieces are skipped, so "a..b" reads as "a.b".
    if (piece.empty()) continue;
    const std::size_t bracket = piece.find('[');
    const std::string_view key = piece.substr(0, bracket);
    // A piece such as "[0]" has no key and indexes the current value directly.
    if (!key.empty()) {
      if (!current->is_object()) return std::nullopt;
      const auto it = current->find(std::string(key));
      if (it == current->end()) return std::nullopt;
      current = &*it;
    }
    std::size_t at = bracket;
    // Takes the brackets of a piece one after another, so "grid[1][2]" steps into two nested
    // arrays.
    while (at != std::string_view::npos) {
      const std::size_t next = piece.find('[', at + 1);
      std::string_view index_text =
          piece.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
      while (!index_text.empty() && index_text.back() == ']') index_text.remove_suffix(1);
      const auto index = path_index(index_text);
      // The bound is checked before the index is used, since the answer comes from the service and
      // may be shorter than expected.
      if (!index || !current->is_array() || *index >= current->size()) return std::nullopt;
      current = &(*current)[static_cast<std::size_t>(*index)];
      at = next;
    }
  }
  // Only a text, a number or a boolean counts as a result; null, an object or an array gives
  // nothing.
  if (current->is_boolean() || current->is_number() || current->is_string()) return *current;
  return std::nullopt;
}

// Gives the pass to send for a page sign-in, renewing it first when it is about to end. The handle
// is taken by value so that it lasts across the waits. Errors are sentences for the person, which
// the caller shows as they are.
boost::asio::awaitable<std::expected<std::string, std::string>> current_page_pass(LibraryActionHandle c) {
  using Pass = std::expected<std::string, std::string>;
  const std::string sign_in_again = c->connection.name + " needs you to sign in to " +
                                    trimmed(c->connection.sign_in ? c->connection.sign_in->label : "") +
                                    ". Do it in Settings, under Connections.";
  const std::optional<std::string> kept = connection_sign_in(c->connection.id);
  if (!kept) co_return Pass(std::unexpected(sign_in_again));
  // A kept secret without this mark is the pass itself, with no end time and nothing to renew.
  if (!kept->starts_with("page:")) co_return *kept;
  // Skips the five characters of "page:"; the rest is a JSON record.
  auto record = json::parse(std::string_view(*kept).substr(5));
  if (!record) co_return Pass(std::unexpected(sign_in_again));
  const std::int64_t until = whole_member(*record, "until");
  const std::int64_t now = core::unix_seconds(std::chrono::system_clock::now());
  // A pass with 60 seconds or less left is renewed, so it does not run out during the call. With
  // an end at 1000, it is used at 939 and renewed at 940.
  if (now + 60 < until) co_return text_member(*record, "pass");

  const std::string renew = text_member(*record, "renew");
  const std::optional<SignIn> sign_in = find_sign_in(c->connection.id);
  // All three are needed for a renewal; without them only a new sign-in by the person helps.
  if (!sign_in || renew.empty() || !service_host(sign_in->token)) co_return Pass(std::unexpected(sign_in_again));

  http::Request request = base_request(http::Method::Post, sign_in->token);
  request.headers.add("Content-Type", "application/x-www-form-urlencoded");
  request.headers.add("Accept", "application/json");
  std::string form;
  for (const std::string& pair : encode_query_pairs(
           {{"grant_type", "refresh_token"}, {"refresh_token", renew}, {"client_id", sign_in->client_id}})) {
    if (!form.empty()) form += '&';
    form += pair;
  }
  // The form already holds three pairs here, so the leading "&" is right. Without a client word
  // the member is left out, not sent empty.
  if (!sign_in->client_word.empty()) form += "&client_secret=" + percent_encode(sign_in->client_word);
  request.body = std::move(form);
  // The exchange blocks, so it runs on the blocking pool while this coroutine waits.
  auto renewing = core::spawn_blocking(
      [request = std::move(request)]() mutable { return exchange(std::move(request), kMaxTokenAnswerBytes); });
  const Exchange answer = co_await std::move(renewing);

  const std::string token_host = url_host(sign_in->token);
  // Stays null when the answer is not JSON, which then fails the is_object test below.
  json::Value body = nullptr;
  if (auto parsed = json::parse(answer.body)) body = std::move(*parsed);
  // The status alone is not enough: a 200 without an "access_token" text is no renewal. It is
  // reported with its status, and the sign-in is kept.
  const bool renewed = answer.answered && !answer.body_failed && answer.status >= 200 && answer.status <= 299 &&
                       body.is_object() && !text_member(body, "access_token").empty();
  if (!renewed) {
    // Only the service refusing the renewal ends the sign-in; a service
    // that is away or failing for a while keeps it for the next try.
    const bool refused = answer.answered && (answer.status == 400 || answer.status == 401 || answer.status == 403);
    if (refused) {
      (void)forget_sign_in(c->connection.id);
      co_return Pass(std::unexpected(sign_in_again));
    }
    if (!answer.answered) co_return Pass(std::unexpected(token_host + " did not answer."));
    co_return Pass(std::unexpected(token_host + " did not give a pass (" + std::to_string(answer.status) + ")."));
  }
  // The renewed sign-in is handled with the same kept state as the one it replaces, so a renewal
  // does not change what the person chose.
  const bool keep = sign_in_state(c->connection.id).kept;
  if (!parse_token_response(c->connection.id, body, renew, keep)) co_return Pass(std::unexpected(sign_in_again));
  co_return text_member(body, "access_token");
}

// Checks the grant, gets the secret, gathers the values, builds and tests the address, sends the
// request, and shapes the answer. Each check ends the call with a sentence for the person, so
// nothing goes to the action's service until all of them have passed. Renewing a pass may contact
// the token service before that.
ConnectorTask call_library_action(LibraryActionHandle c, json::Value settings) {
  const auto fail = [&](std::string_view message) -> core::Result<json::Value> {
    return std::unexpected(connector_error(*c, message));
  };
  // These references stay valid across the waits because `c` is a by-value parameter kept in the
  // coroutine's frame.
  const ConnectorFileEntry& connection = c->connection;
  const ActionEntry& action = c->action;
  const std::string& host = c->host;

  // 1. The level granted now.
  const AllowedConnections allowed = load_allowed_connections();
  // The grants are loaded anew for each call, so one withdrawn in Settings counts from the next
  // call on.
  const auto found = allowed.find(connection.id);
  const ConnectionLevel level = found == allowed.end() ? ConnectionLevel::none : found->second;
  if (level == ConnectionLevel::none)
    co_return fail(connection.name + " contacts " + host +
                   " and has not been allowed yet. Allow it where the task's steps are shown, or in Settings.");
  // An action that only reads passes with either level.
  if (action.access == "change" && level != ConnectionLevel::change)
    co_return fail(connection.name + " is allowed to read at " + host +
                   ", not to change anything there. This step would do this: " + trimmed(action.does) +
                   " Allow changes where the task's steps are shown, or in Settings.");

  // 2. The secret.
  std::optional<std::string> secret;
  if (connection.sign_in) {
    if (connection.sign_in->kind == "page") {
      auto renewing = current_page_pass(c);
      auto pass = co_await std::move(renewing);
      if (!pass) co_return fail(pass.error());
      secret = std::move(*pass);
    } else {
      secret = connection_sign_in(connection.id);
      if (!secret)
        co_return fail(connection.name + " needs your " + trimmed(connection.sign_in->label) + " for " + host +
                       ". Enter it in Settings, under Connections.");
    }
  }

  // 3. The given values.
  std::map<std::string, std::string> given;
  // Only the settings the action declares are gathered; others in `settings` are ignored.
  for (const auto& [name, help] : action.settings) {
    std::string text = given_text(settings, name);
    // The text is trimmed already, so one of spaces only counts as nothing given. A false or a 0
    // is given, as "false" or "0".
    if (text.empty()) co_return fail("Nothing was given for \"" + shown_name(name) + "\".");
    if (const auto options = action.options.find(name); options != action.options.end()) {
      // Compared exactly with the choices, capitals included, after trimming.
      if (std::find(options->second.begin(), options->second.end(), text) == options->second.end())
        co_return fail("\"" + text + "\" is not one of the choices for " + shown_name(name) + ".");
    }
    if (text.size() > kMaxGivenBytes)
      co_return fail("What was given for \"" + shown_name(name) + "\" is too long to send.");
    given[name] = std::move(text);
  }

  // 4. and 5. The address.
  std::string path = action.path;
  for (const std::string& name : placeholder_names(action.path)) {
    const auto it = given.find(name);
    // A placeholder that is not a declared setting is filled with the empty text.
    const std::string value = it == given.end() ? std::string() : it->second;
    if (value.size() > kMaxAddressValueBytes)
      co_return fail("What was given for \"" + shown_name(name) + "\" is too long for an address.");
    replace_all(path, "{" + name + "}", percent_encode(value));
  }
  // The address is put together and tested before a secret is added to it, so an address that
  // fails the test never carries one.
  std::string address = c->base_address + path;
  const auto address_host = service_host(address);
  // A value of "." or ".." standing as a segment of its own would have the
  // request climb to another address of the service than the action's.
  if (!address_host || *address_host != host || dot_segments(path) > dot_segments(action.path))
    co_return fail("The address did not come out as expected.");
  // Null when the connection has no sign-in. `secret` is set only when it has one, so testing
  // `secret` first makes the uses of this pointer below valid.
  const SignIn* sign_in = connection.sign_in ? &*connection.sign_in : nullptr;
  // The path may bring a query of its own, which decides between "&" and "?".
  if (secret && sign_in->sent_as == "query")
    address += (address.find('?') != std::string::npos ? "&" : "?") + sign_in->name + "=" + percent_encode(*secret);

  // 7. and 8. The request.
  http::Request request = base_request(method_of(action.method).value_or(http::Method::Get), std::move(address));
  request.headers.add("Accept", "application/json, text/plain;q=0.8");
  // The prefix is joined as it stands, so any space between it and the secret has to be part of
  // it.
  if (secret && sign_in->sent_as == "header") request.headers.add(sign_in->name, sign_in->prefix + *secret);
  // Without a body template neither a body nor a Content-Type is sent.
  if (action.body) {
    auto body = json::to_text(fill_body_template(*action.body, given));
    request.body = body ? *body : std::string("{}");
    request.headers.add("Content-Type", "application/json");
  }
  auto sending = core::spawn_blocking(
      [request = std::move(request)]() mutable { return exchange(std::move(request), kMaxAnswerBytes); });
  const Exchange answer = co_await std::move(sending);

  // 9. The status.
  if (!answer.answered) co_return fail(host + " did not answer.");
  const std::string status = std::to_string(answer.status);
  // The message depends on the sign-in: none, one made on a page, or one typed in. Unlike a
  // refused renewal, this does not forget the kept sign-in.
  if (answer.status == 401 || answer.status == 403) {
    if (!sign_in) co_return fail(host + " refused the request (" + status + ").");
    if (sign_in->kind == "page")
      co_return fail(host + " did not accept the sign-in. Sign in again in Settings, under Connections.");
    co_return fail(host + " did not accept the " + trimmed(sign_in->label) +
                   ". Check it in Settings, under Connections.");
  }
  // A redirect such as 302 ends here too, since it is not followed.
  if (answer.status < 200 || answer.status > 299) co_return fail(host + " answered with an error (" + status + ").");

  // 10. The answer, with the secret never passed on.
  if (answer.body_failed) co_return fail("The answer from " + host + " could not be read.");
  // Made valid UTF-8 first, as both the JSON parser and the clipped text below depend on it.
  std::string text = unicode::lossy_utf8(answer.body);
  // Done on the raw text before parsing, so both `data` and `gives` are taken from the replaced
  // text. The encoded form is looked for as well, because a service may repeat the address it was
  // asked for.
  if (secret && !secret->empty()) {
    replace_all(text, *secret, kHidden);
    replace_all(text, percent_encode(*secret), kHidden);
  }
  json::Value data;
  if (auto parsed = json::parse(text)) {
    data = std::move(*parsed);
  } else {
    // Plain text lands here, and so does JSON cut off at the size cap, as it no longer parses.
    data = std::string(unicode::clip_chars(text, kMaxTextAnswerChars));
  }

  // 11. The results.
  json::Value gives = json::Value::object();
  // The path may hold placeholders too: "rows[{row}].name" with row 2 reads "rows[2].name". A path
  // that leads nowhere leaves its key out and does not fail the call, as the request has already
  // been carried out.
  for (const auto& [key, gives_path] : action.gives) {
    if (auto value = resolve_gives_path(data, fill_placeholders(gives_path, given))) gives[key] = std::move(*value);
  }

  json::Value result = json::Value::object();
  result["from"] = host;
  result["did"] = trimmed(action.does);
  // Taken from the access the action declares, not from what the service answered.
  result["changed_something"] = action.access == "change";
  result["gives"] = std::move(gives);
  result["data"] = std::move(data);
  co_return result;
}

}  // namespace quorvel::connectors
