#include "bench/form_access.h"

#include "app/Unit1.h"
#include "platform/ui/label.h"
#include "platform/ui/list_box.h"
#include "platform/ui/qt/widgets.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace bench {

TJvHidDeviceController& Controller(TForm1& form)
{
    return *form.hid;
}

int DeviceEntryCount(TForm1& form)
{
    return form.ListBox1->Count();
}

QWidget& ReadingWidget(TForm1& form)
{
    return *platform::ui::qt::Widget(*form.tem);
}

QString ReadingText(TForm1& form)
{
    return platform::ui::qt::Label(*form.tem)->text();
}

int ReadingNumber(const QString& text)
{
    return text.section(QLatin1Char(' '), 0, 0).toInt();
}

ReadingPaintWatch::ReadingPaintWatch(TForm1& form, std::function<void(const QString& text)> painted)
    : m_form(form)
    , m_reading(ReadingWidget(form))
    , m_painted(std::move(painted))
{
    m_reading.installEventFilter(this);
}

ReadingPaintWatch::~ReadingPaintWatch()
{
    m_reading.removeEventFilter(this);
}

bool ReadingPaintWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_reading || event->type() != QEvent::Paint)
        return false;
    // A filter sees the event before the widget: let the widget paint first,
    // so that what is timed and counted is a painted frame.
    watched->event(event);
    m_painted(ReadingText(m_form));
    return true;
}

} // namespace bench
