// Invoice fields by rule: the total, the date, the supplier, the category
// and the summary line of an invoice's text.

#include "quorvel/fallback/invoice_fields.hpp"

#include <gtest/gtest.h>

#include "quorvel/core/time.hpp"
#include "quorvel/core/written.hpp"

namespace quorvel::fallback {
namespace {

namespace json = core::json;

std::string today() {
  return core::written::iso_text(core::local_today());
}

std::string text_of(const json::Value& value) {
  return json::to_text(value).value_or("");
}

json::Value fields(std::string_view text, std::optional<std::string> title = std::nullopt) {
  return fallback::read_invoice_fields(text, "bill.pdf", title);
}

TEST(InvoiceFields, AmountsFromTotalLinesElseTheItemsElseTheLargest) {
  struct Case {
    std::string_view text;
    double amount;
  };
  const Case cases[] = {
      {"Subtotal $90.00\nGST $9.00\nTotal $99.00", 99},
      {"Subtotal $90.00\nGST $9.00", 90},
      // The amount after the total word, not the tax named after it.
      {"Total $100.00 incl. GST $9.09", 100},
      {"Total: $120.00\r\nAmount due: $50.00", 50},
      {"Total: $0.00\nParts $400", 0},
      // A balance due of zero once paid passes over to the total.
      {"Total $50.00\nPaid $50.00\nBalance due $0.00", 50},
      // A line that opens with "Amount" or "Balance" states what it comes to.
      {"Cut $120.00\nDeposit paid $50.00\nBalance $70.00", 70},
      {"Paint 89.00\nBrushes 12.50\nAmount paid 101.50", 101.5},
      {"Unleaded 98.40\nCoffee 4.50\nAMOUNT: 102.90", 102.9},
      // No total line: the item lines added up.
      {"Labour $200\nParts $50\nGST $25", 250},
      {"Sub total $80\nTotal $5", 5},
      {"SUBTOTAL $80", 80},
      {"$1,234.5", 1234.5},
      {"$ 12", 12},
      {"$12.345", 12.34},
      // A text without "$" states its amounts bare.
      {"AUD 120.00 and 120.00", 120},
      {"", 0},
      // The number of a paper, a job or an account is never an amount; one
      // with cents after "job" is what the job cost.
      {"Acme Plumbing\nInvoice 4521\nDate 12/04/2025\nLabour 150.00", 150},
      {"Hardware House\nQuote 20931\nTimber 2400x90 45.00\nScrews 12.50", 57.5},
      {"Acme Plumbing\nOrder 88231\nPhone 0412 345 678", 0},
      {"TAX INVOICE\nInvoice 1234\nSparky Electrical\nCall-out 95.00", 95},
      {"Receipt 20931\nJob 5521\nAccount: 88123\nReference 4471\nInvoice no. INV-4521\nBolts 9.50", 9.5},
      {"Job 450.00", 450},
      // Totals and taxes in the words of papers from abroad.
      {"Holz 1.000,00 \u20ac\nMwSt 190,00 \u20ac\nGesamtbetrag 1.190,00 \u20ac", 1190},
      {"Br\u00f6tchen 3,60\nKuchen 12,40\nSUMME EUR 16,00", 16},
      {"Zwischensumme 16,00\nMwSt 1,05\nZu zahlen 17,05", 17.05},
      {"Caff\u00e8 1,20\nCornetto 1,50\nTotale \u20ac 2,70", 2.7},
  };
  for (const Case& c : cases) {
    const json::Value f = fields(c.text);
    ASSERT_TRUE(f["amount"].is_number_float()) << c.text;
    EXPECT_DOUBLE_EQ(f["amount"].get<double>(), c.amount) << c.text;
  }
}

TEST(InvoiceFields, DatesVendorsCategoriesAndSummaries) {
  struct DateCase {
    std::string_view text;
    std::string date;
  };
  const DateCase dates[] = {
      {"Due 12/04/2024, issued 2024-3-5", "2024-03-05"},
      {"12/04/2024", "2024-04-12"},
      {"31.12.2024", "2024-12-31"},
      {"2024-13-45", today()},
      {"2024-03-05T10:00", "2024-03-05"},
      {"1999-12-31 and 31/12/1999", today()},
  };
  for (const DateCase& d : dates) EXPECT_EQ(fields(d.text)["date"], d.date) << d.text;

  EXPECT_EQ(fields("TAX INVOICE\n# Invoice 1234\nAB\n## Acme Plumbing Pty Ltd\n")["vendor"], "Acme Plumbing Pty Ltd");
  EXPECT_EQ(fields("Acme\n", " Acme Co ")["vendor"], " Acme Co ");
  EXPECT_EQ(fields("Acme Supplies\n", "   ")["vendor"], "Acme Supplies");
  EXPECT_EQ(fields("ab\nInvoice 7\ntax invoice")["vendor"], "bill.pdf");
  EXPECT_EQ(fields(std::string(100, 'v'))["vendor"].get<std::string>().size(), 80u);

  // Labels and the paper's own number are no part of the supplier's name.
  struct VendorCase {
    std::string_view text;
    std::optional<std::string> title;
    std::string vendor;
  };
  const VendorCase vendors[] = {
      {"TAX INVOICE\nFrom: Rapid Flow Plumbing Pty Ltd\nABN 12 345 678 901", std::nullopt, "Rapid Flow Plumbing Pty Ltd"},
      {"Sparky & Co Electrical - Invoice 221\nTotal $450.50", std::nullopt, "Sparky & Co Electrical"},
      {"Total $450.50", "Sparky & Co Electrical - Invoice 221", "Sparky & Co Electrical"},
      {"Tile World\nTotal $10", "Tax Invoice #INV-0042", "Tile World"},
      {"Bill to: Dana Lee\nDate: 5 March 2025\nSupplier - Acme Timber (Quote no. 17)", std::nullopt, "Acme Timber"},
      {"Tax invoice from Harbour Hardware\nTotal $12", std::nullopt, "Harbour Hardware"},
      {"Studio 54 Painting\nTotal $80", std::nullopt, "Studio 54 Painting"},
      {"Bills Plumbing Pty Ltd #7781\nTotal $80", std::nullopt, "Bills Plumbing Pty Ltd"},
      // An invoice the person sent, made out to a client and naming no one
      // it is from, is named for the client, never for a line of its items.
      {"TAX INVOICE\nInvoice number: INV-0042\nDate: 12/03/2026\nBill to: Brightside Cafe\n"
       "Description Qty Rate Amount\nLogo design 1 450.00 450.00\nTotal: $450.00",
       std::nullopt, "Brightside Cafe"},
      {"INVOICE 0042\nBill to\nBrightside Cafe\nLogo design 450.00\nTotal 450.00", std::nullopt, "Brightside Cafe"},
      {"Invoice\nClient: Harbour Yoga\nWebsite build 1,200.00", std::nullopt, "Harbour Yoga"},
      // One that says who it is from, above or by a label, is theirs.
      {"Sparky Electrical\nBill to: Dana Lee\nCall-out 95.00", std::nullopt, "Sparky Electrical"},
  };
  for (const VendorCase& v : vendors) EXPECT_EQ(fields(v.text, v.title)["vendor"], v.vendor) << v.text;

  EXPECT_EQ(fields("Textile supplies")["category"], "Tiling");
  EXPECT_EQ(fields("Hotel fuel surcharge")["category"], "Accommodation");
  EXPECT_EQ(fields("PLUMBER call-out")["category"], "Plumbing");
  EXPECT_EQ(fields("Groceries")["category"], "General");

  EXPECT_EQ(fields("A\n\n B \nC\nD\nE\nF")["summary"], "A \u00b7 B \u00b7 C \u00b7 D");
  EXPECT_EQ(fields("   \n")["summary"], "");
  EXPECT_EQ(text_of(fields("")),
            R"({"amount":0.0,"category":"General","date":")" + today() + R"(","summary":"","vendor":"bill.pdf"})");
}

}  // namespace
}  // namespace quorvel::fallback
