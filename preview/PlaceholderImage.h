#pragma once
// Placeholder pictures: "/_vantrel_placeholder/<size>/<fill>/<label colour>" answers a PNG of
// that size filled with the first colour and labelled with the size in the second.
//
// The path is read raw: the query is cut off, nothing is percent-decoded and letter case is
// kept. Pieces are the texts between "/": piece 2 is the size, piece 3 the fill colour and
// piece 4 the label colour; later pieces are ignored. The size is split at a lower-case "x"
// only:
//   two parts   W and H are the integer values of the trimmed parts; the label joins the
//               trimmed parts as written with " x " ("0300x0200" gives "0300 x 0200");
//   one part    W = H = its integer value; the label is the part twice, joined by " x ";
//   three+      W = H = 250, labelled "250 x 250".
// W and H must each lie in 1–4096; otherwise there is no picture (a size of 100000 would
// ask for gigabytes, and 0 or a non-number has nothing to draw).
// A present but empty colour piece counts as given (and draws black); the defaults are
// "DCDCDC" for the fill and "000000" for the label.
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct PlaceholderRequest {
    int width = 0;
    int height = 0;
    std::string label;
    std::string fillColour;
    std::string labelColour;
    bool operator==(const PlaceholderRequest&) const = default;
};

// True for the paths that the placeholder answers: the lower-cased path begins with
// "/_vantrel_placeholder".
bool isPlaceholderPath(std::string_view path);

// The request that a raw path names, or nothing (fewer than three pieces, or a size outside
// 1–4096).
std::optional<PlaceholderRequest> parsePlaceholderPath(std::string_view rawPath);

// The reply for a raw path: status 200 with the PNG bytes (a data reply with no Content-Type of
// its own: the router's default for a last piece without "." is "image/png"), or status 404 with
// no bytes, answered through the router's not-found page. A path without a size, a size out of
// bounds, no registered renderer or a failed drawing all give 404; the last two are logged.
struct PlaceholderReply {
    int status = 404;
    std::string bytes;
};
PlaceholderReply placeholderReply(std::string_view rawPath);

}  // namespace vantrel
