#pragma once

#include <cstdint>
#include <string>

namespace platform::ui {

// A colour: a red, green and blue value, or one of the system's colours,
// which the toolkit part resolves at the time it draws.
struct TColor {
    enum class System : std::uint8_t {
        None, // the red, green and blue value stands
        ButtonFace, // the face of buttons, panels and status bars
        WindowText, // text in windows
    };

    System system = System::None;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const TColor&, const TColor&) = default;
};

inline constexpr TColor clBlack { TColor::System::None, 0, 0, 0 };
inline constexpr TColor clLime { TColor::System::None, 0, 255, 0 };
inline constexpr TColor clBtnFace { TColor::System::ButtonFace, 0, 0, 0 };
inline constexpr TColor clWindowText { TColor::System::WindowText, 0, 0, 0 };

enum class TFontCharset : std::uint8_t {
    Default, // the system's default character set
    Russian, // Cyrillic
};

// A font by face, size and style. The size is either a character height in
// pixels (Height > 0) or a size in points (Height 0, Size > 0); with both 0
// the system's default size stands. Faces the system lacks are the toolkit
// part's to substitute.
struct TFont {
    std::string Name;
    int Height = 0;
    int Size = 0;
    bool Bold = false;
    TFontCharset Charset = TFontCharset::Default;
    TColor Color = clWindowText;

    friend bool operator==(const TFont&, const TFont&) = default;
};

} // namespace platform::ui
