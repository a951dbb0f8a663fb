#pragma once
// Work on one picture (a plan, a photo, a scan): which works the request asks
// for (stamp and count, trace areas, lengths or angles, draw and write,
// place a sign), the part's title from them, and the note for a change that
// asks for what the tool's picture part already does.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

// The request names a picture ...
inline constexpr std::array<std::string_view, 11> kPictureWords{" plan ",      " plans ",    " photo",   " picture",
                                                                " image",      " drawing ",  " diagram", " scan ",
                                                                " screenshot", " blueprint", " homework"};
// ... to be touched ...
inline constexpr std::array<std::string_view, 9> kTouchWords{
    " click", " press on", " tap on", " trace", " draw round", " go round", " mark out", " point to", " point at"};
// ... stamped with marks and counted ...
inline constexpr std::array<std::string_view, 10> kStampPhrases{
    " stamp",          " a mark for each", " mark for each",    " dot for each",      " little mark",
    " different mark", " mark each one",   " tick and a cross", " ticks and crosses", " put a dot"};
// ... traced for areas, lengths or angles (only with a touch word) ...
inline constexpr std::array<std::string_view, 8> kAreaPhrases{
    " area", " square metre", " square meter", " sq m", " how big", " acres", " hectares", " the size of each room"};
inline constexpr std::array<std::string_view, 6> kLengthPhrases{" how long",      " length of",   " distance",
                                                                " how far it is", " measure the", " metres of"};
inline constexpr std::array<std::string_view, 3> kAnglePhrases{" angle", " degrees", " bends"};
// ... drawn and written on ...
inline constexpr std::array<std::string_view, 10> kDrawPhrases{
    " write on",   " draw on",  " in red",   " circle round",        " circles round",
    " mark it up", " annotate", " scribble", " words in the margin", " ticks crosses"};
// ... or given a sign or logo to see how it looks ...
inline constexpr std::array<std::string_view, 10> kSignPhrases{" put their sign on",
                                                               " put the sign on",
                                                               " put a sign on",
                                                               " sign on it",
                                                               " put their logo",
                                                               " put the logo",
                                                               " overlay",
                                                               " mock up",
                                                               " what a sign will look like",
                                                               " what the sign will look like"};
// ... moved or sized.
inline constexpr std::array<std::string_view, 4> kSignMovePhrases{" move", " size", " drag", " look"};
// Asks that a picture-work part already meets: saving the marked picture ...
inline constexpr std::array<std::string_view, 6> kSaveMarkedPhrases{" save the marked",    " save it as a new picture",
                                                                    " as a new picture",   " save a copy of the marked",
                                                                    " keep the clean one", " send back the marked"};
// ... areas written on the plan ...
inline constexpr std::array<std::string_view, 6> kAreaOnPlanPhrases{" name and area on the plan", " write each room",
                                                                    " write the area on",         " label each room",
                                                                    " name on the plan",          " area on the plan"};
// ... areas added up ...
inline constexpr std::array<std::string_view, 6> kAreasAddedPhrases{" add all the rooms up",   " add them all up",
                                                                    " total of all the rooms", " total area",
                                                                    " add the rooms up",       " add up all the areas"};
// ... stamps counted.
inline constexpr std::array<std::string_view, 3> kStampCountPhrases{" count them", " count each kind",
                                                                    " how many of each"};

// The works the request words ask for on a picture, in the order stamp,
// area, length, angle, draw, words, sign; none without a picture word or a
// work.
std::optional<std::vector<std::string>> picture_work_from_words(std::string_view words);

// "Plan to measure", "Mark and count", "Photo to measure", "Photo with the
// sign on it" or "Picture to mark up".
std::string picture_work_title(std::span<const std::string> works);

// "“Garden plan” does that already: …" when the request asks for what the
// picture-work part already does (save the marked picture, areas on the
// plan or added up, stamps counted); none otherwise.
std::optional<std::string> asks_marked_picture_extras(std::string_view request, const core::WidgetNode& part);

}  // namespace quorvel::builder
