/*
 * Derives the workspace's widths from the page's: a page of 1000 allows 300 to 492, one of 700
 * just 300.
 */
#include "ui/chat/chatworkspacewidth.h"

#include <algorithm>

namespace ChatWorkspaceWidth {

Range allowedRange(double pageWidth)
{
    const double upper = std::max(lowerBound, std::min(upperLimit, pageWidth - conversationMinimum - handleWidth));
    return { lowerBound, upper };
}

double shownWidth(double pageWidth, double storedWidth)
{
    return std::min(allowedRange(pageWidth).upper, std::max(lowerBound, storedWidth));
}

} // namespace ChatWorkspaceWidth
