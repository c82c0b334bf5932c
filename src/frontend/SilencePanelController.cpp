// The silence-detection panel: sliders and fields kept in step, typed values clamped.
#include "frontend/SilencePanelController.h"
#include "frontend/RefusalTip.h"
#include "frontend/SplitPlan.h"
#include "frontend/UiConstants.h"
#include "frontend/UnitSlider.h"

#include "base/SilenceSettings.h"

#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QHideEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace
{
const int kTenths = 10;  // slider steps per dB or per second
// The level's range: from the quietest level the levels can tell (see SilenceSettings.h).
const int kQuietestLevel = static_cast<int>(kQuietestSilenceLevel);
constexpr int kGap = 8;  // between the panel and the main window's edges

/// What the fields take: numbers of at most three digits and two decimals (the sliders keep
/// tenths), signed, so that values beyond the ends can be typed and are clamped.
const int kFieldDigits = 3;
const int kFieldDecimals = 2;

/// A field left without a digit (empty, a sign, a point) reads as 0: it shows the slider's 0.
void showZeroOfNoNumber(const UnitSlider* slider, QLineEdit* field)
{
    const QString text = field->text();
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
        field->setText(slider->shownNumber());
}

int toTenths(double v)
{
    return UnitSlider::stepsOf(v, kTenths);
}

QString secondsText(double seconds)
{
    return QString::asprintf("%.1f", seconds);
}

UnitSlider* makeSlider(const char* name, const QString& title, const QString& unit, int decimals,
                       int minimum, int maximum, QWidget* parent)
{
    auto* slider = new UnitSlider(kTenths, unit, decimals, parent);
    slider->setObjectName(QLatin1String(name));
    slider->setAccessibleName(title);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(kTenths);
    slider->setMinimumWidth(180);
    return slider;
}

QLineEdit* makeField(const char* name, const QString& title, const char* rule, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setAccessibleName(title);
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(SplitPlan::numberPattern(kFieldDigits, kFieldDecimals, true)), field));
    RefusalTip::attach(field, QString::fromUtf8(rule));
    field->setMaximumWidth(60);
    field->setAlignment(Qt::AlignRight);
    return field;
}
}  // namespace

SilencePanelController::SilencePanelController(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool)
{
    setWindowTitle(tr("Silence Detection"));
    // A window of its own: the main window's light-on-dark label colour does not apply.
    setStyleSheet(QStringLiteral("QLabel { color: palette(window-text); }"));
    const QString level = tr("Silence level (dB)");
    const QString silence = tr("Minimal silence duration (s)");
    const QString sound = tr("Minimal sound duration (s)");
    const QString dB = tr("dB"), seconds = tr("s");
    silenceLevelSlider = makeSlider("silenceLevelSlider", level, dB, 0, kQuietestLevel * kTenths, 0, this);
    silenceDurationSlider = makeSlider("silenceDurationSlider", silence, seconds, 1, 0, 5 * kTenths, this);
    soundDurationSlider = makeSlider("soundDurationSlider", sound, seconds, 1, 0, 5 * kTenths, this);
    silenceLevelField = makeField("silenceLevelField", level, kLevelRule, this);
    silenceDurationField = makeField("silenceDurationField", silence, kSecondsRule, this);
    soundDurationField = makeField("soundDurationField", sound, kSecondsRule, this);
    auto* reset = new QPushButton(tr("Reset"), this);
    reset->setObjectName(QStringLiteral("resetButton"));
    reset->setAccessibleName(tr("Reset"));
    reset->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    // Of fixed size, so that the room it needs over the waveform is known.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(new QLabel(level + ':', this), 0, 0);
    grid->addWidget(silenceLevelSlider, 0, 1);
    grid->addWidget(silenceLevelField, 0, 2);
    grid->addWidget(new QLabel(silence + ':', this), 1, 0);
    grid->addWidget(silenceDurationSlider, 1, 1);
    grid->addWidget(silenceDurationField, 1, 2);
    grid->addWidget(new QLabel(sound + ':', this), 2, 0);
    grid->addWidget(soundDurationSlider, 2, 1);
    grid->addWidget(soundDurationField, 2, 2);
    grid->addWidget(reset, 3, 2);

    // The user's moves and entries only: values set from code send nothing.
    const std::pair<UnitSlider*, void (SilencePanelController::*)(QObject*)> sliders[] = {
        {silenceLevelSlider, &SilencePanelController::silenceLevelChanged},
        {silenceDurationSlider, &SilencePanelController::silenceDurationChanged},
        {soundDurationSlider, &SilencePanelController::soundDurationChanged}};
    QLineEdit* const fields[] = {silenceLevelField, silenceDurationField, soundDurationField};
    for (int i = 0; i < 3; ++i)
    {
        UnitSlider* slider = sliders[i].first;
        auto action = sliders[i].second;
        connect(slider, &QAbstractSlider::actionTriggered, this, [this, slider, action] {
            // The position has moved, the value follows only after this signal.
            slider->setValue(slider->sliderPosition());
            (this->*action)(slider);
        });
        QLineEdit* field = fields[i];
        connect(field, &QLineEdit::editingFinished, this, [this, field, action] { (this->*action)(field); });
    }
    connect(reset, &QPushButton::clicked, this, &SilencePanelController::resetSettings);

    silenceLevelSlider->setValue(-40 * kTenths);
    silenceDurationSlider->setValue(5);
    soundDurationSlider->setValue(2);
    silenceLevelField->setText(QStringLiteral("-40"));
    silenceDurationField->setText(QStringLiteral("0.5"));
    soundDurationField->setText(QStringLiteral("0.2"));
    if (mainWindow)
        mainWindow->window()->installEventFilter(this);
}

