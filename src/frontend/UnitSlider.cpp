// The unit slider: positions in steps, values in units, also for assistive technology.
#include "frontend/UnitSlider.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>
#include <climits>
#include <cmath>

/// The slider as assistive technology sees it: Qt's slider interface would report the
/// positions (-400 for -40 dB).
class UnitSlider::Accessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    // Reports the Slider role, like Qt's own slider interface.
    explicit Accessible(UnitSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // This object answers the value interface itself; every other interface goes to
        // QAccessibleWidget.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        // The value text is shownText. For example, at 10 steps per unit with 0 decimals, position
        // -400 reads "-40 dB".
        if (t == QAccessible::Value)
            return slider()->shownText();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider()->unitValue(); }
    void setCurrentValue(const QVariant& value) override
    {
        // With tracking on (as in the panel) this is a SliderMove action, as a drag is.
        slider()->setSliderPosition(stepsOf(value.toDouble(), slider()->stepsPerUnit()));
    }
    // Positions are converted to units, so with 10 steps per unit a single step of 1 is reported
    // as 0.1.
    QVariant maximumValue() const override { return units(slider()->maximum()); }
    QVariant minimumValue() const override { return units(slider()->minimum()); }
    QVariant minimumStepSize() const override { return units(slider()->singleStep()); }

private:
    UnitSlider* slider() const { return static_cast<UnitSlider*>(widget()); }
    double units(int steps) const { return double(steps) / slider()->stepsPerUnit(); }
};

// stepsPerUnit is raised to at least 1, so the unit conversions never divide by zero.
UnitSlider::UnitSlider(int stepsPerUnit, const QString& unit, int decimals, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_nStepsPerUnit(std::max(1, stepsPerUnit)), m_sUnit(unit),
      m_nDecimals(decimals)
{
    // A static local lambda, so the factory is installed only once, at the first slider's
    // construction.
    static const bool installed = [] {
        QAccessible::installFactory(&UnitSlider::accessibleFactory);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface* UnitSlider::accessibleFactory(const QString& className, QObject* object)
{
    // Only UnitSlider's own class name gets an interface here; every other class gets nullptr.
    if (className == QLatin1String(staticMetaObject.className()) && object && object->isWidgetType())
        return new Accessible(static_cast<UnitSlider*>(object));
    return nullptr;
}

double UnitSlider::unitValue() const
{
    // Uses sliderPosition rather than value, so that the shown value follows a drag even when
    // tracking is off.
    return double(sliderPosition()) / m_nStepsPerUnit;
}

int UnitSlider::stepsOf(double value, int stepsPerUnit)
{
    // A non-finite value maps to position 0.
    if (!std::isfinite(value))
        return 0;
    const double steps = std::round(value * stepsPerUnit);
    // The step is clamped to the int range before the cast. For example, -40.04 at 10 steps per
    // unit rounds to -400.
    return int(std::clamp(steps, double(INT_MIN), double(INT_MAX)));
}

QString UnitSlider::shownNumber() const
{
    // int() truncates toward zero, so -40.9 is shown as "-40".
    if (m_nDecimals <= 0)
        return QString::asprintf("%d", int(unitValue()));
    // The precision comes from m_nDecimals; 0.5 with 1 decimal is shown as "0.5".
    return QString::asprintf("%.*f", m_nDecimals, unitValue());
}

QString UnitSlider::shownText() const
{
    return shownNumber() + QLatin1Char(' ') + m_sUnit;
}
