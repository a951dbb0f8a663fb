#pragma once
// What the model proposed for a card or a letter, fitted to the tool: a
// list's photo shown first on a card when the request asks to see it, and a
// letter's placeholders pointed at the list's real column names.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::builder {

// Request phrases that ask to see the photo first.
inline constexpr std::array<std::string_view, 35> kPhotoFirstPhrases{
    " photo at a time",    " one photo",         " picture at a time",  " one picture",       " show me the photo",
    " shows me the photo", " show the photo",    " shows the photo",    " see the photo",     " show me the picture",
    " show the picture",   " shows the picture", " show me a photo",    " show a photo",      " show me a picture",
    " show a picture",     " from the photo",    " from a photo",       " from the picture",  " from a picture",
    " by the photo",       " shows who it is",   " show who it is",     " who it is",         " photo filling",
    " photo fills",        " picture filling",   " picture fills",      " look at the photo", " look at the picture",
    " photo comes up",     " picture comes up",  " flash up the photo", " put up the photo",  " put up a photo"};

// The card's (show, reveal) lists: with a photo phrase in the request and
// the list's first photo column not shown yet, that photo alone is shown and
// the old show and reveal lists (photo left out, equal neighbours once, at
// most three names) are revealed. Otherwise both unchanged.
std::pair<std::vector<std::string>, std::vector<std::string>> photo_card_columns(
    std::string_view request, std::span<const std::string> show, std::span<const std::string> reveal,
    std::span<const std::string> photo_columns);

// Each "{...}" of at most 40 bytes made a column placeholder: "{today}", the
// column its key names (exactly, without trailing "s", or by containing one
// another when both are longer than 3 bytes), else "[words]" in brackets.
std::string fit_placeholders_to_columns(std::string_view text, std::span<const std::string> columns);

}  // namespace quorvel::builder
