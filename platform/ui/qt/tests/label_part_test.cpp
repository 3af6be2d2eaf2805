#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/qt/frame_pacer.h"
#include "platform/ui/qt/widgets.h"

#include <QAccessible>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::ui::TAlignment;
using platform::ui::TFont;
using platform::ui::TForm;
using platform::ui::TLabel;
using platform::ui::qt::Label;
using platform::ui::qt::Widget;

// A clock that stands still until the test moves it on.
class TestClock final : public platform::ui::qt::FrameClock {
public:
    [[nodiscard]] std::chrono::steady_clock::time_point Now() const override { return m_now; }
    void Advance(std::chrono::nanoseconds by) { m_now += by; }

private:
    // Halfway through a frame at any rate, well away from the clock's epoch.
    std::chrono::steady_clock::time_point m_now { std::chrono::hours(1) + std::chrono::microseconds(1) };
};

// The name assistive technology reads for a widget.
QString AccessibleName(QWidget& widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

// Counts the titles a window was given.
class TitleLog : public QObject {
public:
    explicit TitleLog(QWidget& window)
        : m_window(window)
    {
        m_window.installEventFilter(this);
    }
    ~TitleLog() override { m_window.removeEventFilter(this); }
    TitleLog(const TitleLog&) = delete;
    TitleLog& operator=(const TitleLog&) = delete;

    [[nodiscard]] int Titles() const { return m_titles; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::WindowTitleChange)
            ++m_titles;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& m_window;
    int m_titles = 0;
};

// Notes every paint of a widget, with the text its QLabel had when it painted.
class PaintLog : public QObject {
public:
    explicit PaintLog(QLabel& label)
        : m_label(label)
    {
        m_label.installEventFilter(this);
    }
    ~PaintLog() override { m_label.removeEventFilter(this); }
    PaintLog(const PaintLog&) = delete;
    PaintLog& operator=(const PaintLog&) = delete;

    [[nodiscard]] const std::vector<QString>& Painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_label && event->type() == QEvent::Paint)
            m_painted.push_back(m_label.text());
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel& m_label;
    std::vector<QString> m_painted;
};

// The window's reading: lime bold "Arial" on black, centred.
class LabelPartTest : public ::testing::Test {
protected:
    void MakeReading(int points)
    {
        form = std::make_unique<TForm>();
        form->SetColor(platform::ui::clBlack);
        form->SetOuterBounds(0, 0, 294, 162);
        reading = new TLabel(form.get());
        reading->SetBounds(0, 33, 294, 110);
        reading->SetAlignment(TAlignment::taCenter);
        reading->SetFont(
            TFont { "Arial", 0, points, true, platform::ui::TFontCharset::Default, platform::ui::clLime });
        reading->SetCaption("0 °C");
    }

    // What the label's widget paints, alone, onto black at `devicePixelRatio`,
    // `margin` pixels away from the picture's edges.
    [[nodiscard]] static QImage Rendering(QWidget& widget, qreal devicePixelRatio, int margin)
    {
        QImage image((widget.size() + QSize(2 * margin, 2 * margin)) * devicePixelRatio,
            QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatio);
        image.fill(Qt::black);
        widget.render(&image, QPoint(margin, margin), QRegion(), QWidget::RenderFlags());
        return image;
    }

    std::unique_ptr<TForm> form;
    TLabel* reading = nullptr;
};

// How many pixels differ, and the first one that does.
std::string Differences(const QImage& drawn, const QImage& expected)
{
    if (drawn.size() != expected.size())
        return "sizes differ";
    int differing = 0;
    QPoint first;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
        }
    }
    return std::to_string(differing) + " pixels differ, the first at (" + std::to_string(first.x()) + ", "
        + std::to_string(first.y()) + ")";
}

struct DrawingCase {
    const char* name;
    int points;
    TAlignment alignment;
    qreal devicePixelRatio;

    friend void PrintTo(const DrawingCase& row, std::ostream* out)
    {
        *out << row.name << " (points " << ::testing::PrintToString(row.points) << ", devicePixelRatio "
             << ::testing::PrintToString(row.devicePixelRatio) << ")";
    }
};

// 72 points is the window's own reading; 48 points (64 pixels) is the
// smallest that Qt fills from outlines, 40 points one that Qt draws from
// glyph images of its own.
const DrawingCase kDrawingCases[] = {
    { "reading", 72, TAlignment::taCenter, 1 },
    { "left_aligned", 72, TAlignment::taLeftJustify, 1 },
    { "double_density", 72, TAlignment::taCenter, 2 },
    { "smallest_outlined", 48, TAlignment::taCenter, 1 },
    { "below_outlined", 40, TAlignment::taCenter, 1 },
};

