/*
 * Turns the brand document, a JSON text, into a BrandConfig and builds web addresses from it.
 * load_brand_config starts from the struct's own defaults, overwrites what the document supplies
 * and sends the domain through normalize_domain, so the field holds either an accepted lower-case
 * domain or nothing. The address builders that need a domain test for that and answer nullopt,
 * while support_page_url gets by with the key. brand() loads once, on first use, and shares the
 * result from then on.
 */
#include "quorvel/core/brand.hpp"

#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"

#ifndef QUORVEL_BRAND_DOMAIN
#define QUORVEL_BRAND_DOMAIN ""
#endif
#ifndef QUORVEL_MAKER_SUPPORT_PAGE
#error "QUORVEL_MAKER_SUPPORT_PAGE must name the maker's support page"
#endif

namespace quorvel::core {

namespace {

constexpr std::string_view kDomainPlaceholder = "{domain}";

// The member `name` of `object` when `object` is a JSON object that has it.
const json::Value* member(const json::Value& object, const char* name) {
  // Checked first so that any value may be asked: a "store" that is a string or a list simply has
  // no "identity".
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A text field takes the document's value whenever it is a string, even "".
void read_text(const json::Value& document, const char* name, std::string& field) {
  // A missing member or one of another type leaves the field untouched, which keeps the default.
  if (const auto* value = member(document, name); value != nullptr && value->is_string()) {
    field = value->get<std::string>();
  }
}

bool is_domain_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::string_view build_brand_domain() {
  return QUORVEL_BRAND_DOMAIN;
}

const BrandConfig& brand() {
  static const BrandConfig config = load_brand_config(brand_document());
  return config;
}

BrandConfig load_brand_config(std::string_view document, std::string_view build_domain) {
  // A document that does not parse reads as an empty one.
  json::Value parsed = json::Value::object();
  if (auto value = json::parse(document)) parsed = std::move(*value);

  BrandConfig config;
  std::string domain_text;
  // A non-blank build domain wins outright: if normalize_domain then rejects it, the document's
  // domain is not tried instead.
  if (!unicode::trim(build_domain).empty()) {
    domain_text = build_domain;
  } else if (const auto* value = member(parsed, "domain"); value != nullptr && value->is_string()) {
    domain_text = value->get<std::string>();
  }

  read_text(parsed, "name", config.name);
  read_text(parsed, "key", config.key);
  read_text(parsed, "slug", config.slug);
  config.domain = normalize_domain(domain_text);
  read_text(parsed, "catalogue", config.catalogue);

  if (const auto* store = member(parsed, "store")) {
    if (const auto* identity = member(*store, "identity"); identity != nullptr && identity->is_string()) {
      auto text = identity->get<std::string>();
      // Unlike read_text, a blank text does not count here; a non-blank one is stored untrimmed.
      if (!unicode::trim(text).empty()) config.store_identity = std::move(text);
    }
  }
  return config;
}

std::optional<std::string> normalize_domain(std::string_view text) {
  std::string_view trimmed = unicode::trim(text);
  while (trimmed.ends_with('.')) trimmed.remove_suffix(1);
  // Lower-cased before the suffix tests below, so "Shop.INVALID." is caught as a placeholder too.
  std::string domain = unicode::to_lower(trimmed);

  // Refuses single labels such as "localhost", and text that trimming left empty.
  if (domain.find('.') == std::string::npos) return std::nullopt;
  // Placeholder domains mean that no real domain has been set.
  if (domain.ends_with(".invalid") || domain.ends_with(".example")) return std::nullopt;
  for (const char c : domain) {
    if (!is_domain_char(c)) return std::nullopt;
  }
  return domain;
}

std::optional<std::string> download_site_url(const BrandConfig& config) {
  if (!config.domain) return std::nullopt;
  return "https://download." + *config.domain;
}

std::optional<std::string> product_site_url(const BrandConfig& config) {
  if (!config.domain) return std::nullopt;
  return "https://" + *config.domain;
}

std::string support_page_url(const BrandConfig& config) {
  std::string url = QUORVEL_MAKER_SUPPORT_PAGE;
  url += "?app=";
  url += config.key;
  return url;
}

std::optional<std::string> expand_domain(const BrandConfig& config) {
  if (!config.domain) return std::nullopt;
  const std::string_view catalogue = config.catalogue;
  std::string url;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = catalogue.find(kDomainPlaceholder, start);
    if (at == std::string_view::npos) break;
    url.append(catalogue.substr(start, at - start));
    url += *config.domain;
    start = at + kDomainPlaceholder.size();
  }
  url.append(catalogue.substr(start));
  if (!url.starts_with("https://")) return std::nullopt;
  return url;
}

}  // namespace quorvel::core
