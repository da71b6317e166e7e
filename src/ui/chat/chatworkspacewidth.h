#pragma once

// How wide the task workspace beside a conversation is drawn. The stored
// width is the user's last choice; layout only clamps it for display.
namespace ChatWorkspaceWidth {

inline constexpr double lowerBound = 300;
inline constexpr double upperLimit = 720;
inline constexpr double defaultWidth = 420;
inline constexpr double conversationMinimum = 500;
inline constexpr double handleWidth = 8;
// The step of the handle's keyboard and accessibility adjustments.
inline constexpr double step = 24;

struct Range {
    double lower = lowerBound;
    double upper = lowerBound;
    double clamp(double width) const { return width < lower ? lower : (width > upper ? upper : width); }
    friend bool operator==(const Range&, const Range&) = default;
};

// The widths the handle may choose on a page `pageWidth` wide.
Range allowedRange(double pageWidth);
// The width shown for a stored width.
double shownWidth(double pageWidth, double storedWidth);

} // namespace ChatWorkspaceWidth
