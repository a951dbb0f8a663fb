#pragma once
// Something filled in once per row and printed (a letter to each tenant,
// address labels, a receipt for each sale, name tags): its title, or none,
// and never for a request that asks for text to be written or reworded.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::builder {

// A printed noun right after one of these means something else ("raffle ticket").
inline constexpr std::array<std::string_view, 11> kOtherMeaningWords{
    "sim", "flash", "debit", "score", "credit", "memory", "raffle", "playing", "parking", "lottery", "speeding"};
// Words of printing.
inline constexpr std::array<std::string_view, 5> kPrintWords{"print", "prints", "printed", "printing", "printable"};
// So many to a page.
inline constexpr std::array<std::string_view, 8> kPerPagePhrases{
    " to a page", " to a sheet", " per page", " per sheet", " to the page", " on a page", " on a sheet", " to an a4"};
// The tool is to write or reword text, not print a thing.
inline constexpr std::array<std::string_view, 15> kWritingJobPhrases{
    " write me ",       " writes me ", " draft ",       " drafts ",         " help me write ",
    " helps me write ", " word it ",   " turn my ",     " turns my ",       " from my notes ",
    " polite ",         " politer",    " sound better", " in better words", " rewrite"};
// A letter, labels, receipts … filled in for each row (" print labels" stands twice).
inline constexpr std::array<std::string_view, 95> kLetterPhrases{" letter to each",
                                                                 " letter for each",
                                                                 " letters to each",
                                                                 " letters to all",
                                                                 " letter to every",
                                                                 " letter for every",
                                                                 " letter for the ",
                                                                 " form letter",
                                                                 " mail merge",
                                                                 " standard letter",
                                                                 " same letter",
                                                                 " a certificate for",
                                                                 " certificate for each",
                                                                 " print a letter",
                                                                 " print the letter",
                                                                 " reminder letter",
                                                                 " thank you letter",
                                                                 " thank-you letter",
                                                                 " a letter that says",
                                                                 " a letter with their",
                                                                 " a letter with the ",
                                                                 " an invitation for each",
                                                                 " invitation to each",
                                                                 " letter for whichever",
                                                                 " letter for whoever",
                                                                 " letter for who",
                                                                 " a letter for ",
                                                                 " letter to whichever",
                                                                 " letter to whoever",
                                                                 " filled in for",
                                                                 " with their name filled",
                                                                 " with the gaps",
                                                                 " address labels",
                                                                 " sheet of labels",
                                                                 " print labels",
                                                                 " labels for ",
                                                                 " mailing labels",
                                                                 " a label for each",
                                                                 " labels to print",
                                                                 " print the labels",
                                                                 " proper invoice",
                                                                 " make an invoice",
                                                                 " print an invoice",
                                                                 " produce an invoice",
                                                                 " invoice for each",
                                                                 " invoice i can",
                                                                 " invoice to send",
                                                                 " invoice to print",
                                                                 " into an invoice",
                                                                 " an invoice for ",
                                                                 " print a receipt",
                                                                 " receipt for each",
                                                                 " receipt for the",
                                                                 " give them a receipt",
                                                                 " proper receipt",
                                                                 " tax receipt",
                                                                 " a receipt i can",
                                                                 " receipt to print",
                                                                 " a receipt for ",
                                                                 " name tag",
                                                                 " name badge",
                                                                 " tag for each",
                                                                 " tags for ",
                                                                 " gift tags",
                                                                 " seed labels",
                                                                 " plant labels",
                                                                 " pen card",
                                                                 " a card for each",
                                                                 " cards for each",
                                                                 " place cards",
                                                                 " a slip for each",
                                                                 " voucher for each",
                                                                 " ticket for each",
                                                                 " a sign for each",
                                                                 " print one for each",
                                                                 " printed for each",
                                                                 " print out for each",
                                                                 " a certificate",
                                                                 " quote for each",
                                                                 " a quote i can",
                                                                 " statement for each",
                                                                 " print labels",
                                                                 " labels for my",
                                                                 " labels for the",
                                                                 " label each",
                                                                 " print a label",
                                                                 " print the tags",
                                                                 " print tags",
                                                                 " tags to print",
                                                                 " cards to print",
                                                                 " print cards",
                                                                 " print a card",
                                                                 " a card to print",
                                                                 " print them as cards",
                                                                 " print the cards"};
// The printed nouns and the family title each belongs to, families in the
// order they are tried.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kPrintedNouns{{
    {"ticket", "Ticket"},
    {"tickets", "Ticket"},
    {"slip", "Pay slip"},
    {"slips", "Pay slip"},
    {"payslip", "Pay slip"},
    {"payslips", "Pay slip"},
    {"card", "Card"},
    {"cards", "Card"},
    {"badge", "Labels"},
    {"badges", "Labels"},
    {"tag", "Labels"},
    {"tags", "Labels"},
    {"label", "Labels"},
    {"labels", "Labels"},
    {"sticker", "Labels"},
    {"stickers", "Labels"},
    {"voucher", "Voucher"},
    {"vouchers", "Voucher"},
    {"coupon", "Voucher"},
    {"coupons", "Voucher"},
    {"certificate", "Certificate"},
    {"certificates", "Certificate"},
    {"invitation", "Invitation"},
    {"invitations", "Invitation"},
    {"invite", "Invitation"},
    {"invites", "Invitation"},
    {"receipt", "Receipt"},
    {"receipts", "Receipt"},
    {"statement", "Statement"},
    {"statements", "Statement"},
    {"notice", "Notice"},
    {"notices", "Notice"},
}};

// The title of the printed thing the request words (lower-cased, one blank
// at each end) ask for: "Letter", "Labels", "Receipt", "Invoice",
// "Invitation", "Certificate", "Card" by the letter phrases, or the family
// title of a printed noun the words make plain is printed.
std::optional<std::string> printed_thing_title(std::string_view words);

}  // namespace quorvel::builder
