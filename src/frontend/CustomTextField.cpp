// The split field: select-all on focus, and the time formatter's rules applied to every
// user edit (keys, paste, cut, undo, input methods) from the text and selection before it.
#include "frontend/CustomTextField.h"

#include <QScopedValueRollback>
#include <QTimer>
#include <QValidator>

#include "frontend/RefusalTip.h"
#include "frontend/TimeFormatter.h"

CustomTextField::CustomTextField(QWidget* parent) : QLineEdit(parent)
{
    // QLineEdit reports a user's edit before the caret and selection signals, so the
    // remembered state is still the one before the edit when textEdited arrives.
    connect(this, &QLineEdit::textEdited, this, &CustomTextField::userEdited);
    connect(this, &QLineEdit::textChanged, this, &CustomTextField::rememberState);
    connect(this, &QLineEdit::cursorPositionChanged, this, &CustomTextField::rememberState);
    connect(this, &QLineEdit::selectionChanged, this, &CustomTextField::rememberState);
    rememberState();
}

void CustomTextField::setFormatter(TimeFormatter* formatter)
{
    m_pFormatter = formatter;
    setValidator(m_pFormatter ? nullptr : m_pValidator);
}

void CustomTextField::setNumberValidator(const QValidator* validator)
{
    m_pValidator = validator;
    if (!m_pFormatter)
        setValidator(m_pValidator);
}

void CustomTextField::rememberState()
{
    if (m_bApplying)
        return;
    m_sOriginal = text();
    if (hasSelectedText())
    {
        m_nOrigLocation = selectionStart();
        m_nOrigLength = int(selectedText().size());
    }
    else
    {
        m_nOrigLocation = cursorPosition();
        m_nOrigLength = 0;
    }
}

void CustomTextField::userEdited(const QString& proposed)
{
    if (m_bApplying)
        return;
    if (!m_pFormatter)
    {
        emit textDidChange();
        return;
    }
    const int caret = cursorPosition();
    int location = m_nOrigLocation;
    int length = m_nOrigLength;
    if (length == 0 && proposed.size() < m_sOriginal.size())
    {
        // Backspace or Delete at a caret: the deleted characters are the ones replaced.
        location = caret;
        length = int(m_sOriginal.size() - proposed.size());
    }
    QString result;
    int resultLocation = 0;
    if (m_pFormatter->isPartialStringValid(proposed, caret, m_sOriginal, location, length,
                                           result, resultLocation))
    {
        rememberState();
        emit textDidChange();
        return;
    }
    const bool changed = !result.isNull() && result != m_sOriginal;
    {
        QScopedValueRollback<bool> applying(m_bApplying, true);
        if (result.isNull())
        {
            // Refused: the text and selection before the edit come back.
            setText(m_sOriginal);
            if (m_nOrigLength > 0)
                setSelection(m_nOrigLocation, m_nOrigLength);
            else
                setCursorPosition(m_nOrigLocation);
        }
        else
        {
            setText(result);
            setCursorPosition(resultLocation);
        }
    }
    rememberState();
    if (changed)
        emit textDidChange();
    else if (RefusalTip* tip = RefusalTip::of(this); tip && result.isNull())
        tip->popUp();
}

void CustomTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // After the event that gave the focus (a click places the caret first).
    QTimer::singleShot(0, this, [this] { selectAll(); });
}
