#pragma once

#include <span>
#include <vector>

namespace platform::ui {

// How a control sits in its parent's client area when the parent is resized.
enum class TAlign {
    alNone, // stays where it is
    alTop, // along the top edge, full width, its own height
    alBottom, // along the bottom edge, full width, its own height
    alClient, // fills what the others leave
};

struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct AlignedControl {
    TAlign align = TAlign::alNone;
    Bounds bounds;
};

// The new bounds of each control, in the order given, for a client area of
// `clientWidth` × `clientHeight`. The controls along the top are placed first,
// then those along the bottom, each kind in the order given, and a client
// control takes what is left. Where nothing is left (the edges have met or
// crossed) a client control keeps its extent in that direction.
[[nodiscard]] std::vector<Bounds> AlignBounds(
    int clientWidth, int clientHeight, std::span<const AlignedControl> controls);

// The width of a control anchored to its parent's right edge as well as its
// left: its right edge stays `rightMargin` pixels in from the parent's, and a
// parent too narrow for that leaves it no width at all.
[[nodiscard]] int RightAnchoredWidth(int clientWidth, int left, int rightMargin);

} // namespace platform::ui
