// The rating prompt: shown once per version, after that version has been in use for more
// than three days.
#include "frontend/RateController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "frontend/UserDefaults.h"

namespace
{
// Three days in seconds (3 × 86400), the same unit that m_Clock returns.
const double kOfferAfterSeconds = 259200;  // three days
}  // namespace

RateController::RateController(QWidget* parentWindow)
    : m_Clock([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; })
{
    ratePanel = new QDialog(parentWindow);
    ratePanel->setObjectName(QStringLiteral("ratePanel"));
    ratePanel->setWindowTitle(tr("Rate Quorvel"));
    // A window of its own: the main window's light-on-dark label colour does not apply.
    ratePanel->setStyleSheet(QStringLiteral("QLabel { color: palette(window-text); }"));
    auto* text = new QLabel(tr("If you enjoy using Quorvel, would you mind taking a moment to rate it?\n"
                               "It won't take more than a minute. Thanks for your support!"),
                            ratePanel);
    text->setWordWrap(true);
    rateBtn = new QPushButton(tr("Rate Quorvel"), ratePanel);
    rateBtn->setObjectName(QStringLiteral("rateBtn"));
    rateBtn->setAccessibleName(rateBtn->text());
    auto* noThanksBtn = new QPushButton(tr("No, Thanks"), ratePanel);
    noThanksBtn->setObjectName(QStringLiteral("noThanksBtn"));
    noThanksBtn->setAccessibleName(noThanksBtn->text());
    rateBtn->setDefault(true);  // highlighted

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(noThanksBtn);
    buttons->addWidget(rateBtn);
    auto* layout = new QVBoxLayout(ratePanel);
    layout->addWidget(text);
    layout->addLayout(buttons);

    connect(rateBtn, &QPushButton::clicked, this, &RateController::rateApp);
    connect(noThanksBtn, &QPushButton::clicked, this, &RateController::noThanks);
    // The close button rejects the dialog, which ends its loop.
    connect(ratePanel, &QDialog::rejected, this, &RateController::offerWindowWillClose);
}

RateController::~RateController()
{
    // The QPointer is null when the parent window has already deleted the panel, so the panel is
    // never deleted twice.
    if (ratePanel)
    {
        // Disconnecting first keeps the panel's signals from reaching this controller while it is
        // being destroyed.
        disconnect(ratePanel, nullptr, this, nullptr);
        delete ratePanel;
    }
}

QString RateController::version() const
{
    // Only a null m_sVersion falls back to the application's version; an empty string passed to
    // setVersion is used as it is.
    return m_sVersion.isNull() ? QCoreApplication::applicationVersion() : m_sVersion;
}

void RateController::offerRateApp()
{
    QSettings defaults = UserDefaults::open();
    const bool offered = defaults.value(UserDefaults::kRateOffered, false).toBool();
    const QString oldVersion = defaults.value(UserDefaults::kRateVersion).toString();
    const QString current = version();
    // An empty stored version never counts as known, so a first run is treated like a new version.
    const bool knownVersion = !oldVersion.isEmpty() && oldVersion == current;
    if (offered && knownVersion)
        return;

    // The stored version is replaced and the offered flag cleared before the time check, so a new
    // version starts over as not yet offered.
    defaults.setValue(UserDefaults::kRateOffered, false);
    defaults.setValue(UserDefaults::kRateVersion, current);
    defaults.sync();

    const double now = m_Clock();
    const double firstSeen = defaults.value(UserDefaults::kRateFirstSeen, 0.0).toDouble();
    // The first call for a version only records the current time as firstSeen. Later calls with
    // the same version compare against that time; for example, with firstSeen 1000, the panel
    // first shows once now exceeds 260200.
    if (firstSeen != 0 && knownVersion)
    {
        // Exactly three days is not enough; the elapsed time must be strictly greater.
        if (!(now - firstSeen > kOfferAfterSeconds))
            return;
        // exec blocks until rateApp, noThanks or the close button ends the panel, and the flag
        // below is set whatever the user chose.
        ratePanel->exec();
        defaults.setValue(UserDefaults::kRateOffered, true);
    }
    else
    {
        defaults.setValue(UserDefaults::kRateFirstSeen, now);
    }
    defaults.sync();
}

void RateController::rateApp()
{
    const QString address = UserDefaults::open().value(UserDefaults::kRateAddress).toString();
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl(address));
    rateBtn->setDefault(true);
    // Ending the panel with done returns control to the exec call in offerRateApp.
    ratePanel->done(QDialog::Accepted);
}

void RateController::noThanks()
{
    ratePanel->done(QDialog::Rejected);
}

void RateController::offerWindowWillClose()
{
    if (ratePanel->isVisible())
        noThanks();
}
