#pragma once
// The fonts the screens name: "Helvetica" and "Helvetica-Bold" (fontconfig gives Nimbus Sans)
// and "LucidaGrande" (whatever fontconfig gives for "Lucida Grande"). A point is one pixel:
// sizes are pixel sizes, never point sizes (offscreen Qt takes 96 dots per inch, so a point
// size would draw a third larger).
#include <string_view>

#include <QFont>

namespace vantrel {

// The font for a name as the screens write it; "-Bold" at the end of the name selects the
// bold weight of the family before it.
QFont namedFont(std::string_view name, qreal pixels);

inline QFont helvetica(qreal pixels) { return namedFont("Helvetica", pixels); }
inline QFont helveticaBold(qreal pixels) { return namedFont("Helvetica-Bold", pixels); }

}  // namespace vantrel
