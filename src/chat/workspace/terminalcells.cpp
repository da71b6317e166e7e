/*
 * Classifies a code point as zero, one or two terminal columns. Low code points get a quick
 * answer, then the Unicode category picks out those of no width, and a binary search in a table of
 * wide ranges decides the rest.
 */
#include "chat/workspace/terminalcells.h"

#include <QChar>

#include <algorithm>
#include <iterator>
#include <utility>

namespace TerminalCells {

int width(char32_t c)
{
    // Control characters such as tab also get 1 here, so a caller has to handle them before asking
    // for a width.
    if (c < 0x300)
        return 1;
    const QChar::Category category = QChar::category(c);
    // Tested before the table because some marks lie inside wide ranges: U+3099 falls in 0x3041 to
    // 0x33FF but takes no column.
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || category == QChar::Other_Format)
        return 0;
    // The ranges include both ends and must stay sorted and free of overlaps, or the search below
    // picks the wrong one.
    static constexpr std::pair<char32_t, char32_t> wide[] = {
        { 0x1100, 0x115F },
        { 0x231A, 0x231B },
        { 0x2329, 0x232A },
        { 0x23E9, 0x23EC },
        { 0x23F0, 0x23F0 },
        { 0x23F3, 0x23F3 },
        { 0x25FD, 0x25FE },
        { 0x2614, 0x2615 },
        { 0x2648, 0x2653 },
        { 0x267F, 0x267F },
        { 0x2693, 0x2693 },
        { 0x26A1, 0x26A1 },
        { 0x26AA, 0x26AB },
        { 0x26BD, 0x26BE },
        { 0x26C4, 0x26C5 },
        { 0x26CE, 0x26CE },
        { 0x26D4, 0x26D4 },
        { 0x26EA, 0x26EA },
        { 0x26F2, 0x26F3 },
        { 0x26F5, 0x26F5 },
        { 0x26FA, 0x26FA },
        { 0x26FD, 0x26FD },
        { 0x2705, 0x2705 },
        { 0x270A, 0x270B },
        { 0x2728, 0x2728 },
        { 0x274C, 0x274C },
        { 0x274E, 0x274E },
        { 0x2753, 0x2755 },
        { 0x2757, 0x2757 },
        { 0x2795, 0x2797 },
        { 0x27B0, 0x27B0 },
        { 0x27BF, 0x27BF },
        { 0x2B1B, 0x2B1C },
        { 0x2B50, 0x2B50 },
        { 0x2B55, 0x2B55 },
        { 0x2E80, 0x303E },
        { 0x3041, 0x33FF },
        { 0x3400, 0x4DBF },
        { 0x4E00, 0x9FFF },
        { 0xA000, 0xA4CF },
        { 0xA960, 0xA97F },
        { 0xAC00, 0xD7A3 },
        { 0xF900, 0xFAFF },
        { 0xFE10, 0xFE19 },
        { 0xFE30, 0xFE6F },
        { 0xFF00, 0xFF60 },
        { 0xFFE0, 0xFFE6 },
        { 0x16FE0, 0x16FE4 },
        { 0x17000, 0x18AFF },
        { 0x1B000, 0x1B2FF },
        { 0x1F004, 0x1F004 },
        { 0x1F0CF, 0x1F0CF },
        { 0x1F18E, 0x1F18E },
        { 0x1F191, 0x1F19A },
        { 0x1F200, 0x1F2FF },
        { 0x1F300, 0x1F64F },
        { 0x1F680, 0x1F6FF },
        { 0x1F7E0, 0x1F7EB },
        { 0x1F90C, 0x1F9FF },
        { 0x1FA70, 0x1FAFF },
        { 0x20000, 0x2FFFD },
        { 0x30000, 0x3FFFD },
    };
    // Finds the first range that starts after `c`, so only the one before it can hold `c`. For
    // 0x4E2D that is 0x4E00 to 0x9FFF, giving 2; for 0x2616 it is 0x2614 to 0x2615, which ends too
    // early, giving 1.
    const auto* range = std::upper_bound(std::begin(wide), std::end(wide), c,
        [](char32_t value, const std::pair<char32_t, char32_t>& r) { return value < r.first; });
    return range != std::begin(wide) && c <= (range - 1)->second ? 2 : 1;
}

} // namespace TerminalCells
