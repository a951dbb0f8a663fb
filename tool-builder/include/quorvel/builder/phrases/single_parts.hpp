#pragma once
// One chosen piece looked at once more: a request to print or save makes it
// a print-or-save part; a plain text box or card chosen for a reminder or a
// generated report is not placed, and the person may get a note that no
// part does that yet. Also whether the request asks to flag rows.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// Asks to print or save.
inline constexpr std::array<std::string_view, 4> kPrintOrSavePhrases{" print", " pdf", " save as", " download"};
// Asks to be alerted ...
inline constexpr std::array<std::string_view, 6> kAlertWords{" remind", " warn", " alert", " notif", " alarm", " flag"};
// ... when something comes about.
inline constexpr std::array<std::string_view, 15> kConditionWords{
    " when ",   " if ", " due",   " before ", " overdue", " expir",  " days", " runs out",
    " run out", " low", " over ", " past ",   " late",    " missed", " clash"};
// Asks for something made or checked for the person.
inline constexpr std::array<std::string_view, 14> kGeneratedReportPhrases{
    " generate", " draft ",     " drafts ",         " assemble",       " report for", " report to", " checker",
    " checks ",  " check that", " works out which", " work out which", " suggest",    " recommend", " automatic"};
// Asks to flag or colour the rows that need attention.
inline constexpr std::array<std::string_view, 53> kFlagRowPhrases{
    " flag",           " highlight",     " colour",       " color",
    " red ",           " amber",         " green ",       " overdue",
    " running low",    " run low",       " low on",       " below ",
    " under the ",     " over the ",     " over budget",  " exceed",
    " due soon",       " coming up",     " expir",        " out of date",
    " warn",           " unpaid",        " missing",      " late ",
    " mark the",       " show me which", " stand out",    " at a glance which",
    " reorder",        " restock",       " run out",      " running out",
    " run short",      " tell me which", " tell me what", " tell me when",
    " who hasn't",     " who has not",   " still owes",   " haven't paid",
    " not yet ",       " past due",      " behind",       " remind",
    " alert me",       " an alert",      " nudge",        " is due",
    " are due",        " falls due",     " comes due",    " when it's time",
    " when it is time"};

// What becomes of the one chosen piece.
struct SinglePartOutcome {
  enum class Kind { Keep, Replace, PlaceNothing };
  Kind kind = Kind::Keep;
  library::Piece piece;             // the piece that replaces it (Replace)
  std::optional<std::string> note;  // for the person (PlaceNothing)
};

// For exactly one chosen piece: replaced by "Print or save" on a print word
// (tables, invoices and exports kept), and for a card or callout, placed
// nowhere when it stands for a reminder (no note when the unmet-asks notes
// or the row flags cover it) or a generated report (with no_part_note).
SinglePartOutcome print_or_note_for_single_part(std::string_view request, std::string_view request_words,
                                                std::span<const library::Piece> pieces);

// "You asked for “…”. Quorvel has no part that does that yet, so nothing was
// put on the page for it."
std::string no_part_note(std::string_view request);

// Whether the request asks to flag or colour the rows that need attention.
bool asks_to_flag_rows(std::string_view request);

}  // namespace quorvel::builder
