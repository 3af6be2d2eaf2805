/*
 * An event filter on the application object sees the Show event of every QMessageBox, copies what
 * the box displays at that moment and queues a zero timer that clicks its OK button.
 */
#include "platform/ui/qt/testing/message_box_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace platform::ui::testing {

MessageBoxWatcher::MessageBoxWatcher()
{
    // qApp is null until an application object exists, so the watcher has to be made after it.
    qApp->installEventFilter(this);
}

MessageBoxWatcher::~MessageBoxWatcher()
{
    qApp->removeEventFilter(this);
}

bool MessageBoxWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            m_seen.push_back(
                { box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->isModal() });
            // Pressed from the box's own loop, once it runs.
            QTimer::singleShot(0, box, [box = QPointer<QMessageBox>(box)] {
                // A box without an OK button is recorded but stays open.
                if (box != nullptr && box->button(QMessageBox::Ok) != nullptr)
                    box->button(QMessageBox::Ok)->click();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform::ui::testing
