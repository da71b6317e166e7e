/*
 * Answers both height questions from one small table of widths, filled from the box layout's own
 * calculation on a miss and emptied whenever the layout is invalidated.
 */
#include "ui/chat/chatblockgrouplayout.h"

int ChatBlockGroupLayout::heightForWidth(int width) const { return heightsFor(width).height; }

int ChatBlockGroupLayout::minimumHeightForWidth(int width) const { return heightsFor(width).minimum; }

void ChatBlockGroupLayout::invalidate()
{
    m_heights.fill({});
    QVBoxLayout::invalidate();
}

const ChatBlockGroupLayout::Height& ChatBlockGroupLayout::heightsFor(int width) const
{
    for (const Height& known : m_heights) {
        if (known.width == width)
            return known;
    }
    Height& slot = m_heights[m_next];
    // Round robin: once slots 0, 1 and 2 are taken, the next new width overwrites slot 0.
    m_next = (m_next + 1) % m_heights.size();
    slot = { width, QVBoxLayout::heightForWidth(width), 0 };
    // The box layout's minimum asks heightForWidth() first, which finds the slot.
    slot.minimum = QVBoxLayout::minimumHeightForWidth(width);
    return slot;
}
