// The split field typed into with keys: overwrite editing in time mode, the number validator
// in the other modes, the change signal, and select-all on focus.
#include <QtTest>

#include <QClipboard>
#include <QIntValidator>
#include <QVBoxLayout>

#include "frontend/CustomTextField.h"
#include "frontend/TimeFormatter.h"

// Qt Test runs each private slot as a test; a slot ending in _data feeds rows to the slot of the
// same name without that suffix, and QFETCH reads the current row.
class CustomTextFieldTest : public QObject
{
    Q_OBJECT
private:
    // Shared by every test. Passing it to setFormatter gives the overwrite editing the typing rows
    // expect, and passing nullptr brings back the number validator, as numberModeUsesTheValidator
    // shows.
    TimeFormatter m_Formatter;

    /// A shown, focused field in time mode with `text`, caret at `caret` or `length` characters
    /// selected from it.
    static void prepare(CustomTextField& field, const QString& text, int caret, int length)
    {
        // The text goes in before the field is shown and focused, so the focus's select-all covers
        // it; the caret or selection set after the wait then replaces that selection.
        field.setText(text);
        field.show();
        field.activateWindow();
        field.setFocus();
        // Key clicks only reach the field once its window is active, so the wait comes before any
        // typing.
        QVERIFY(QTest::qWaitForWindowActive(&field));
        QTest::qWait(0);  // let the select-all of the focus pass
        // A length of 0 means a bare caret; a positive length selects from the caret, e.g. caret 0
        // and length 8 select all of "12:34:56".
        if (length > 0)
            field.setSelection(caret, length);
        else
            field.setCursorPosition(caret);
    }

private slots:
    // Each row is a start state (text, caret, selected length), the keys typed, an optional
    // special key given as an int Qt::Key, and the text and caret that must result.
    void typing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("keys");     // typed with keyClicks
        QTest::addColumn<int>("special");      // then this key, when not 0
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedCaret");
        const QString t = "00:00:00";
        QTest::newRow("1 at 0") << t << 0 << 0 << "1" << 0 << "10:00:00" << 1;
        // Caret 2 sits on the colon, so the digit lands on position 3 and the caret moves past it
        // to 4.
        QTest::newRow("5 before the colon") << t << 2 << 0 << "5" << 0 << "00:50:00" << 4;
        // Caret 8 is past the last digit, so there is nothing left to overwrite and the text stays
        // the same.
        QTest::newRow("typing at the end refused") << t << 8 << 0 << "1" << 0 << t << 8;
        QTest::newRow("letter refused") << t << 3 << 0 << "a" << 0 << t << 3;
        // The text is unchanged, so the typing test also requires that no change signal fires.
        QTest::newRow("colon at a digit steps past the colon") << t << 0 << 0 << ":" << 0 << t << 3;
        QTest::newRow("the time typed as it shows, over all")
            << "12:34:56" << 0 << 8 << "00:00:15" << 0 << "00:00:15" << 8;
        QTest::newRow("the time typed as it shows, at 0") << t << 0 << 0 << "01:30:00" << 0 << "01:30:00" << 8;
        QTest::newRow("a whole time") << t << 0 << 0 << "012345" << 0 << "01:23:45" << 8;
        // From caret 6, 7 and 8 fill the last two digits; 9 finds no digit left and is dropped.
        QTest::newRow("past the end stops") << t << 6 << 0 << "789" << 0 << "00:00:78" << 8;
        // Delete on a full selection zeroes every digit and keeps both colons.
        QTest::newRow("select all, delete") << "12:34:56" << 0 << 8 << "" << int(Qt::Key_Delete) << t << 0;
        // Over a full selection, one typed digit overwrites only the first digit and the rest of
        // the text stays.
        QTest::newRow("select all, type") << "12:34:56" << 0 << 8 << "9" << 0 << "92:34:56" << 1;
        // Backspace at caret 5 zeroes the digit before it ("4" at 4) instead of removing it, so
        // the length stays 8.
        QTest::newRow("backspace puts a zero back") << "12:34:56" << 5 << 0 << "" << int(Qt::Key_Backspace)
                                                    << "12:30:56" << 4;
        QTest::newRow("backspace over a colon keeps it") << "12:34:56" << 3 << 0 << "" << int(Qt::Key_Backspace)
                                                         << "12:34:56" << 2;
        QTest::newRow("delete at the caret") << "12:34:56" << 0 << 0 << "" << int(Qt::Key_Delete) << "02:34:56" << 0;
    }
    void typing()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, selected);
        QFETCH(QString, keys);
        QFETCH(int, special);
        QFETCH(QString, expected);
        QFETCH(int, expectedCaret);
        CustomTextField field;
        field.setFormatter(&m_Formatter);
        prepare(field, text, caret, selected);
        // The spy is made after prepare, so setText and the focus select-all are not counted.
        QSignalSpy changes(&field, &CustomTextField::textDidChange);
        QTest::keyClicks(&field, keys);
        if (special)
            QTest::keyClick(&field, Qt::Key(special));
        QCOMPARE(field.text(), expected);
        QCOMPARE(field.cursorPosition(), expectedCaret);
        // A change must be signalled exactly when the text differs from the start; any number of
        // emissions passes when it does.
        QCOMPARE(changes.isEmpty(), expected == text);
    }

    void pasteAndUndoFollowTheRules()
    {
        CustomTextField field;
        field.setFormatter(&m_Formatter);
        prepare(field, "00:00:00", 3, 0);
        QGuiApplication::clipboard()->setText("4567");
        // At caret 3, "4567" would fit as digits but is still refused, so nothing moves, not even
        // the caret.
        field.paste();  // as the context menu does: not a whole time, refused
        QCOMPARE(field.text(), QString("00:00:00"));
        QCOMPARE(field.cursorPosition(), 3);
        QGuiApplication::clipboard()->setText("12:34:56");
        field.paste();  // a whole time replaces the value
        QCOMPARE(field.text(), QString("12:34:56"));
        field.selectAll();
        QGuiApplication::clipboard()->setText("01:02:03");
        // Ctrl+V goes through the key path, which must follow the same rule as paste().
        QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field.text(), QString("01:02:03"));
        QGuiApplication::clipboard()->setText("ab");
        field.paste();
        QCOMPARE(field.text(), QString("01:02:03"));
        // After Ctrl+Z only the shape of the text is checked, eight characters with two colons,
        // not which earlier value returns.
        QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field.text().size(), 8);
        QCOMPARE(field.text().count(':'), 2);
    }

    void setTextIsNoEdit()
    {
        CustomTextField field;
        field.setFormatter(&m_Formatter);
        QSignalSpy changes(&field, &CustomTextField::textDidChange);
        field.setText("00:00:00");
        field.setText("12:00:00");
        QVERIFY(changes.isEmpty());
        field.setFormatter(nullptr);
        // Even with no formatter, text that is not a time goes in without a change signal.
        field.setText("7");
        QVERIFY(changes.isEmpty());
    }

    void numberModeUsesTheValidator()
    {
        QIntValidator twoDigits(0, 99);
        CustomTextField field;
        field.setNumberValidator(&twoDigits);
        // The formatter is set and then cleared, so leaving time mode must hand the keys back to
        // the validator.
        field.setFormatter(&m_Formatter);
        field.setFormatter(nullptr);
        prepare(field, "", 0, 0);
        QSignalSpy changes(&field, &CustomTextField::textDidChange);
        // 4 is accepted, x is rejected, 2 makes 42, and 7 would make 427, beyond 99, so it is
        // rejected: two accepted keys, two signals.
        QTest::keyClicks(&field, "4x27");
        QCOMPARE(field.text(), QString("42"));
        QCOMPARE(changes.size(), 2);
        field.setFormatter(&m_Formatter);  // time mode: the validator is out of the way
        field.setText("00:00:00");
        field.setCursorPosition(0);
        QTest::keyClicks(&field, "9");
        // "90" as a number is within 0–99, but the test shows that the digit overwrote position 0
        // instead of being inserted.
        QCOMPARE(field.text(), QString("90:00:00"));
    }

    void focusSelectsAll_data()
    {
        QTest::addColumn<bool>("byClick");
        QTest::newRow("Tab") << false;
        QTest::newRow("click") << true;
    }
    void focusSelectsAll()
    {
        QFETCH(bool, byClick);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The plain line edit holds the focus first, so the field gains the focus from outside, by
        // Tab or by a click in its middle.
        auto* other = new QLineEdit(&window);
        auto* field = new CustomTextField(&window);
        layout->addWidget(other);
        layout->addWidget(field);
        field->setText("00:12:00");
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        if (byClick)
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() / 2, field->height() / 2));
        else
            QTest::keyClick(other, Qt::Key_Tab);
        QTRY_VERIFY(field->hasFocus());
        // QTRY_ waits let a select-all that comes after the click's caret placement take effect
        // before the comparison.
        QTRY_COMPARE(field->selectedText(), QString("00:12:00"));
    }
};

QTEST_MAIN(CustomTextFieldTest)
#include "CustomTextFieldTest.moc"
