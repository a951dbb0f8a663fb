/*
 * Checks how a JSON document and an optional build-time domain become a BrandConfig, and how web
 * addresses are then derived from that record. Loading normalizes the domain and falls back to a
 * default for each unusable text field; the address functions then read the finished record and
 * return an empty optional when they cannot form an address. The support page is the exception, as
 * it needs no domain. Most tests are tables of input and expected result run through one loop. The
 * last two cover the compiled-in document and the single record that brand() shares between
 * threads.
 */
#include "quorvel/core/brand.hpp"

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"

using namespace quorvel::core;

namespace {

// The domain fixed at build time is left blank unless a test names one.
BrandConfig load(std::string_view document, std::string_view build_domain = "") {
  // Passing the blank explicitly keeps load_brand_config's own default, the compiled domain, out
  // of these tests, so their results do not vary with the build's configuration.
  return load_brand_config(document, build_domain);
}

// Sets the fields directly without going through load_brand_config, so the domain is used as given
// and an absent one can be paired with any catalogue template.
BrandConfig with_domain(std::optional<std::string> domain, std::string catalogue = "https://catalogue.{domain}") {
  BrandConfig config;
  config.domain = std::move(domain);
  config.catalogue = std::move(catalogue);
  return config;
}

}  // namespace

TEST(Brand, NormalizeDomain) {
  struct Case {
    const char* text;
    std::optional<std::string> domain;
  };
  // In the first row the outer white space has to go before the two dots are at the end and can be
  // trimmed; with lower case that leaves "ab.cd". "..." trims down to nothing and "localhost" has
  // no dot, so both are refused, while ".abc" shows that a leading dot is enough to pass.
  const Case cases[] = {
      {" \t Ab.Cd..  \n", "ab.cd"},
      // Unicode white space (no-break space, ideographic space) is trimmed too.
      {"\u00a0Example.ORG\u3000", "example.org"},
      {"my-app2.co.uk", "my-app2.co.uk"},
      {".abc", ".abc"},
      {"localhost", std::nullopt},
      {"...", std::nullopt},
      {"", std::nullopt},
      {"quorvel.invalid", std::nullopt},
      {"quorvel.example", std::nullopt},
      {"Quorvel.EXAMPLE.", std::nullopt},
      {"my app.com", std::nullopt},
      {"bücher.de", std::nullopt},
      {"a_b.com", std::nullopt},
      {"a.com/path", std::nullopt},
      // Only the end is trimmed of dots.
      {"..a.com", "..a.com"},
  };
  for (const auto& c : cases) {
    // Adds the row's input to any failure message, as the loop reports the same source line for
    // every row.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_domain(c.text), c.domain);
  }
}

TEST(Brand, AddressesFromTheDomain) {
  const auto config = with_domain("quorvel.app");
  EXPECT_EQ(download_site_url(config), "https://download.quorvel.app");
  EXPECT_EQ(product_site_url(config), "https://quorvel.app");
  EXPECT_EQ(expand_domain(config), "https://catalogue.quorvel.app");
  // Just the ending is compared, which leaves the host open; the app value is the default key,
  // since with_domain sets none.
  EXPECT_TRUE(support_page_url(config).ends_with("/support?app=quorvel"));
}