SilencePanelController::~SilencePanelController() = default;

double SilencePanelController::silenceLevel() const
{
    return silenceLevelSlider->unitValue();
}

double SilencePanelController::silenceDuration() const
{
    return silenceDurationSlider->unitValue() * 1000.0;
}

double SilencePanelController::soundDuration() const
{
    return soundDurationSlider->unitValue() * 1000.0;
}

void SilencePanelController::showWindow()
{
    place();
    show();
    raise();
}

QWidget* SilencePanelController::mainWindow() const
{
    return parentWidget() ? parentWidget()->window() : nullptr;
}

QWidget* SilencePanelController::heightHolder() const
{
    QWidget* main = mainWindow();
    if (auto* window = qobject_cast<QMainWindow*>(main); window && window->centralWidget())
        return window->centralWidget();
    return main;
}

QRect SilencePanelController::globalRectOf(const char* name) const
{
    const QWidget* main = mainWindow();
    const QWidget* w = main ? main->findChild<QWidget*>(QLatin1String(name)) : nullptr;
    if (!w || !w->isVisible())
        return {};
    // The waveform area proper: the scroll view's viewport (no ruler, no scroll bar).
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w))
        w = area->viewport();
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

void SilencePanelController::place()
{
    QWidget* main = mainWindow();
    if (!main)
        return;
    const QRect mainFrame = main->frameGeometry();
    const QScreen* screen = main->screen();
    const QRect avail = screen ? screen->availableGeometry() : mainFrame;

    // The frame's size: the panel's own once the window system has decorated it, else the
    // main window's decoration around the panel's content.
    const QSize content = sizeHint().expandedTo(minimumSizeHint());
    QSize decoration = frameGeometry().size() - geometry().size();
    if (decoration.isEmpty())
        decoration = mainFrame.size() - main->geometry().size();
    const QSize frame = content + decoration.expandedTo(QSize(0, 0));

    QPoint at;
    const int top = std::clamp(mainFrame.top(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame.height()));
    if (mainFrame.right() + kGap + frame.width() <= avail.right())
    {
        at = QPoint(mainFrame.right() + 1 + kGap, top);
    }
    else if (mainFrame.left() - kGap - frame.width() >= avail.left())
    {
        at = QPoint(mainFrame.left() - kGap - frame.width(), top);
    }
    else
    {
        // Over the lower right corner of the waveform, between the two bars.
        QRect area = globalRectOf("graphView");
        if (area.isEmpty())
            area = main->geometry();
        const int missing = frame.height() + 2 * kGap - area.height();
        if (missing > 0)
            growMainWindow(missing);  // placed again once the window has grown
        at = QPoint(area.right() + 1 - kGap - frame.width(), area.bottom() + 1 - kGap - frame.height());
        // Of a main window partly off the screen: the corner of the waveform's part on it.
        const QRect shown = area.intersected(avail);
        if (!avail.contains(QRect(at, frame)) && !shown.isEmpty())
        {
            area = shown;
            at = QPoint(area.right() + 1 - kGap - frame.width(), area.bottom() + 1 - kGap - frame.height());
        }
        // A waveform lower than the panel: the top bar stays uncovered.
        at.setY(std::max(at.y(), area.top()));
    }
    at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - frame.width())));
    at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame.height())));
    move(at);  // a window's position is that of its frame
}

