#include "platform/ui/error_box.h"

#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <vector>

namespace platform::ui {

namespace {

// Only the main thread shows boxes, so this needs no lock. The boxes that are
// open, innermost last: a handler that runs in a box's own loop can open another one.
std::vector<QPointer<QMessageBox>> g_openBoxes;

} // namespace

void ShowErrorBox(const std::string& title, const std::string& text)
{
    QMessageBox box(
        QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("errorBox"));
    box.setTextFormat(Qt::PlainText);
    g_openBoxes.emplace_back(&box);
    box.exec();
    g_openBoxes.erase(std::find(g_openBoxes.begin(), g_openBoxes.end(), &box));
}

void CloseErrorBoxes()
{
    for (const QPointer<QMessageBox>& box : g_openBoxes) {
        if (box != nullptr)
            box->done(QMessageBox::Ok);
    }
}

} // namespace platform::ui
