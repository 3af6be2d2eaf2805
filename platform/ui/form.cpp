#include "platform/ui/form.h"

#include "platform/ui/error_box.h"
#include "platform/ui/toolkit.h"

namespace platform::ui {

TForm::TForm()
    : TWinControl(nullptr)
{
    AttachPart(MakePart(*this));
}

TForm::~TForm() = default;

FormPart& TForm::Part() const
{
    return static_cast<FormPart&>(*TControl::Part());
}

void TForm::SetCaption(const std::string& caption)
{
    m_caption = caption;
    Part().SetText(m_caption);
}

void TForm::SetBorderStyle(TFormBorderStyle style)
{
    Part().SetBorderStyle(style);
}

void TForm::SetOuterBounds(int left, int top, int width, int height)
{
    Part().SetOuterBounds({ left, top, width, height });
}

void TForm::Show()
{
    Part().Show();
}

void TForm::DoCreate()
{
    if (OnCreate)
        RunHandler([this] { OnCreate(this); });
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    bool answered = !OnCloseQuery;
    if (OnCloseQuery) {
        RunHandler([this, &canClose, &answered] {
            OnCloseQuery(this, canClose);
            answered = true;
        });
    }
    const bool agreed = answered && canClose;
    if (agreed && OnCloseAgreed)
        OnCloseAgreed();
    return agreed;
}

void TForm::Resized()
{
    if (OnResize)
        RunHandler([this] { OnResize(this); });
}

} // namespace platform::ui