void SilencePanelController::growMainWindow(int missing)
{
    QWidget* holder = heightHolder();
    if (!holder)
        return;
    if (m_nOwnMinimumHeight < 0)
        m_nOwnMinimumHeight = holder->minimumHeight();
    holder->setMinimumHeight(std::max(holder->minimumHeight(), holder->height() + missing));
}

void SilencePanelController::restoreMainWindowMinimum()
{
    if (m_nOwnMinimumHeight < 0)
        return;
    if (QWidget* holder = heightHolder())
        holder->setMinimumHeight(m_nOwnMinimumHeight);
    m_nOwnMinimumHeight = -1;
}

bool SilencePanelController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (isVisible() && !m_bPlacePending &&
        (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowStateChange))
    {
        // After the main window's layout has followed the change.
        m_bPlacePending = true;
        QTimer::singleShot(0, this, [this] {
            m_bPlacePending = false;
            if (isVisible())
                place();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void SilencePanelController::silenceLevelChanged(QObject* sender)
{
    if (sender == silenceLevelSlider)
    {
        silenceLevelField->setText(silenceLevelSlider->shownNumber());
    }
    else if (sender == silenceLevelField)
    {
        const double v = SplitPlan::leadingDecimal(silenceLevelField->text());
        if (v > 0)
        {
            silenceLevelField->setText(QString::asprintf("%d", 0));
            silenceLevelSlider->setValue(0);
        }
        else if (v < kQuietestLevel)
        {
            silenceLevelField->setText(QString::asprintf("%d", kQuietestLevel));
            silenceLevelSlider->setValue(kQuietestLevel * kTenths);
        }
        else
        {
            silenceLevelSlider->setValue(toTenths(v));
            showZeroOfNoNumber(silenceLevelSlider, silenceLevelField);
        }
    }
    emit settingsEdited();
}

void SilencePanelController::silenceDurationChanged(QObject* sender)
{
    durationChanged(sender, silenceDurationSlider, silenceDurationField);
}

void SilencePanelController::soundDurationChanged(QObject* sender)
{
    durationChanged(sender, soundDurationSlider, soundDurationField);
}

void SilencePanelController::durationChanged(QObject* sender, UnitSlider* slider, QLineEdit* field)
{
    if (sender == slider)
    {
        field->setText(slider->shownNumber());
    }
    else if (sender == field)
    {
        const double v = SplitPlan::leadingDecimal(field->text());
        if (v < 0)
        {
            field->setText(secondsText(0));
            slider->setValue(0);
        }
        else if (v > 5)
        {
            field->setText(secondsText(5));
            slider->setValue(5 * kTenths);
        }
        else
        {
            slider->setValue(toTenths(v));
            showZeroOfNoNumber(slider, field);
        }
    }
    emit settingsEdited();
}

void SilencePanelController::resetSettings()
{
    silenceLevelSlider->setValue(-40 * kTenths);
    silenceDurationSlider->setValue(5);
    soundDurationSlider->setValue(2);
    silenceLevelField->setText(QString::asprintf("%d", -40));
    silenceDurationField->setText(secondsText(0.5));
    soundDurationField->setText(secondsText(0.2));
    emit settingsEdited();
}

void SilencePanelController::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    emit panelClosed();
}

void SilencePanelController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())  // not when the window system hides it with a minimised main window
        restoreMainWindowMinimum();
}
