#include "platform/ui/error_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace platform::ui {

void ShowException(const std::exception& error)
{
    // The application title is the application's name (TApplication sets it).
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
        QString::fromUtf8(error.what()) + QLatin1Char('.'), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("errorBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace platform::ui
