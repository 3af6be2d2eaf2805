#include "platform/ui/align_rule.h"

#include <algorithm>

namespace platform::ui {

std::vector<Bounds> AlignBounds(int clientWidth, int clientHeight, std::span<const AlignedControl> controls)
{
    std::vector<Bounds> placed;
    placed.reserve(controls.size());
    for (const AlignedControl& control : controls)
        placed.push_back(control.bounds);

    int top = 0;
    int bottom = clientHeight;
    for (std::size_t index = 0; index < controls.size(); ++index) {
        if (controls[index].align != TAlign::alTop)
            continue;
        placed[index] = { 0, top, clientWidth, controls[index].bounds.height };
        top += controls[index].bounds.height;
    }
    for (std::size_t index = 0; index < controls.size(); ++index) {
        if (controls[index].align != TAlign::alBottom)
            continue;
        bottom -= controls[index].bounds.height;
        placed[index] = { 0, bottom, clientWidth, controls[index].bounds.height };
    }
    for (std::size_t index = 0; index < controls.size(); ++index) {
        if (controls[index].align != TAlign::alClient)
            continue;
        const Bounds& kept = controls[index].bounds;
        const int width = clientWidth >= 0 ? clientWidth : kept.width;
        const int height = bottom - top >= 0 ? bottom - top : kept.height;
        placed[index] = { 0, top, width, height };
    }
    return placed;
}

int RightAnchoredWidth(int clientWidth, int left, int rightMargin)
{
    return std::max(0, clientWidth - rightMargin - left);
}

} // namespace platform::ui
