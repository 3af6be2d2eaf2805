#include "platform/ui/form.h"
#include "platform/ui/qt/widgets.h"
#include "platform/ui/spin_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::ui::TForm;
using platform::ui::TSpinEdit;
using platform::ui::qt::DownButton;
using platform::ui::qt::Editor;
using platform::ui::qt::UpButton;
using platform::ui::qt::Widget;

// A shown spin field in a window of its own, with every change it raises recorded.
class SpinEditTest : public ::testing::Test {
public:
    void SetUp() override
    {
        m_window = std::make_unique<TForm>();
        Window()->resize(200, 60);
        field = new TSpinEdit(m_window.get());
        field->SetBounds(10, 10, 131, 22);
        other = new QLineEdit(Window());
        other->setGeometry(10, 35, 100, 20);
        field->OnChange = [this](TObject* Sender) {
            EXPECT_EQ(Sender, field);
            changes.push_back(field->Text());
        };
        m_window->Show();
        Window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
        field->SetFocus();
        ASSERT_TRUE(Editor(*field)->hasFocus());
    }

    [[nodiscard]] QWidget* Window() const { return Widget(*m_window); }

    void ReplaceText(const char* text)
    {
        Editor(*field)->setText(QString::fromUtf8(text));
        changes.clear();
    }

    void Type(const char* keys) { QTest::keyClicks(Editor(*field), QString::fromUtf8(keys)); }

    std::unique_ptr<TForm> m_window;
    TSpinEdit* field = nullptr;
    QLineEdit* other = nullptr;
    std::vector<std::string> changes;
};

TEST_F(SpinEditTest, StartsAtZeroWithNoChangeRaised)
{
    EXPECT_EQ(field->Text(), "0");
    EXPECT_EQ(field->Value(), 0);
    EXPECT_TRUE(changes.empty()) << "neither making nor showing the field is a change";
}

TEST_F(SpinEditTest, TypingMinusTwelveIntoAnEmptyFieldRaisesThreeChanges)
{
    ReplaceText("");
    Type("-12");
    EXPECT_EQ(changes, (std::vector<std::string> { "-", "-1", "-12" }));
    EXPECT_EQ(field->Value(), -12);
}

TEST_F(SpinEditTest, ALoneMinusReadsAsZero)
{
    ReplaceText("");
    Type("-");
    EXPECT_EQ(field->Value(), 0);
}

struct TypedCase {
    const char* name;
    const char* typed;
    const char* expectedText;

    friend void PrintTo(const TypedCase& row, std::ostream* out)
    {
        *out << row.name << " (typed " << ::testing::PrintToString(row.typed) << ", expectedText "
             << ::testing::PrintToString(row.expectedText) << ")";
    }
};

const TypedCase kTypedCases[] = {
    { "digits", "123", "123" },
    { "signs", "+-5", "+-5" },
    { "letters_refused", "a1b", "1" },
    { "blank_refused", "1 2", "12" },
    { "hex_introducers_refused", "$x1F", "1" },
    { "c_locale_decimal_point", "1.5", "1.5" },
    { "comma_refused_in_c_locale", "1,5", "15" },
};

class SpinEditTypingTest : public SpinEditTest, public ::testing::WithParamInterface<TypedCase> { };

TEST_P(SpinEditTypingTest, AcceptsDigitsSignsAndTheDecimalSeparator)
{
    Widget(*field)->setLocale(QLocale::c());
    ReplaceText("");
    Type(GetParam().typed);
    EXPECT_EQ(field->Text(), GetParam().expectedText);
}

INSTANTIATE_TEST_SUITE_P(Keys, SpinEditTypingTest, ::testing::ValuesIn(kTypedCases),
    [](const ::testing::TestParamInfo<TypedCase>& row) { return std::string(row.param.name); });

TEST_F(SpinEditTest, TheLocalesDecimalSeparatorIsTheOneAccepted)
{
    Widget(*field)->setLocale(QLocale(QLocale::German, QLocale::Germany));
    ReplaceText("");
    Type("1,5.");
    EXPECT_EQ(field->Text(), "1,5");
    EXPECT_EQ(field->Value(), 0) << "a decimal text is refused by the integer rule";
}

