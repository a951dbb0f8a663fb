#pragma once
// The product's public identity, read from the brand document compiled into
// the program, and the web addresses made from it. Without a valid domain the
// product has no addresses at all and the features that need them do without.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::core {

struct BrandConfig {
  std::string name = "Quorvel";
  std::string key = "quorvel";
  std::string slug = "quorvel";
  // In normal form (normalize_domain); none when missing or refused.
  std::optional<std::string> domain;
  // An address template; "{domain}" stands for the domain.
  std::string catalogue = "https://catalogue.{domain}";
  // Held exactly as written; none when missing or blank.
  std::optional<std::string> store_identity;
};

// The shared record, built from the compiled document at the first call (from
// any thread) and unchanged until the process ends.
const BrandConfig& brand();

// The brand document's text as compiled into the program.
std::string_view brand_document();
// The domain fixed at build time (QUORVEL_BRAND_DOMAIN); blank when the
// document's domain applies.
std::string_view build_brand_domain();

// Reads a brand document. A domain fixed at build time that is not blank wins
// over the document's "domain". A document that does not parse, a missing key
// or a value of another kind gives the defaults; nothing fails.
BrandConfig load_brand_config(std::string_view document, std::string_view build_domain = build_brand_domain());

// Trims Unicode white space, drops every final ".", lower-cases fully; refuses
// a text without ".", one ending in ".invalid" or ".example" (the domain is not
// set), and one holding anything but ASCII letters, digits, "-" and ".".
std::optional<std::string> normalize_domain(std::string_view text);

// "https://download.<domain>": update lists and model files.
std::optional<std::string> download_site_url(const BrandConfig& config);
// "https://<domain>": the product's web site.
std::optional<std::string> product_site_url(const BrandConfig& config);
// The maker's support page (QUORVEL_MAKER_SUPPORT_PAGE) followed by "?app="
// and the brand key as held; always present, whatever the domain.
std::string support_page_url(const BrandConfig& config);
// The catalogue service's base address: the template with every "{domain}"
// replaced; none without a domain or when the result is not an https address.
std::optional<std::string> expand_domain(const BrandConfig& config);

}  // namespace quorvel::core
