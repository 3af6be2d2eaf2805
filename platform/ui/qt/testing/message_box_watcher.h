#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <vector>

namespace platform::ui::testing {

// What a message box showed when it appeared.
struct SeenMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
};

// Watches the application for message boxes. Each box that is shown is
// recorded and then closed with its OK button from its own (nested) loop, so
// a test can go through code that opens a modal box.
class MessageBoxWatcher : public QObject {
    Q_OBJECT

public:
    MessageBoxWatcher();
    ~MessageBoxWatcher() override;

    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    [[nodiscard]] const std::vector<SeenMessageBox>& Seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<SeenMessageBox> m_seen;
};

} // namespace platform::ui::testing
