#pragma once

#include "platform/ui/control.h"

#include <string>

namespace platform::ui {

enum class TAlignment { taLeftJustify, taCenter };

// The toolkit's side of a label.
class LabelPart : public ControlPart {
public:
    // The width of `text` in the label's font, in pixels.
    [[nodiscard]] virtual int TextWidth(const std::string& text) const = 0;
    virtual void SetAlignment(TAlignment alignment) = 0;
};

// A line of plain text drawn from the label's top edge, on its parent's
// colour (its font's colour is the text's); text wider than the label is cut
// off at its edges. With AutoSize its width follows its text.
class TLabel : public TControl {
public:
    explicit TLabel(TWinControl* parent);

    [[nodiscard]] const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& caption);
    [[nodiscard]] TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);
    [[nodiscard]] bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);

    [[nodiscard]] LabelPart& Part() const;

private:
    void FitWidth();

    std::string m_caption;
    TAlignment m_alignment = TAlignment::taLeftJustify;
    bool m_autoSize = false;
};

} // namespace platform::ui
