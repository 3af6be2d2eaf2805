#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;
class TForm1;
class TJvHidDeviceController;

namespace bench {

// The parts of the main window that the benchmarks reach past its window
// operations. Only form_access.cpp names the window's members.
[[nodiscard]] TJvHidDeviceController& Controller(TForm1& form);
[[nodiscard]] int DeviceEntryCount(TForm1& form);
[[nodiscard]] QWidget& ReadingWidget(TForm1& form);
[[nodiscard]] QString ReadingText(TForm1& form);

// The number a reading text such as "-3 °C" shows.
[[nodiscard]] int ReadingNumber(const QString& text);

// Sees every paint of the reading: once the widget has painted, `painted` is
// called with the text it has just put on the screen. Lives no longer than the window.
class ReadingPaintWatch final : public QObject {
public:
    ReadingPaintWatch(TForm1& form, std::function<void(const QString& text)> painted);
    ReadingPaintWatch(const ReadingPaintWatch&) = delete;
    ReadingPaintWatch& operator=(const ReadingPaintWatch&) = delete;
    ~ReadingPaintWatch() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TForm1& m_form;
    QWidget& m_reading;
    std::function<void(const QString& text)> m_painted;
};

} // namespace bench
