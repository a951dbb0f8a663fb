/*
 * Turns the entries of a connection file into one LibraryActionConnector per action, or into a
 * message for the first rule an entry breaks. check_connector_file parses the bytes and hands each
 * entry to check_connector_entry, which works on a copy: it fills in defaults, settles the base
 * address and the list of actions, then checks the sign-in and each action in turn. An entry is
 * accepted whole or refused whole, and a refusal does not stop the entries after it. Accepting a
 * page sign-in also stores it in a table shared under one mutex, where find_sign_in looks it up by
 * connection id.
 */
#include "quorvel/connectors/connection_checks.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "connection_text.hpp"
#include "quorvel/connectors/page_sign_in.hpp"
#include "quorvel/connectors/registry.hpp"
#include "quorvel/core/ascii.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::connectors {

namespace json = core::json;
namespace unicode = core::unicode;
using detail::has_control;
using detail::trimmed;

namespace {

// ---- the messages, in the order their rules are applied

constexpr std::string_view kIdCharacters = "the id may hold only lower-case letters, digits, . and _";
constexpr std::string_view kNameAndAbout = "a connection needs a name and a line saying what it is for";
constexpr std::string_view kBothShapes = "give either actions with a host, or one address, not both";
constexpr std::string_view kNoShape = "a connection needs actions, or an address to read";
constexpr std::string_view kAddressHttps = "the address must be https to a named host";
constexpr std::string_view kHostHttps = "the host must be https to a named host";
constexpr std::string_view kHostOnly =
    "the host is the service only, such as https://api.example.com, with nothing after it";
constexpr std::string_view kTooManyActions = "a connection has at most 24 actions";
constexpr std::string_view kSignInName = "the sign-in needs a label and a plain header or query name";
constexpr std::string_view kSentAs = "a sign-in is sent as a header or as a query value";
constexpr std::string_view kPrefix = "the sign-in's prefix is a word or two, such as \"Bearer \"";
constexpr std::string_view kKind = "a sign-in is a \"key\" the person types, or on the service's \"page\"";
constexpr std::string_view kPageAddresses =
    "a sign-in on a page needs the https addresses of the sign-in page and of where the code is traded";
constexpr std::string_view kLocalSignIn = "only a connection to this computer may sign in on this computer";
constexpr std::string_view kPlainAddresses = "the sign-in addresses are plain addresses, with nothing to fill in";
constexpr std::string_view kClientId = "a sign-in on a page needs the id the service gave this connection";
constexpr std::string_view kClientWord = "the second word a service gives a program is one plain word";
constexpr std::string_view kScopes = "what a sign-in asks the service for is a short list of the service's own words";
constexpr std::string_view kGrants = "a sign-in on a page says, in one plain line, what it lets the connection do";
constexpr std::string_view kPageHeader = "a pass from signing in on a page is sent as a header";
constexpr std::string_view kActionId = "every action needs an id of its own, in lower-case letters, digits and _";
constexpr std::string_view kActionWords = "it needs a name and one plain line saying what it does on the service";
constexpr std::string_view kChangeMethod = "an action that changes something uses POST, PUT, PATCH or DELETE";
constexpr std::string_view kReadMethod =
    "an action that reads uses GET; one that sends or alters anything is marked \"change\"";
constexpr std::string_view kAccess = "access is \"read\" or \"change\"";
constexpr std::string_view kPath = "the path starts with / and stays on the connection's host";
constexpr std::string_view kSettings = "at most eight settings, named in letters, digits and _";
constexpr std::string_view kReadBody = "a request that reads sends no body";
constexpr std::string_view kBodyObject = "the body is a JSON object";
constexpr std::string_view kOptions = "options belong to a setting, and list between 1 and 40 values";

// Walks by code point rather than by byte; decode_at moves pos forward itself, which is why the
// loop has no step.
bool has_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (unicode::is_white_space(unicode::decode_at(text, pos))) return true;
  return false;
}

// 1 to 300 bytes, no white space, no control character.
bool is_plain_word(std::string_view text) {
  return !text.empty() && text.size() <= 300 && !has_white_space(text) && !has_control(text);
}

// True for empty text, since all_of over nothing holds, so callers that need a value test for
// empty first.
bool only(std::string_view text, bool (*allowed)(char)) {
  return std::all_of(text.begin(), text.end(), allowed);
}

bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}
bool action_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool setting_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// Used for query names as well as headers: "X-Api-Key" passes, a name with a space or a colon does
// not.
bool header_char(char c) {
  return setting_char(c) || c == '-';
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool starts_with_built_in_prefix(std::string_view id) {
  for (std::string_view prefix : kBuiltInIdPrefixes) {
    if (id.starts_with(prefix)) return true;
  }
  return false;
}

std::string connection_message(std::string_view id, std::string_view text) {
  return "\"" + std::string(id) + "\": " + std::string(text);
}

std::string action_message(std::string_view id, std::string_view action_id, std::string_view text) {
  return "\"" + std::string(id) + "\": action \"" + std::string(action_id) + "\": " + std::string(text);
}

// The host of an address as the sign-in checks read it.
std::string host_name_of(std::string_view host_part) {
  // Without a colon, find gives npos and substr keeps the whole text; "localhost:8080" gives
  // "localhost".
  return std::string(host_part.substr(0, host_part.find(':')));
}

// Rule 8 of the sign-in; empty when it passes, else its message.
std::string_view sign_in_problem(const SignIn& s, std::string_view connection_host) {
  // The checks run in order and the first failure decides the message. The views returned point at
  // the constants above, so they outlive the call. connection_host is expected in the lower-case
  // form that service_host gives.
  if (s.name.empty() || s.name.size() > 60 || !only(s.name, header_char) || trimmed(s.label).empty())
    return kSignInName;
  const std::string lower_name = core::ascii_lower(s.name);
  // Names that HTTP itself uses to route or frame a request, or to carry cookies; compared in
  // lower case, so "Content-Length" is refused too. A query value may not take these names either.
  for (std::string_view refused :
       {"host", "cookie", "connection", "content-type", "content-length", "transfer-encoding"}) {
    if (lower_name == refused) return kSignInName;
  }
  if (s.sent_as != "header" && s.sent_as != "query") return kSentAs;
  if (s.prefix.size() > 20 || has_control(s.prefix)) return kPrefix;
  // A typed key needs nothing more, so the addresses, client id, scopes and grants are checked for
  // a page sign-in alone.
  if (s.kind == "key") return {};
  if (s.kind != "page") return kKind;
  const auto authorize_host = service_host(s.authorize);
  const auto token_host = service_host(s.token);
  if (!authorize_host || !token_host) return kPageAddresses;
  const auto local = [](std::string_view host) {
    return host.starts_with("127.0.0.1") || host.starts_with("localhost");
  };
  if ((local(*authorize_host) || local(*token_host)) && !local(connection_host)) return kLocalSignIn;
  const auto holds = [](std::string_view text, std::string_view chars) {
    return text.find_first_of(chars) != std::string_view::npos;
  };
  // The sign-in page's address may carry a query of its own; the token address may not.
  // service_host has looked for a brace in the host part alone, so the rest is searched here.
  if (holds(s.authorize, "#{") || holds(s.token, "#{?")) return kPlainAddresses;
  if (!is_plain_word(s.client_id)) return kClientId;
  if (!s.client_word.empty() && !is_plain_word(s.client_word)) return kClientWord;
  if (s.scopes.size() > 20) return kScopes;
  // An empty list passes. White space is refused because OAuth separates scopes with spaces, so
  // "read write" would count as two.
  for (const std::string& scope : s.scopes) {
    if (scope.empty() || scope.size() > 200 || has_white_space(scope) || has_control(scope)) return kScopes;
  }
  if (trimmed(s.grants).empty() || s.grants.size() > 200) return kGrants;
  if (s.sent_as != "header") return kPageHeader;
  return {};
}

// Rule 9, steps 2 to 9, of one action; empty when it passes.
std::string_view action_problem(ActionEntry& a) {
  // Takes the action by reference because it rewrites the method in upper case: "post" is stored
  // as "POST", and the caller's later test for GET relies on that. Access gets no such help, so
  // "Read" is refused.
  if (trimmed(a.name).empty() || trimmed(a.does).empty() || a.does.size() > 200) return kActionWords;
  a.method = ascii_upper(a.method);
  if (a.access == "change") {
    if (a.method != "POST" && a.method != "PUT" && a.method != "PATCH" && a.method != "DELETE") return kChangeMethod;
  } else if (a.access == "read") {
    if (a.method != "GET") return kReadMethod;
  } else {
    return kAccess;
  }
  // Two dots are refused wherever they stand, so "/files/a..b" fails as well as "/../admin".
  if (a.path.empty() || a.path.front() != '/' || a.path.find("://") != std::string::npos ||
      a.path.find("..") != std::string::npos)
    return kPath;
  if (a.settings.size() > 8) return kSettings;
  for (const auto& [name, help] : a.settings) {
    if (name.empty() || name.size() > 40 || !only(name, setting_char)) return kSettings;
  }
  return {};
}

// One mutex guards both maps, and each function that touches either one holds it for the whole
// lookup or change.
struct Tables {
  std::mutex mutex;
  std::unordered_map<std::string, SignIn> page_sign_ins;
  std::unordered_map<std::string, ConnectionHost> hosts;
};

Tables& tables() {
  // Built on first use, which C++ makes happen once even when several threads arrive together.
  static Tables t;
  return t;
}

}  // namespace