TEST(Brand, RefusedDomainGivesNoAddressesButTheSupportPage) {
  for (const char* domain : {"nodot", "quorvel.invalid", "quorvel.example", "my app.com", "bücher.de"}) {
    SCOPED_TRACE(domain);
    // The pieces join to, for example, {"domain": "nodot"}. Nothing is escaped, so a domain added
    // to this list must not contain a quote or a backslash.
    const auto config = load(std::string(R"({"domain": ")") + domain + R"("})");
    EXPECT_EQ(config.domain, std::nullopt);
    EXPECT_EQ(download_site_url(config), std::nullopt);
    EXPECT_EQ(product_site_url(config), std::nullopt);
    EXPECT_EQ(expand_domain(config), std::nullopt);
    // The support address is still complete here because it does not depend on the domain.
    EXPECT_TRUE(support_page_url(config).starts_with("https://"));
    EXPECT_TRUE(support_page_url(config).ends_with("/support?app=quorvel"));
  }
}

TEST(Brand, SupportPageTakesTheKeyAsHeld) {
  BrandConfig config;
  config.key = "a b&c";
  // The key is appended without percent-encoding, so the space and the ampersand appear unchanged;
  // an empty key leaves the parameter in place with no value.
  EXPECT_TRUE(support_page_url(config).ends_with("/support?app=a b&c"));
  config.key = "";
  EXPECT_TRUE(support_page_url(config).ends_with("/support?app="));
}

TEST(Brand, CatalogueTemplate) {
  struct Case {
    const char* catalogue;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"https://catalogue.{domain}", "https://catalogue.ab.cd"},
      {"https://{domain}/c/{domain}", "https://ab.cd/c/ab.cd"},
      {"https://fixed.example.net/api", "https://fixed.example.net/api"},
      {"http://catalogue.{domain}", std::nullopt},
      {"HTTPS://catalogue.{domain}", std::nullopt},
      {"{domain}", std::nullopt},
      {"", std::nullopt},
      // A placeholder that is not whole stays as it is.
      {"https://{domain", "https://{domain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.catalogue);
    EXPECT_EQ(expand_domain(with_domain("ab.cd", c.catalogue)), c.address);
  }
  // Without a domain even a fixed https template gives nothing.
  EXPECT_EQ(expand_domain(with_domain(std::nullopt, "https://fixed.example.net/api")), std::nullopt);
}

TEST(Brand, TextFieldsTakeOnlyStrings) {
  struct Case {
    const char* document;
    const char* name;
    const char* key;
    const char* catalogue;
  };
  // Fallback works field by field: a value of the wrong type gives that field's default, while an
  // empty string is a valid string and is kept. Text is not trimmed, so " N " keeps its spaces. An
  // http catalogue is also stored as written, because the https rule is applied later by
  // expand_domain.
  const Case cases[] = {
      {R"({"name": 5})", "Quorvel", "quorvel", "https://catalogue.{domain}"},
      {R"({"name": ""})", "", "quorvel", "https://catalogue.{domain}"},
      {R"({"name": null, "key": ["k"], "catalogue": {}})", "Quorvel", "quorvel", "https://catalogue.{domain}"},
      {R"({"name": " N ", "key": "k", "catalogue": "http://x.{domain}"})", " N ", "k", "http://x.{domain}"},
      // A document that does not parse, or is not an object, gives every default.
      {R"({"name": "N",)", "Quorvel", "quorvel", "https://catalogue.{domain}"},
      {R"(["name", "N"])", "Quorvel", "quorvel", "https://catalogue.{domain}"},
      {"", "Quorvel", "quorvel", "https://catalogue.{domain}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    const auto config = load(c.document);
    EXPECT_EQ(config.name, c.name);
    EXPECT_EQ(config.key, c.key);
    // No row supplies a slug, so the default is expected throughout.
    EXPECT_EQ(config.slug, "quorvel");
    EXPECT_EQ(config.catalogue, c.catalogue);
  }
}

TEST(Brand, StoreIdentity) {
  struct Case {
    const char* document;
    std::optional<std::string> identity;
  };
  // White space decides only whether the identity counts as blank; a value that passes is stored
  // untrimmed, as "  a  " shows. The row with doubled backslashes hands the escapes to the JSON
  // parser, which turns them into a no-break space and a tab, and that is blank too.
  const Case cases[] = {
      {R"({"store": {"identity": "Maker.Tool"}})", "Maker.Tool"},
      {R"({"store": {"identity": "  a  "}})", "  a  "},
      {R"({"store": {"identity": "   "}})", std::nullopt},
      {"{\"store\": {\"identity\": \"\\u00a0\\t\"}}", std::nullopt},
      {R"({"store": {"identity": ""}})", std::nullopt},
      {R"({"store": {"identity": 7}})", std::nullopt},
      {R"({"store": "Maker.Tool"})", std::nullopt},
      // "identity" counts only inside "store".
      {R"({"identity": "Maker.Tool"})", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(load(c.document).store_identity, c.identity);
  }
}

TEST(Brand, BuildTimeDomainComesFirst) {
  struct Case {
    const char* name;
    const char* build_domain;
    const char* document;
    std::optional<std::string> domain;
  };
  // The choice between the two sources depends on whether the build value is blank, not on whether
  // it is valid. "quorvel.example" is not blank, so it is chosen and then refused, and doc.org is
  // not used as a second try. " \t " is blank, so the document's domain is taken and normalized to
  // "doc.org".
  const Case cases[] = {
      {"build wins", " Ab.Cd.. ", R"({"domain": "doc.org"})", "ab.cd"},
      {"refused build value still wins", "quorvel.example", R"({"domain": "doc.org"})", std::nullopt},
      {"blank build value", " \t ", R"({"domain": "Doc.Org"})", "doc.org"},
      {"empty build value", "", R"({"domain": "doc.org"})", "doc.org"},
      {"no domain anywhere", "", R"({"name": "N"})", std::nullopt},
      {"document domain not a string", "", R"({"domain": 5})", std::nullopt},
      {"build value without a document", "ab.cd", "not json", "ab.cd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The document is the first argument and the build domain the second, the reverse of their
    // order in Case.
    EXPECT_EQ(load(c.document, c.build_domain).domain, c.domain);
  }
}

TEST(Brand, ShippedDocument) {
  // The document compiled into the program is valid JSON and holds every key.
  const auto parsed = json::parse(brand_document());
  // Ends the test with the parser's message, since the loop below reads through parsed.
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  for (const char* key : {"name", "key", "slug", "domain", "catalogue"}) {
    EXPECT_TRUE(parsed->contains(key)) << key;
  }

  // Its domain is a placeholder, so without a build-time domain there are no
  // product addresses.
  const auto shipped = load(brand_document());
  EXPECT_EQ(shipped.name, "Quorvel");
  EXPECT_EQ(shipped.key, "quorvel");
  EXPECT_EQ(shipped.slug, "quorvel");
  EXPECT_EQ(shipped.domain, std::nullopt);
  EXPECT_EQ(shipped.catalogue, "https://catalogue.{domain}");
  EXPECT_EQ(shipped.store_identity, "Wexlan.Quorvel");
  EXPECT_EQ(download_site_url(shipped), std::nullopt);

  // The same document with a usable build domain yields all three addresses, so the domain alone
  // was holding them back.
  const auto built = load(brand_document(), "quorvel.app");
  EXPECT_EQ(download_site_url(built), "https://download.quorvel.app");
  EXPECT_EQ(product_site_url(built), "https://quorvel.app");
  EXPECT_EQ(expand_domain(built), "https://catalogue.quorvel.app");
}

TEST(Brand, SharedRecordIsBuiltOnceForEveryThread) {
  // One slot per thread, sized before any thread starts: each thread writes its own element, so no
  // lock is needed and the vector never reallocates under them.
  std::vector<const BrandConfig*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop changes i while threads may still be
    // starting; seen is captured by reference so the writes reach the vector.
    threads.emplace_back([&seen, i] { seen[i] = &brand(); });
  }
  // Joining makes every write visible before seen is read, and destroying a thread that is still
  // joinable would terminate the program.
  for (auto& t : threads) t.join();
  // The set merges equal pointers, so a size of 1 means all eight threads got the same object.
  EXPECT_EQ(std::set<const BrandConfig*>(seen.begin(), seen.end()).size(), 1u);

  // It is the compiled document read with the compiled build-time domain.
  const auto expected = load_brand_config(brand_document());
  // The expected record comes from load_brand_config with its default second argument; the load
  // helper would pass a blank domain, and the comparison could then fail in a build that sets one.
  EXPECT_EQ(brand().key, expected.key);
  EXPECT_EQ(brand().domain, expected.domain);
  EXPECT_EQ(brand().store_identity, expected.store_identity);
}
