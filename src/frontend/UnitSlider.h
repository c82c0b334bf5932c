// A slider whose positions are fractions of a unit (tenths of a dB, of a second), which tells
// assistive technology its value in that unit, as the text beside it shows it.
#pragma once

#include <QSlider>
#include <QString>

class QAccessibleInterface;

/// A horizontal slider of integer positions, `stepsPerUnit` of them to one unit. Its value as
/// shown is the unit value with `decimals` places (0: truncated to whole units) followed by the
/// unit ("-40 dB", "0.5 s"); its accessible value is the unit value, and setting that moves the
/// slider as a drag does (with tracking on: actionTriggered with SliderMove).
class UnitSlider : public QSlider
{
    Q_OBJECT
public:
    UnitSlider(int stepsPerUnit, const QString& unit, int decimals, QWidget* parent = nullptr);

    /// The position in units.
    double unitValue() const;
    /// The position of the nearest step to `value` units, within the range.
    static int stepsOf(double value, int stepsPerUnit);
    int stepsPerUnit() const { return m_nStepsPerUnit; }
    const QString& unit() const { return m_sUnit; }
    /// The number as the panel's field shows it: "%d" of the truncated value (0 decimals), else
    /// "%.1f" and the like.
    QString shownNumber() const;
    /// shownNumber() and the unit.
    QString shownText() const;

private:
    class Accessible;
    static QAccessibleInterface* accessibleFactory(const QString& className, QObject* object);

    int m_nStepsPerUnit;
    QString m_sUnit;
    int m_nDecimals;
};