class LabelDrawingTest : public LabelPartTest, public ::testing::WithParamInterface<DrawingCase> { };

// Many texts one after the other on the same label, so the glyph images of
// one reading are used again by the next: each must look as a QLabel of the
// same font, colour and place draws it, pixel for pixel, the texts wider than
// the label (cut off at its edges) included.
TEST_P(LabelDrawingTest, LooksAsQLabelDrawsTheSameText)
{
    MakeReading(GetParam().points);
    reading->SetAlignment(GetParam().alignment);
    QLabel* paced = Label(*reading);
    auto* plain = new QLabel(Widget(*form));
    plain->setTextFormat(Qt::PlainText);
    plain->setFont(paced->font());
    plain->setPalette(paced->palette());
    plain->setAlignment(paced->alignment());
    plain->setGeometry(paced->geometry());

    std::vector<std::string> texts { "0 °C", "22 °C", "-7 °C", "-273 °C", "6442450669 °C", "-2147483921 °C" };
    for (int degrees = -40; degrees <= 130; degrees += 7)
        texts.push_back(std::to_string(degrees) + " °C");
    for (const std::string& text : texts) {
        reading->SetCaption(text);
        plain->setText(QString::fromStdString(text));
        // At the picture's edges (as the reading is at the window's), and inside it.
        for (const int margin : { 0, 7 }) {
            const QImage drawn = Rendering(*paced, GetParam().devicePixelRatio, margin);
            const QImage expected = Rendering(*plain, GetParam().devicePixelRatio, margin);
            ASSERT_TRUE(drawn == expected)
                << text << " at " << margin << ": " << Differences(drawn, expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, LabelDrawingTest, ::testing::ValuesIn(kDrawingCases),
    [](const ::testing::TestParamInfo<DrawingCase>& row) { return std::string(row.param.name); });

// A text that changes many times within one frame is painted once at most in
// that frame (the first change may paint, if nothing did in the frame
// before), holds the latest text at once, and shows the last one once the
// next frame has begun; assistive technology reads the text the screen
// shows. The window's title goes the same way on frames of a tenth of a
// second, since every title costs the window manager a redraw. The test
// decides when a frame passes, so the counts do not depend on how fast the
// machine runs.
TEST_F(LabelPartTest, ChangesWithinAFramePaintTheLastTextWhenTheNextBegins)
{
    TestClock clock;
    const platform::ui::qt::FrameClockOverride frames(clock);
    MakeReading(72);
    PaintLog log(*Label(*reading));
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Widget(*form)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.Painted().empty(); }));
    const std::size_t paintedBefore = log.Painted().size();
    TitleLog titles(*Widget(*form));

    constexpr int kChanges = 200;
    for (int change = 1; change <= kChanges; ++change) {
        form->SetCaption(std::to_string(change));
        reading->SetCaption(std::to_string(change) + " °C");
        // Everything the change brought runs before the next one: a paint asked for would be done here.
        QCoreApplication::processEvents();
        ASSERT_EQ(Label(*reading)->text().toStdString(), reading->Caption());
    }
    EXPECT_LE(log.Painted().size() - paintedBefore, 1U) << "no frame has passed";
    EXPECT_EQ(AccessibleName(*Label(*reading)), log.Painted().back());
    EXPECT_LE(titles.Titles(), 1);
    EXPECT_EQ(form->Caption(), "200");

    clock.Advance(std::chrono::milliseconds(17));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.Painted().back() == QStringLiteral("200 °C"); }))
        << log.Painted().back().toStdString();
    EXPECT_LE(log.Painted().size() - paintedBefore, 2U) << "one frame has passed";
    EXPECT_EQ(AccessibleName(*Label(*reading)), QStringLiteral("200 °C"));
    // The reading's frame has passed, not the title's: whatever time the
    // machine lets pass, the title bar keeps the first title of its frame.
    EXPECT_FALSE(QTest::qWaitFor([&] { return Widget(*form)->windowTitle() == QStringLiteral("200"); }, 200));

    clock.Advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Widget(*form)->windowTitle() == QStringLiteral("200"); }));
    EXPECT_LE(titles.Titles(), 2);
}

} // namespace
