#include "app/reading_font.h"

namespace {

constexpr std::int32_t kDesignHeight = 110;
constexpr std::int32_t kDesignPoints = 72;

} // namespace

std::int32_t ReadingFontPoints(std::int32_t temHeight)
{
    // A widget is at most 16777215 pixels high, so the product stays within 32 bits.
    return temHeight * kDesignPoints / kDesignHeight;
}