std::optional<SignIn> find_sign_in(std::string_view connection_id) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  const auto it = t.page_sign_ins.find(std::string(connection_id));
  if (it == t.page_sign_ins.end()) return std::nullopt;
  // A copy made under the lock, so the caller's value stays good when another thread replaces or
  // forgets the sign-in.
  return it->second;
}

void remember_page_sign_in(std::string_view connection_id, const SignIn& sign_in) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  t.page_sign_ins.insert_or_assign(std::string(connection_id), sign_in);
}

void forget_page_sign_in(std::string_view connection_id) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  t.page_sign_ins.erase(std::string(connection_id));
}

void remember_connection_host(std::string_view connection_id, std::string_view host, bool shipped) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  // A later call for the same id replaces both the host and the shipped flag; the host is stored
  // as given, without a check.
  t.hosts.insert_or_assign(std::string(connection_id), ConnectionHost{std::string(host), shipped});
}

std::optional<ConnectionHost> connection_host(std::string_view connection_id) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  const auto it = t.hosts.find(std::string(connection_id));
  if (it == t.hosts.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> service_host(std::string_view address) {
  const std::size_t sep = address.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = address.substr(0, sep);
  std::string_view rest = address.substr(sep + 3);
  const std::string_view host_part = rest.substr(0, rest.find_first_of("/?#"));
  // Text before an @ is user information, not the host, and a brace would leave the host to be
  // filled in later.
  if (host_part.empty() || host_part.find_first_of("@{") != std::string_view::npos) return std::nullopt;
  const std::string host_name = core::ascii_lower(host_name_of(host_part));
  const bool local = host_name == "127.0.0.1" || host_name == "localhost";
  if ((scheme == "https" && !local) || (scheme == "http" && local)) return core::ascii_lower(host_part);
  return std::nullopt;
}

// Names come back in order, repeats included, and an opening brace with no closing one ends the
// search. In "/u/{id}/x" open is 3 and close is 6, so two characters from 4 give "id" and the
// search resumes at 7. "{}" gives an empty name, which no accepted setting can match.
std::vector<std::string> placeholder_names(std::string_view text) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    names.emplace_back(text.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  return names;
}

// Goes down through nested arrays and objects and appends to names, so names already gathered from
// the path stay. Object keys are not searched; numbers, booleans and nulls are passed over.
void body_placeholder_names(const json::Value& value, std::vector<std::string>& names) {
  if (value.is_string()) {
    for (std::string& name : placeholder_names(value.get_ref<const std::string&>())) names.push_back(std::move(name));
  } else if (value.is_array() || value.is_object()) {
    for (const auto& item : value) body_placeholder_names(item, names);
  }
}

// Checks one entry and gives at least one connector on success. The order matters: the host must
// be known before the sign-in is checked, and nothing is stored until the last action has passed.
CheckOutcome check_connector_entry(const ConnectorFileEntry& original) {
  ConnectorFileEntry entry = original;
  const std::string& id = entry.id;
  const auto refuse = [&](std::string_view text) { return std::unexpected(connection_message(id, text)); };

  // A page sign-in without a header name sends its pass as a bearer token.
  if (entry.sign_in && entry.sign_in->kind == "page" && entry.sign_in->name.empty()) {
    // Has to come before sign_in_problem, which refuses an empty name. The prefix is set along
    // with the name, whatever the entry gave.
    entry.sign_in->name = "Authorization";
    entry.sign_in->prefix = "Bearer ";
  }
  if (id.empty() || id.size() > 60 || !only(id, id_char)) return refuse(kIdCharacters);
  if (starts_with_built_in_prefix(id)) return refuse(kShippedIdText);
  if (trimmed(entry.name).empty() || trimmed(entry.about).empty()) return refuse(kNameAndAbout);

  std::vector<ActionEntry> actions;
  std::string base_address;
  const bool own_actions = !entry.actions.empty();
  if (own_actions) {
    if (!trimmed(entry.url).empty()) return refuse(kBothShapes);
    base_address = trimmed(entry.host);
    while (!base_address.empty() && base_address.back() == '/') base_address.pop_back();
    actions = entry.actions;
  } else {
    if (trimmed(entry.url).empty()) return refuse(kNoShape);
    const std::size_t sep = entry.url.find("://");
    if (sep == std::string::npos) return refuse(kAddressHttps);
    const std::string_view after = std::string_view(entry.url).substr(sep + 3);
    const std::size_t cut = after.find_first_of("/?#");
    const std::string_view host_part = after.substr(0, cut);
    const std::string path = cut == std::string_view::npos ? std::string("/") : std::string(after.substr(cut));
    base_address = entry.url.substr(0, sep + 3) + std::string(host_part);
    // The single address becomes an ordinary reading action, so it passes through the same checks
    // as listed actions. It has no id, which is why the id rule below is limited to own_actions.
    ActionEntry reading;
    reading.name = entry.name;
    reading.does = entry.about;
    reading.access = "read";
    reading.method = "GET";
    reading.path = path;
    reading.settings = entry.settings;
    actions.push_back(std::move(reading));
  }
  const auto host = service_host(base_address);
  if (!host) return refuse(kHostHttps);
  // service_host has accepted the address, so the separator is there and the offset is in range.
  const std::string_view after_scheme = std::string_view(base_address).substr(base_address.find("://") + 3);
  if (after_scheme.find_first_of("/?") != std::string_view::npos) return refuse(kHostOnly);
  if (actions.size() > 24) return refuse(kTooManyActions);
  if (entry.sign_in) {
    const std::string_view problem = sign_in_problem(*entry.sign_in, *host);
    if (!problem.empty()) return refuse(problem);
  }

  // Each connector carries the whole connection's list, not just its own action's line, so the
  // list is finished before the loop starts.
  std::vector<core::ScopeEntry> scope;
  scope.reserve(actions.size());
  for (const ActionEntry& a : actions) scope.push_back({trimmed(a.does), a.access});

  std::vector<LibraryActionConnector> out;
  std::vector<std::string> seen_ids;
  for (ActionEntry& a : actions) {
    if (own_actions) {
      if (a.id.empty() || a.id.size() > 40 || !only(a.id, action_id_char) || str_list_contains(seen_ids, a.id))
        return refuse(kActionId);
      seen_ids.push_back(a.id);
    }
    const auto action_refused = [&](std::string_view text) { return std::unexpected(action_message(id, a.id, text)); };
    if (const std::string_view problem = action_problem(a); !problem.empty()) return action_refused(problem);
    std::vector<std::string> names = placeholder_names(a.path);
    if (a.body) {
      if (a.method == "GET") return action_refused(kReadBody);
      if (!a.body->is_object()) return action_refused(kBodyObject);
      body_placeholder_names(*a.body, names);
    }
    // Path and body names are tested together. A setting that neither one uses is allowed; a name
    // without a setting is not.
    for (const std::string& name : names) {
      if (!a.settings.contains(name)) return action_refused("it uses {" + name + "} but no setting has that name");
    }
    for (const auto& [name, values] : a.options) {
      if (!a.settings.contains(name) || values.empty() || values.size() > 40) return action_refused(kOptions);
    }
    LibraryActionConnector c;
    // The connector keeps the adjusted copy of the entry, with any default header filled in. Its
    // base address keeps the case it was written in, while host is lower case.
    c.connection = entry;
    c.action = a;
    c.base_address = base_address;
    c.host = *host;
    c.scope = scope;
    out.push_back(std::move(c));
  }
  // Only a connection accepted whole keeps its sign-in: one refused at a
  // later action leaves nothing behind, nor takes the place of an accepted
  // connection's sign-in of the same id.
  if (entry.sign_in && entry.sign_in->kind == "page") remember_page_sign_in(id, *entry.sign_in);
  return out;
}

// Unreadable bytes give one message and no connectors; otherwise accepted connectors and messages
// can come back together, both in file order.
CheckedFile check_connector_file(std::string_view bytes, std::string_view source) {
  CheckedFile out;
  auto file = parse_connector_file(bytes);
  if (!file) {
    out.messages.push_back(std::string(source) + ": could not be read");
    return out;
  }
  for (const ConnectorFileEntry& entry : file->connectors) {
    auto checked = check_connector_entry(entry);
    if (!checked) {
      out.messages.push_back(std::string(source) + ": " + checked.error());
      continue;
    }
    for (LibraryActionConnector& c : *checked) out.connectors.push_back(std::move(c));
  }
  return out;
}

}  // namespace quorvel::connectors
