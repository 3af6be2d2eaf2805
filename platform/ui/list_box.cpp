#include "platform/ui/list_box.h"

#include "platform/ui/toolkit.h"

namespace platform::ui {

TListBox::TListBox(TWinControl* parent)
    : TWinControl(parent)
{
    AttachPart(MakePart(*this));
}

const std::string& TListBox::Item(int index) const
{
    return m_items.at(static_cast<std::size_t>(index)).text;
}

TObject* TListBox::Object(int index) const
{
    return m_items.at(static_cast<std::size_t>(index)).object;
}

int TListBox::Add(const std::string& text)
{
    m_items.push_back({ text, nullptr });
    return Count() - 1;
}

void TListBox::SetObject(int index, TObject* object)
{
    m_items.at(static_cast<std::size_t>(index)).object = object;
}

void TListBox::Clear()
{
    m_items.clear();
}

} // namespace platform::ui
