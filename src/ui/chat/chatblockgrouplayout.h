#pragma once

#include <QVBoxLayout>

#include <array>
#include <utility>

// The layout of a group of a message's block views: a column that keeps
// its heights for the last few widths asked until its views change. The
// layouts above it ask at more than one width per pass, and a plain box
// layout, which keeps one, went through all its views again each time.
class ChatBlockGroupLayout final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;
    void invalidate() override;

private:
    struct Height {
        int width = -1;
        int height = 0;
        int minimum = 0;
    };
    const Height& heightsFor(int width) const;

    mutable std::array<Height, 3> m_heights {};
    mutable std::size_t m_next = 0;
};
