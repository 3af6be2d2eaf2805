#include "platform/ui/qt/widgets.h"

#include "platform/ui/label.h"
#include "platform/ui/qt/widget_part.h"
#include "platform/ui/spin_edit.h"
#include "platform/ui/status_bar.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace platform::ui::qt {

QColor ToQColor(const TColor& color)
{
    switch (color.system) {
    case TColor::System::ButtonFace:
        return QApplication::palette().color(QPalette::Button);
    case TColor::System::WindowText:
        return QApplication::palette().color(QPalette::WindowText);
    case TColor::System::None:
        break;
    }
    return { color.red, color.green, color.blue };
}

QFont ToQFont(const TFont& font, const QFont& standard)
{
    QFont result = standard;
    if (!font.Name.empty()) {
        QString face = QString::fromStdString(font.Name);
        // "MS Sans Serif" is a Windows face; "Arial" (Liberation Sans on Linux)
        // takes its place: its widths match the layout's, where the system's own
        // substitute would be wider.
        if (face == QStringLiteral("MS Sans Serif") && !QFontDatabase::hasFamily(face))
            face = QStringLiteral("Arial");
        result = QFont(face);
        if (standard.pointSizeF() > 0)
            result.setPointSizeF(standard.pointSizeF());
        else
            result.setPixelSize(standard.pixelSize());
    }
    if (font.Height > 0)
        result.setPixelSize(font.Height);
    else if (font.Size > 0)
        result.setPointSize(font.Size);
    if (font.Bold)
        result.setBold(true);
    return result;
}

QWidget* ParentWidget(const TControl& control)
{
    return control.Parent() != nullptr ? Widget(*control.Parent()) : nullptr;
}

QWidget* Widget(const TControl& control)
{
    const auto* part = dynamic_cast<const WidgetPart*>(control.Part());
    return part != nullptr ? part->Widget() : nullptr;
}

QLabel* Label(const TLabel& label)
{
    return static_cast<QLabel*>(Widget(label));
}

QLineEdit* Editor(const TSpinEdit& spinEdit)
{
    return Widget(spinEdit)->findChild<QLineEdit*>(QStringLiteral("editor"));
}

QToolButton* UpButton(const TSpinEdit& spinEdit)
{
    return Widget(spinEdit)->findChild<QToolButton*>(QStringLiteral("upButton"));
}

QToolButton* DownButton(const TSpinEdit& spinEdit)
{
    return Widget(spinEdit)->findChild<QToolButton*>(QStringLiteral("downButton"));
}

QLabel* StatusPanel(const TStatusBar& statusBar, int index)
{
    return Widget(statusBar)->findChild<QLabel*>(QStringLiteral("panel%1").arg(index));
}

} // namespace platform::ui::qt
