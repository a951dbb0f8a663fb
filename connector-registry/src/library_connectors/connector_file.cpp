/*
 * Reads the bytes of a connection file into typed entries, checking the kind of each value and
 * leaving the rules on content to check_connector_entry. parse_connector_file opens the outer
 * object and Reader goes down through entries, sign-ins and actions, with a callback run for each
 * key. The number a callback gets is the key's place in the matching key array, so an array and
 * its switch must change together. A callback that returns false stops the reading, and the
 * failure travels up to parse_connector_file, which drops what was read so far.
 */
#include "quorvel/connectors/connector_file.hpp"

#include "quorvel/core/json_read.hpp"

namespace quorvel::connectors {

namespace json = core::json;

namespace {

constexpr std::string_view kFileKeys[] = {"connectors"};
constexpr json::StructShape kFileShape{"ConnectorFile", kFileKeys, 0};

constexpr std::string_view kEntryKeys[] = {"id",      "name",    "about", "sends",   "host",
                                           "sign_in", "actions", "url",   "settings"};
constexpr json::StructShape kEntryShape{"ConnectorFileEntry", kEntryKeys, 0b111};

constexpr std::string_view kActionKeys[] = {"id",   "name", "does",     "access",  "method",
                                            "path", "body", "settings", "options", "gives"};
constexpr json::StructShape kActionShape{"ActionEntry", kActionKeys, 0b100111};

constexpr std::string_view kSignInKeys[] = {"label",     "help",  "sent_as",   "name",        "prefix", "kind",
                                            "authorize", "token", "client_id", "client_word", "scopes", "grants"};
constexpr json::StructShape kSignInShape{"SignIn", kSignInKeys, 0b1};

// A document's reader: the text source and the typed values it takes.
struct Reader {
  // Held by reference, so the source must outlive the reader.
  json::TextSource& src;

  bool text(std::string& out) { return src.read_string(out); }

  bool texts(std::vector<std::string>& out) {
    return src.read_list([&] {
      std::string item;
      if (!src.read_string(item)) return false;
      out.push_back(std::move(item));
      return true;
    });
  }

  // An object whose values are strings; a repeated name keeps its later value.
  bool text_map(TextMap& out) {
    // The value is taken whole before its kind is tested, so a mismatch here is one the source has
    // no error for; fail records it instead.
    json::Value v;
    if (!src.read_value(v)) return false;
    if (!v.is_object()) return fail();
    for (const auto& [name, value] : v.items()) {
      if (!value.is_string()) return fail();
      out[name] = value.get<std::string>();
    }
    return true;
  }

  // Works as text_map does, with a list of strings under each name. An empty list passes here and
  // is refused later, when the options are checked.
  bool list_map(ListMap& out) {
    json::Value v;
    if (!src.read_value(v)) return false;
    if (!v.is_object()) return fail();
    for (const auto& [name, value] : v.items()) {
      if (!value.is_array()) return fail();
      std::vector<std::string> list;
      for (const auto& item : value) {
        if (!item.is_string()) return fail();
        list.push_back(item.get<std::string>());
      }
      out[name] = std::move(list);
    }
    return true;
  }

  // A map of the wrong shape: the source read it as a value, so the failure
  // is kept here and every reader above stops on it.
  bool fail() {
    failed = true;
    return false;
  }

  // A null counts as success and leaves out untouched, the same as when the key is absent. Fields
  // are gathered in a local value, so out is not set by a sign-in that fails halfway.
  bool sign_in(std::optional<SignIn>& out) {
    bool is_null = false;
    if (!src.read_null(is_null)) return false;
    if (is_null) return true;
    SignIn s;
    const bool ok = src.read_struct(kSignInShape, [&](std::size_t i) -> bool {
      switch (i) {
        case 0: return text(s.label);
        case 1: return text(s.help);
        case 2: return text(s.sent_as);
        case 3: return text(s.name);
        case 4: return text(s.prefix);
        case 5: return text(s.kind);
        case 6: return text(s.authorize);
        case 7: return text(s.token);
        case 8: return text(s.client_id);
        case 9: return text(s.client_word);
        case 10: return texts(s.scopes);
        case 11: return text(s.grants);
        default: return true;
      }
    });
    if (!ok || failed) return false;
    out = std::move(s);
    return true;
  }

  bool action(ActionEntry& a) {
    return src.read_struct(kActionShape, [&](std::size_t i) -> bool {
      switch (i) {
        case 0: return text(a.id);
        case 1: return text(a.name);
        case 2: return text(a.does);
        case 3: return text(a.access);
        case 4: return text(a.method);
        case 5: return text(a.path);
        case 6: {
          json::Value v;
          if (!src.read_value(v)) return false;
          // A null body is treated as no body, so an action that reads may carry "body": null
          // without being refused for sending one.
          if (!v.is_null()) a.body = std::move(v);
          return true;
        }
        case 7: return text_map(a.settings);
        case 8: return list_map(a.options);
        case 9: return text_map(a.gives);
        default: return true;
      }
    }) && !failed;
  }

  bool entry(ConnectorFileEntry& e) {
    return src.read_struct(kEntryShape, [&](std::size_t i) -> bool {
      switch (i) {
        case 0: return text(e.id);
        case 1: return text(e.name);
        case 2: return text(e.about);
        case 3: return text(e.sends);
        case 4: return text(e.host);
        case 5: return sign_in(e.sign_in);
        case 6:
          return src.read_list([&] {
            // A fresh action for each item, so a field left out of one cannot keep the value of
            // the action before it.
            ActionEntry a;
            if (!action(a)) return false;
            e.actions.push_back(std::move(a));
            return true;
          });
        case 7: return text(e.url);
        case 8: return text_map(e.settings);
        default: return true;
      }
    }) && !failed;
  }

  // Set by fail and not cleared afterwards, so a Reader serves one document.
  bool failed = false;
};

}  // namespace

std::expected<ConnectorFile, std::string> parse_connector_file(std::string_view bytes) {
  json::TextSource src(bytes);
  Reader r{src};
  ConnectorFile file;
  const bool ok = src.read_struct(kFileShape, [&](std::size_t i) -> bool {
    if (i != 0) return true;
    return src.read_list([&] {
      ConnectorFileEntry e;
      if (!r.entry(e)) return false;
      file.connectors.push_back(std::move(e));
      return true;
    });
  });
  // Tested before the source's own result, because after a mismatch in a map the source may have
  // no error text that explains it.
  if (r.failed) return std::unexpected("a value of the wrong kind");
  // finish is called only when the outer object was read in full; either failure is reported in
  // the source's own words.
  if (!ok || !src.finish()) return std::unexpected(src.error_text());
  return file;
}

}  // namespace quorvel::connectors
