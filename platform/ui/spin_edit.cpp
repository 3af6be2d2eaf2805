#include "platform/ui/spin_edit.h"

#include "platform/text/integer_text.h"
#include "platform/ui/error_box.h"
#include "platform/ui/toolkit.h"

namespace platform::ui {

namespace {

// A new field holds the value 0.
constexpr const char* kInitialText = "0";

} // namespace

TSpinEdit::TSpinEdit(TWinControl* parent)
    : TWinControl(parent)
    , m_changes(kInitialText)
{
    AttachPart(MakePart(*this));
    Part().SetText(kInitialText);
}

SpinEditPart& TSpinEdit::Part() const
{
    return static_cast<SpinEditPart&>(*TControl::Part());
}

std::int32_t TSpinEdit::Value() const
{
    return platform::text::IntegerTextOr(Text(), MinValue);
}

void TSpinEdit::SetValue(std::int32_t value)
{
    WriteText(std::to_string(BoundedValue(value, MinValue, MaxValue)));
}

std::string TSpinEdit::Text() const
{
    return Part().Text();
}

bool TSpinEdit::AcceptsTyped(const std::string& typed, const std::string& decimalSeparator) const
{
    return AcceptsTypedText(typed, decimalSeparator);
}

void TSpinEdit::Step(StepDirection direction)
{
    WriteText(
        std::to_string(SteppedValue(Text(), MinValue, MaxValue, Increment, direction == StepDirection::Up)));
}

void TSpinEdit::WriteText(const std::string& text)
{
    Part().SetText(text);
    // The part tells the change as it makes it; a part that does not is told here.
    TextChanged(text);
}

void TSpinEdit::TextChanged(const std::string& text)
{
    if (m_changes.Changed(text) && OnChange)
        RunHandler([this] { OnChange(this); });
}

} // namespace platform::ui
