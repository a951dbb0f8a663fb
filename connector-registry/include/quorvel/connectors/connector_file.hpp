#pragma once
// Connector description documents: the web connections a document describes,
// the requests (actions) each can make and how each signs in. One format for
// the shipped services.json and the person's library files. Reading refuses
// only malformed documents; the rules on the values are the checks'
// (connection_checks.hpp).

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::connectors {

// Walked in byte order of their names.
using TextMap = std::map<std::string, std::string>;
using ListMap = std::map<std::string, std::vector<std::string>>;

struct SignIn {
  std::string label;
  std::string help;
  std::string sent_as = "header";
  std::string name;
  std::string prefix;
  std::string kind = "key";
  std::string authorize;
  std::string token;
  std::string client_id;
  std::string client_word;
  std::vector<std::string> scopes;
  std::string grants;

  bool operator==(const SignIn&) const = default;
};

struct ActionEntry {
  std::string id;
  std::string name;
  std::string does;
  std::string access = "read";
  std::string method = "GET";
  std::string path;
  // None when the document gives no body (or null).
  std::optional<core::json::Value> body;
  TextMap settings;
  ListMap options;
  TextMap gives;
};

struct ConnectorFileEntry {
  std::string id;
  std::string name;
  std::string about;
  std::string sends;
  std::string host;
  std::optional<SignIn> sign_in;
  std::vector<ActionEntry> actions;
  std::string url;
  TextMap settings;
};

struct ConnectorFile {
  std::vector<ConnectorFileEntry> connectors;
};

// Reads one document: an object or an array at the top (white space is
// space, tab, CR and LF only), records in object form (unknown keys skipped,
// repeated keys refused) or in array form (values in key order), at most 127
// levels deep, nothing but white space after it. The first problem refuses
// the whole document; its text is for diagnostics only.
[[nodiscard]] std::expected<ConnectorFile, std::string> parse_connector_file(std::string_view bytes);

}  // namespace quorvel::connectors