TEST_F(SpinEditTest, RefusedKeysRaiseNoChange)
{
    Type("ab ");
    // Shortcut keys pass the filter as editing keys, but they type nothing.
    QTest::keyClick(Editor(*field), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(Editor(*field), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->Text(), "0");
    EXPECT_TRUE(changes.empty());
}

TEST_F(SpinEditTest, EditingKeysWork)
{
    ReplaceText("123");
    QTest::keyClick(Editor(*field), Qt::Key_Backspace);
    QTest::keyClick(Editor(*field), Qt::Key_Home);
    QTest::keyClick(Editor(*field), Qt::Key_Delete);
    EXPECT_EQ(changes, (std::vector<std::string> { "12", "2" }));
}

TEST_F(SpinEditTest, PasteIsNotFilteredAndUpThenGivesOne)
{
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    QTest::keyClick(Editor(*field), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Editor(*field), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->Text(), "abc");
    EXPECT_EQ(changes, (std::vector<std::string> { "abc" }));
    EXPECT_EQ(field->Value(), 0);

    QTest::keyClick(Editor(*field), Qt::Key_Up);
    EXPECT_EQ(field->Text(), "1");
    EXPECT_EQ(changes.back(), "1");
}

TEST_F(SpinEditTest, UndoIsAChange)
{
    Type("5");
    QTest::keyClick(Editor(*field), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(changes, (std::vector<std::string> { "5", "0" })) << "the 5 replaced the selected 0";
}

struct StepCase {
    const char* name;
    const char* startText;
    Qt::Key key;
    std::int32_t increment;
    const char* expectedText;

    friend void PrintTo(const StepCase& row, std::ostream* out)
    {
        *out << row.name << " (startText " << ::testing::PrintToString(row.startText) << ", increment "
             << ::testing::PrintToString(row.increment) << ", expectedText "
             << ::testing::PrintToString(row.expectedText) << ")";
    }
};

const StepCase kStepCases[] = {
    { "up", "5", Qt::Key_Up, 1, "6" },
    { "down", "5", Qt::Key_Down, 1, "4" },
    { "down_below_zero", "0", Qt::Key_Down, 1, "-1" },
    { "up_from_refused_text", "abc", Qt::Key_Up, 1, "1" },
    { "down_from_refused_text", "abc", Qt::Key_Down, 1, "-1" },
    { "up_from_hex_text", "$10", Qt::Key_Up, 1, "17" },
    { "up_normalises_leading_zeros", "007", Qt::Key_Up, 1, "8" },
    { "by_increment", "5", Qt::Key_Up, 10, "15" },
    { "no_wrap_at_the_top", "2147483647", Qt::Key_Up, 1, "2147483647" },
    { "no_wrap_at_the_bottom", "-2147483648", Qt::Key_Down, 1, "-2147483648" },
};

class SpinEditStepTest : public SpinEditTest, public ::testing::WithParamInterface<StepCase> { };

TEST_P(SpinEditStepTest, ArrowKeysStepFromTheValue)
{
    field->Increment = GetParam().increment;
    ReplaceText(GetParam().startText);
    QTest::keyClick(Editor(*field), GetParam().key);
    EXPECT_EQ(field->Text(), GetParam().expectedText);
    const bool textChanged = GetParam().startText != field->Text();
    EXPECT_EQ(changes.size(), textChanged ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(Steps, SpinEditStepTest, ::testing::ValuesIn(kStepCases),
    [](const ::testing::TestParamInfo<StepCase>& row) { return std::string(row.param.name); });

TEST_F(SpinEditTest, ArrowButtonsStepAndTakeNoFocus)
{
    ReplaceText("5");
    QTest::mouseClick(UpButton(*field), Qt::LeftButton);
    EXPECT_EQ(field->Text(), "6");
    QTest::mouseClick(DownButton(*field), Qt::LeftButton);
    QTest::mouseClick(DownButton(*field), Qt::LeftButton);
    EXPECT_EQ(field->Text(), "4");
    EXPECT_EQ(changes, (std::vector<std::string> { "6", "5", "4" }));
    EXPECT_EQ(UpButton(*field)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(DownButton(*field)->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(Editor(*field)->hasFocus());
}

TEST_F(SpinEditTest, AHeldArrowButtonRepeats)
{
    ReplaceText("0");
    QSignalSpy steps(UpButton(*field), &QToolButton::clicked);
    QTest::mousePress(UpButton(*field), Qt::LeftButton);
    // Each repeat is a click of the held button; wait for three of them.
    while (steps.count() < 3)
        ASSERT_TRUE(steps.wait(5000));
    QTest::mouseRelease(UpButton(*field), Qt::LeftButton);
    EXPECT_GE(field->Value(), 3);
    EXPECT_EQ(static_cast<int>(changes.size()), field->Value());
}

TEST_F(SpinEditTest, SettingTheValueRaisesAChangeOnlyForANewText)
{
    field->SetValue(0);
    EXPECT_TRUE(changes.empty());
    field->SetValue(-5);
    EXPECT_EQ(changes, (std::vector<std::string> { "-5" }));
    field->SetValue(-5);
    EXPECT_EQ(changes.size(), 1U);

    ReplaceText("007");
    field->SetValue(7);
    EXPECT_EQ(changes, (std::vector<std::string> { "7" })) << "the same value with another text is a change";
}

TEST_F(SpinEditTest, EqualBoundsMeanNoBounds)
{
    field->MinValue = 0;
    field->MaxValue = 0;
    field->SetValue(-2147483647 - 1);
    EXPECT_EQ(field->Text(), "-2147483648");
    field->SetValue(31);
    EXPECT_EQ(field->Value(), 31);
}

TEST_F(SpinEditTest, UnequalBoundsHoldSetAndSteppedValues)
{
    field->MinValue = -3;
    field->MaxValue = 10;
    field->SetValue(20);
    EXPECT_EQ(field->Text(), "10");
    QTest::keyClick(Editor(*field), Qt::Key_Up);
    EXPECT_EQ(field->Text(), "10");
    field->SetValue(-9);
    EXPECT_EQ(field->Text(), "-3");
    ReplaceText("abc");
    EXPECT_EQ(field->Value(), -3) << "a refused text reads as MinValue";
}

TEST_F(SpinEditTest, LosingTheFocusLeavesTheTextAsTyped)
{
    for (const char* typed : { "007", "+5", "abc", "" }) {
        ReplaceText(typed);
        other->setFocus();
        ASSERT_TRUE(other->hasFocus());
        field->SetFocus();
        EXPECT_EQ(field->Text(), typed);
        EXPECT_TRUE(changes.empty());
    }
}

struct FocusEntryCase {
    const char* name;
    // Brings the focus (back) to the field, whose text is "12" with the caret at its end.
    std::function<void(SpinEditTest&)> enter;
    bool selectsTheText;

    friend void PrintTo(const FocusEntryCase& row, std::ostream* out)
    {
        *out << row.name << " (selectsTheText " << ::testing::PrintToString(row.selectsTheText) << ")";
    }
};

void ActivateAnotherWindowAndComeBack(SpinEditTest& test)
{
    QWidget another;
    another.resize(50, 50);
    another.show();
    another.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&another));
    test.Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(test.Window()));
}

const FocusEntryCase kFocusEntries[] = {
    { "tab_from_another_control",
        [](SpinEditTest& test) {
            test.other->setFocus();
            QTest::keyClick(test.other, Qt::Key_Tab);
        },
        true },
    { "click_into_the_text",
        [](SpinEditTest& test) {
            test.other->setFocus();
            QTest::mouseClick(Editor(*test.field), Qt::LeftButton, {}, QPoint(2, 11));
        },
        false },
    { "window_comes_back", ActivateAnotherWindowAndComeBack, false },
};

class SpinEditFocusTest : public SpinEditTest, public ::testing::WithParamInterface<FocusEntryCase> { };

TEST_F(SpinEditTest, TheWindowsActivationSelectsTheText)
{
    EXPECT_EQ(Editor(*field)->selectedText(), QStringLiteral("0")) << "the focus came with the activation";
    Type("3");
    EXPECT_EQ(field->Text(), "3");
}

TEST_P(SpinEditFocusTest, EnteringTheFieldSelectsItsTextOnlyByKeyboardOrActivation)
{
    ReplaceText("12");
    QTest::keyClick(Editor(*field), Qt::Key_End);
    GetParam().enter(*this);
    ASSERT_TRUE(Editor(*field)->hasFocus());
    if (GetParam().selectsTheText) {
        EXPECT_EQ(Editor(*field)->selectedText(), QStringLiteral("12"));
    } else {
        EXPECT_FALSE(Editor(*field)->hasSelectedText());
        Type("5");
        EXPECT_NE(field->Text(), "5") << "typing adds to the text";
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, SpinEditFocusTest, ::testing::ValuesIn(kFocusEntries),
    [](const ::testing::TestParamInfo<FocusEntryCase>& row) { return std::string(row.param.name); });

} // namespace
