// The split field: selects all its text when it gets the focus; in time mode it edits
// through the TimeFormatter's overwrite rules.
#pragma once

#include <QLineEdit>

class TimeFormatter;
class QValidator;

/// The formatter and validator are lent (owned by the window controller). What either
/// refuses shows the field's RefusalTip, when one is attached.
class CustomTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit CustomTextField(QWidget* parent = nullptr);

    /// Time mode: every edit goes through the formatter's rules (typing, deleting, paste).
    /// Null: plain mode, checked by the validator set with setNumberValidator().
    void setFormatter(TimeFormatter* formatter);
    TimeFormatter* formatter() const { return m_pFormatter; }
    void setNumberValidator(const QValidator* validator);

signals:
    /// The user changed the text (typing, deleting, pasting); not sent by setText().
    void textDidChange();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    /// Remembers the text and selection that the next edit starts from.
    void rememberState();
    /// The user's edit turned the remembered text into `proposed`: apply the formatter.
    void userEdited(const QString& proposed);

    TimeFormatter* m_pFormatter = nullptr;
    const QValidator* m_pValidator = nullptr;
    QString m_sOriginal;       ///< text before the next edit
    int m_nOrigLocation = 0;   ///< selection before the next edit (caret: length 0)
    int m_nOrigLength = 0;
    bool m_bApplying = false;  ///< the field is showing a formatter's result
};
