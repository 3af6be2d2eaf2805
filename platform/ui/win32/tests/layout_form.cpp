#include "platform/ui/win32/tests/layout_form.h"

namespace platform::ui::win32::testing {

LayoutForm::LayoutForm()
{
    SetBorderStyle(TFormBorderStyle::bsSizeToolWin);
    SetCaption(" Zentio. USB термометр");
    SetFont({ "MS Sans Serif", 11, 0, false, TFontCharset::Default, clWindowText });
    SetColor(clBlack);
    SetOuterBounds(256, 201, 302, 193);

    reading = new TLabel(this);
    reading->SetBounds(0, 33, 294, 110);
    reading->SetCaption("0 °C");
    reading->SetFont({ "Arial", 96, 0, true, TFontCharset::Russian, clLime });
    reading->SetAlignment(TAlignment::taCenter);
    reading->SetAlign(TAlign::alClient);

    list = new TListBox(this);
    list->SetBounds(304, 80, 17, 17);
    list->SetVisible(false);

    statusBar = new TStatusBar(this);
    statusBar->SetBounds(0, 143, 294, 19);
    statusBar->AddPanel(50);
    statusBar->AddPanel(50);
    statusBar->SetPanelText(1, "HID устройство не обнаружено...");
    statusBar->SetAlign(TAlign::alBottom);

    panel = new TPanel(this);
    panel->SetBounds(0, 0, 294, 33);
    panel->SetAlign(TAlign::alTop);

    caption = new TLabel(panel);
    caption->SetBounds(5, 10, 125, 13);
    caption->SetCaption("Kоррекция температуры");
    caption->SetAutoSize(true);

    field = new TSpinEdit(panel);
    field->SetBounds(152, 5, 131, 22);
    field->SetAnchors({ .right = true });
    field->OnChange = [this](TObject*) { events.push_back("change " + field->Text()); };

    OnCreate = [this](TObject*) { events.push_back("create"); };
    OnResize = [this](TObject*) { events.push_back("resize " + std::to_string(reading->Height())); };
}

} // namespace platform::ui::win32::testing
