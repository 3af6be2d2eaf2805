#include "platform/ui/error_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <vector>

namespace platform::ui {

namespace {

// Only the main thread shows boxes, so these need no lock.
bool g_ending = false;
// The boxes that are open, innermost last: a handler that runs in a box's own
// loop can open another one.
std::vector<QPointer<QMessageBox>> g_openBoxes;

} // namespace

void ShowException(const std::exception& error)
{
    if (g_ending)
        return;
    // The application title is the application's name (TApplication sets it).
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
        QString::fromUtf8(error.what()) + QLatin1Char('.'), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("errorBox"));
    box.setTextFormat(Qt::PlainText);
    g_openBoxes.emplace_back(&box);
    box.exec();
    g_openBoxes.erase(std::find(g_openBoxes.begin(), g_openBoxes.end(), &box));
}

void EndErrorBoxes()
{
    g_ending = true;
    for (const QPointer<QMessageBox>& box : g_openBoxes) {
        if (box != nullptr)
            box->done(QMessageBox::Ok);
    }
}

} // namespace platform::ui
