#pragma once

#include "platform/ui/control.h"
#include "platform/ui/graphics.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

// What every Qt part of a control shares: one widget that shows the control.
namespace platform::ui::qt {

// The widget behind a part, whatever the part's interface.
class WidgetPart {
public:
    virtual ~WidgetPart() = default;
    [[nodiscard]] virtual QWidget* Widget() const = 0;
};

[[nodiscard]] QColor ToQColor(const TColor& color);

// A font by face, size and style on top of `standard`, the system's font for
// the kind of widget: an empty face keeps the standard face, and a font with
// neither height nor size the standard size. Qt's fonts are Unicode, so the
// character set needs no mapping.
[[nodiscard]] QFont ToQFont(const TFont& font, const QFont& standard);

// The parent control's widget, which the widget of a new control goes into.
[[nodiscard]] QWidget* ParentWidget(const TControl& control);

template <class Interface, class W> class WidgetPartOf : public Interface, public WidgetPart {
public:
    explicit WidgetPartOf(W* widget)
        : m_widget(widget)
    {
    }
    ~WidgetPartOf() override { delete m_widget; }

    WidgetPartOf(const WidgetPartOf&) = delete;
    WidgetPartOf& operator=(const WidgetPartOf&) = delete;

    [[nodiscard]] QWidget* Widget() const override { return m_widget; }
    [[nodiscard]] W* Typed() const { return m_widget; }

    void SetBounds(const Bounds& bounds) override
    {
        m_widget->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    }
    void SetVisible(bool visible) override { m_widget->setVisible(visible); }
    // The control's colour fills its background.
    void SetColor(const TColor& color) override
    {
        QPalette colours = m_widget->palette();
        colours.setColor(QPalette::Window, ToQColor(color));
        m_widget->setPalette(colours);
        m_widget->setAutoFillBackground(true);
    }
    void SetFont(const TFont& font) override
    {
        m_widget->setFont(ToQFont(font, QApplication::font(m_widget)));
        QPalette colours = m_widget->palette();
        colours.setColor(QPalette::WindowText, ToQColor(font.Color));
        m_widget->setPalette(colours);
    }
    void SetText(const std::string& /*text*/) override { }
    void SetFocus() override { m_widget->setFocus(); }
    void SetName(const std::string& name) override { m_widget->setObjectName(QString::fromStdString(name)); }

private:
    W* m_widget;
};

} // namespace platform::ui::qt
