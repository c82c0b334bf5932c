// A text field's word that it refused what the user typed or pasted: a tip under the field
// that tells the field's rule, with the desktop's beep.
#pragma once

#include <QLabel>

class QLineEdit;
class QTimer;

/// A tool-tip window owned by its field. It stays a few seconds, or until the field loses
/// the focus or is hidden; it never takes the focus.
class RefusalTip : public QLabel
{
    Q_OBJECT
public:
    /// The tip of `field` (made on the first call, as the field's child "refusalTip"), now
    /// telling `rule`: every refusal of the field's validator (inputRejected) shows it.
    static RefusalTip* attach(QLineEdit* field, const QString& rule);
    /// The tip attached to `field`; null when none is.
    static RefusalTip* of(const QLineEdit* field);
    /// Shows the tip under the field (again, for as long as the first time) and beeps.
    void popUp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit RefusalTip(QLineEdit* field);
    QLineEdit* m_pField;
    QTimer* m_pTimer;
};
