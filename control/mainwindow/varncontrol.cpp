#include "varncontrol.h"

#include "basecontroller.h"
#include "basecrate.h"
#include "basemodule.h"
#include "channeltable.h"
#include "credentials.h"
#include "installeddefaults.h"
#include "prompter.h"
#include "settings.h"
#include "ui_varncontrol.h"
#include "varnlogging.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace {
const char displayName[] = "Varn Control";
const char versionText[] = "1.2.2";
constexpr int defaultOpcInterval = 500;
constexpr int minimumOpcInterval = 50;
constexpr int helpNoteShownMs = 15000;
} // namespace

VarnControl::VarnControl(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_VarnControl)
    , plusMinusSign(QChar(0x00B1))
{
    // Opened first: it drops unusable values from a damaged settings file before any reader.
    Settings::instance();
    ui->setupUi(this);
    showEmptyForm();

    organizationName = QString::fromLatin1(Settings::organisationName);
    applicationName = QString::fromLatin1(Settings::applicationName);
    profilePath = QDir::homePath();
    qCDebug(lcControlWindow) << "Using Profile path:" << profilePath;

    setWindowTitle(tr("%1 Version %2").arg(QLatin1String(displayName), QLatin1String(versionText)));

    controller = nullptr;

    // The expert word lives in the keyring, which can take long to answer: a window that is
    // shown first asks for it once it is on the screen.
    if (!connectAfterShow)
        enableExpertActions();

    currentModuleIndex = 0;
    moduleRefreshPending = false;

    ui->table->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->lstModules->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->lstModules->setSelectionMode(QAbstractItemView::ExtendedSelection);

    refreshTimer = new QTimer(this);
    refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    refreshTimer->setInterval(500);
    connect(refreshTimer, SIGNAL(timeout()), this, SLOT(refreshChannelTable()));
    autoTimer = new QTimer(this);
    autoTimer->setObjectName(QStringLiteral("autoTimer"));
    autoTimer->setInterval(30000);
    connect(autoTimer, SIGNAL(timeout()), this, SLOT(autoTimerUpdate()));

    ui->table->setFocus(Qt::OtherFocusReason);

    connect(ui->table, SIGNAL(cellDataChanged(int, int, QString)), this,
        SLOT(tableCellDataChanged(int, int, QString)));
    accessWatch = new QTimer(this);
    accessWatch->setObjectName(QStringLiteral("accessWatch"));
    accessWatch->setInterval(100);
    connect(accessWatch, &QTimer::timeout, this, &VarnControl::showConnectionStatus);

    connect(ui->moduleEventMaskWidget, SIGNAL(moduleEventMaskChanged(ModuleEventMask)), this,
        SLOT(moduleEventMaskChanged(ModuleEventMask)));
    connect(ui->channelEventMaskWidget, SIGNAL(channelEventMaskChanged(ChannelEventMask)), this,
        SLOT(channelEventMaskChanged(ChannelEventMask)));

    ui->actionAutomatic->setVisible(true);

    // The labels above the module list and the table keep their line while empty, so that
    // the table does not lose height when they are filled.
    for (QLabel *label : {ui->connectedModules, ui->lblConnect})
        label->setMinimumHeight(label->fontMetrics().height());
    ui->table->viewport()->installEventFilter(this);
    connect(ui->table->verticalHeader(), &QHeaderView::sectionResized, this, [this](int row) {
        if (row == 0)
            scheduleTableFit();
    });
    connect(ui->splitter, &QSplitter::splitterMoved, this, [this] { tableSplitChosen = true; });

    // A long status text wraps instead of widening the window beyond a small screen.
    connectionLabel.setWordWrap(true);
    fanSpeedBar.hide();
    ui->statusBar->addPermanentWidget(&fanSpeedBar, 0);
    ui->statusBar->addPermanentWidget(&liveInsertionLabel, 0);
    ui->statusBar->addPermanentWidget(&reconnectLabel, 0);
    ui->statusBar->addPermanentWidget(&connectionLabel, 0);
    connect(ui->statusBar, &QStatusBar::messageChanged, this, &VarnControl::fitStatusMessage);
    // A settings file repaired at start is told here for the whole run, not only on stderr.
    const QString repaired = Settings::repairNotice();
    settingsNoticeLabel.setWordWrap(true);
    settingsNoticeLabel.setTextInteractionFlags(Qt::TextSelectableByMouse);
    settingsNoticeLabel.setText(
        QStringLiteral("<font color=\"orange\">") + repaired.toHtmlEscaped());
    settingsNoticeLabel.setVisible(!repaired.isEmpty());
    ui->statusBar->addWidget(&settingsNoticeLabel, 1);

    connect(&connectionLabel, &ClickLabel::mouseDoubleClicked, this,
        &VarnControl::on_actionController_triggered);

    // A window that connects after it is shown builds its crate dialog then too: nothing
    // reaches the dialog before the first connection.
    if (!connectAfterShow)
        createCrateDialog();
    // Opens with room for every column and tab title, but never larger than the screen:
    // on a small one the tab titles scroll and a long status text wraps.
    layout()->invalidate();
    QSize wanted = sizeHint();
    const QMargins margins = ui->centralWidget->layout()->contentsMargins();
    wanted.setWidth(qMax(wanted.width(),
        ui->tabWidget->tabBar()->sizeHint().width() + margins.left() + margins.right()
            + 2 * ui->tabWidget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth)));
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        resize(wanted.boundedTo(screen->availableGeometry().size()));
    // Until a connection lists modules there is nothing to command.
    enableActions(false);
    ui->menuSystem->setEnabled(false);
    // Connecting may load libraries, wait for a bus or run a TLS handshake: the program's
    // window is on the screen before any of it starts.
    if (connectAfterShow)
        QTimer::singleShot(0, this, &VarnControl::startModuleAccess);
    else
        initModuleAccess();
}

bool VarnControl::connectAfterShow = false;

void VarnControl::setConnectAfterShow(bool after)
{
    connectAfterShow = after;
}

VarnControl::~VarnControl()
{
    delete refreshTimer;
    refreshTimer = nullptr;
    delete autoTimer;
    autoTimer = nullptr;
    // Modules and crates point at the controller, so they go first.
    clearModules();
    clearCrates();
    // A controller may handle events while it disconnects; its signals must not
    // reach this half-destroyed window.
    if (controller)
        QObject::disconnect(controller, nullptr, this, nullptr);
    delete controller;
    controller = nullptr;
    ui->table->viewport()->removeEventFilter(this);
    delete ui;
}

void VarnControl::startModuleAccess()
{
    // A window that is being shown waits until it has been painted once; one that is
    // never shown (no display wanted) connects at once.
    constexpr int exposeCheckMs = 5;
    constexpr int longestExposeWaitMs = 2000;
    const QWindow *handle = windowHandle();
    if (isVisible() && handle && !handle->isExposed() && accessWaitedMs < longestExposeWaitMs) {
        accessWaitedMs += exposeCheckMs;
        QTimer::singleShot(exposeCheckMs, this, &VarnControl::startModuleAccess);
        return;
    }
    enableExpertActions();
    createCrateDialog();
    initModuleAccess();
}

void VarnControl::enableExpertActions()
{
    if (!expertMode())
        return;
    ui->actionSpecialMode->setEnabled(true);
    ui->actionCalibrationMode->setEnabled(true);
    ui->actionCalibrationControl->setEnabled(true);
}

QString VarnControl::commandLineArgument(int index)
{
    const QStringList arguments = QCoreApplication::arguments();
    return index >= 0 && index < arguments.size() ? arguments.at(index) : QString();
}

bool VarnControl::expertMode(const QStringList &arguments)
{
    const QString argument = arguments.value(1);
    return !argument.isEmpty()
        && Credentials::matches(QLatin1String(Credentials::expertWord), argument);
}

int VarnControl::opcRefreshInterval(const QStringList &arguments)
{
    if (!expertMode(arguments))
        return defaultOpcInterval;
    bool ok = false;
    const int interval = arguments.value(2).toInt(&ok, 10);
    // Zero, negative or tiny intervals would spin the poll or stop it.
    return ok && interval >= minimumOpcInterval ? interval : defaultOpcInterval;
}

void VarnControl::setLinkLabel(QLabel *label, const QString &link, const QString &text)
{
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(link, text));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
}

void VarnControl::waitMs(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 left = milliseconds; left > 0; left = milliseconds - clock.elapsed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(qMin<qint64>(left, 100)));
}

bool VarnControl::isRelativeUnit(const QString &unit)
{
    return unit.isEmpty() || unit == QLatin1String("Exp") || unit == QLatin1String("%");
}

bool VarnControl::isSnmpConnection() const
{
    return controller && controller->type() == BaseController::SnmpConnection;
}

bool VarnControl::isOpcConnection() const
{
    return controller && controller->type() == BaseController::OpcConnection;
}

bool VarnControl::isVmeConnection() const
{
    return controller && controller->type() == BaseController::VmeConnection;
}

BaseModule *VarnControl::currentModule() const
{
    if (currentModuleIndex < 0 || currentModuleIndex >= modules.size())
        return nullptr;
    return modules.at(currentModuleIndex);
}

void VarnControl::closeEvent(QCloseEvent *event)
{
    // The device has confirmed the ramp-down, or the operator chose to quit anyway.
    if (closeConfirmed) {
        event->accept();
        return;
    }
    // A second close while the switch-off commands are on their way changes nothing.
    if (isRampingDown()) {
        event->ignore();
        return;
    }

    QSettings *settings = Settings::settings();
    int behaviour = settings->value(QStringLiteral("CloseBehavior"), 0).toInt();
    if (QApplication::keyboardModifiers() == Qt::ShiftModifier)
        behaviour = 2;

    refreshTimer->stop();

    if (behaviour == 2) {
        event->accept();
        return;
    }
    if (behaviour == 0) {
        if (modules.isEmpty()) {
            event->accept();
            return;
        }
        const QMessageBox::StandardButton answer = Prompter::instance()->question(this,
            tr("Varn Control"), tr("Ramp down all high voltages?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) {
            refreshTimer->start();
            event->ignore();
            return;
        }
        if (answer != QMessageBox::Yes) {
            event->accept();
            return;
        }
    }
    if (modules.isEmpty()) {
        event->accept();
        return;
    }
    // The window stays until the device has taken the switch-off commands.
    event->ignore();
    startRampDown();
}

void VarnControl::showEmptyForm()
{
    // The form's placeholder texts and empty header items are for the designer only: until
    // a module is shown its value labels are empty and the table names its columns.
    for (QLabel *label :
        {ui->moduleSupplyP5, ui->moduleSupplyP24, ui->moduleSupplyN24, ui->moduleSupplyP12,
            ui->moduleSupplyN12, ui->moduleMeasuredTemperature, ui->moduleVoltageLimit,
            ui->moduleVoltageLimitNegative, ui->moduleCurrentLimit, ui->moduleVoltageRampSpeed,
            ui->moduleCurrentRampSpeed, ui->moduleSummaryStatus, ui->moduleRampSpeedLimit})
        label->clear();
    ui->table->setDefaultHeaders();
    if (modules.isEmpty()) {
        ui->table->setRowCount(0);
        for (int column : {ChannelTable::VoltageSenseColumn, ChannelTable::VoltageModeColumn,
                 ChannelTable::CurrentModeColumn, ChannelTable::ResistanceColumn,
                 ChannelTable::TemperatureExternalColumn, ChannelTable::VctCoefficientColumn})
            ui->table->setColumnHidden(column, true);
    }
    // The layouts decide the smallest size: a fixed minimum would let them be cut.
    setMinimumSize(0, 0);
    ui->table->updateMinimumWidth();
}

void VarnControl::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        showEmptyForm();
    }
}

bool VarnControl::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever changes the table's height (the window's size, a status bar that grows with a
    // crate's fan speed bar), no row is cut at the bottom.
    if (watched == ui->table->viewport() && event->type() == QEvent::Resize)
        scheduleTableFit();
    return QMainWindow::eventFilter(watched, event);
}

void VarnControl::scheduleTableFit()
{
    // Fitted once the splitter has placed its panes: a size set inside its pass is lost.
    if (tableFitPending)
        return;
    tableFitPending = true;
    QTimer::singleShot(0, this, [this] {
        tableFitPending = false;
        fitTableToWholeRows();
    });
}

void VarnControl::fitTableToWholeRows()
{
    QList<int> sizes = ui->splitter->sizes();
    // The rows as the style draws them once there are some; the height they will have before.
    const int rowHeight =
        ui->table->rowCount() > 0 ? ui->table->rowHeight(0) : ui->table->channelRowHeight();
    // A line the operator placed, or a status panel he hid, stays where it is.
    if (tableSplitChosen || sizes.size() < 2 || sizes.at(1) == 0 || rowHeight <= 0)
        return;
    const int cut = ui->table->viewport()->height() % rowHeight;
    if (cut == 0)
        return;
    const auto smallest = [this](int pane) {
        const QWidget *widget = ui->splitter->widget(pane);
        return qMax(widget->minimumSizeHint().height(), widget->minimumHeight());
    };
    // The cut row goes, or, where the table is at its smallest, comes whole.
    const int change = sizes.at(0) - cut >= smallest(0) ? -cut : rowHeight - cut;
    if (sizes.at(1) - change < smallest(1))
        return;
    sizes[0] += change;
    sizes[1] -= change;
    ui->splitter->setSizes(sizes);
}

void VarnControl::on_actionAbout_triggered()
{
    const QString name = QLatin1String(displayName);
    const QString version = QLatin1String(versionText);
    const QString text = tr("<h2>%1 Version %2</h2>"
                            "<p>Copyright &copy; Varn Quendral GmbH. All rights reserved.</p>"
                            "<p>Control and monitoring of Varn High Voltage modules.</p>"
                            "<p>Authors: the Varn Quendral software team.</p>"
                            "<p>Support: <a href=\"mailto:support@varn-quendral.example?subject=%1 "
                            "%2\">support@varn-quendral.example</a></p>")
                             .arg(name, version);
    Prompter::instance()->information(this, tr("About %1").arg(name), text);
}

void VarnControl::on_actionAboutQt_triggered()
{
    QApplication::aboutQt();
}

void VarnControl::on_actionIndex_triggered()
{
    const QString path =
        InstalledDefaults::dataFilePath(QStringLiteral("documentation/index.html"));
    if (QFileInfo::exists(path)) {
        // A browser that the desktop cannot start, or that fails later, would leave the
        // operator with nothing: say in every case where the pages are.
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
            statusBar()->showMessage(
                tr("The help pages open in the web browser: %1").arg(path), helpNoteShownMs);
            return;
        }
        Prompter::instance()->information(this, tr("Varn Control"),
            tr("No web browser could be started for the help pages. Open this file in a "
               "browser:\n\n%1")
                .arg(path));
        return;
    }
    Prompter::instance()->warning(this, tr("Varn Control"),
        tr("Documentation index file not found:\n\n%1").arg(path), QMessageBox::Ok);
}

void VarnControl::on_actionQuit_triggered()
{
    close();
}

void VarnControl::on_actionSystemReset_triggered() { }

void VarnControl::on_actionHideShowStatusPanel_triggered()
{
    QList<int> sizes = ui->splitter->sizes();
    if (sizes.size() < 2)
        return;
    sizes[1] = sizes.at(1) == 0 ? 10 : 0;
    ui->splitter->setSizes(sizes);
}

void VarnControl::on_actionPassword_triggered()
{
    bool ok = false;
    const QString text = Prompter::instance()->getText(this, tr("Varn Control"),
        tr("Please enter password:"), QLineEdit::Password, QString(), &ok);
    if (!ok)
        return;

    if (Credentials::matches(QLatin1String(Credentials::specialModeCode), text)) {
        ui->actionSpecialMode->setEnabled(true);
    } else if (Credentials::matches(QLatin1String(Credentials::crateAddressCode), text)) {
        ui->actionSetCrateAddress->setEnabled(true);
        enableCrateFanSpeed();
    } else if (Credentials::matches(QLatin1String(Credentials::fineAdjustmentCode), text)) {
        ui->actionSetFineAdjustmentOn->setEnabled(true);
        ui->actionSetFineAdjustmentOff->setEnabled(true);
        ui->actionSetAllModulesFineAdjustmentOn->setEnabled(true);
        ui->actionSetAllModulesFineAdjustmentOff->setEnabled(true);
        ui->actionSetChannelNominalValues->setEnabled(true);
    }
}

void VarnControl::on_moduleAdjusting_linkActivated()
{
    // Fine adjustment is a maintenance setting: the label works only once the
    // access code has unlocked it, like the menu actions.
    if (!ui->actionSetFineAdjustmentOn->isEnabled())
        return;
    BaseModule *module = currentModule();
    if (!module)
        return;
    const Known<bool> adjusting = readKnown(module, [&]() { return module->fineAdjustment(); });
    if (!adjusting.known) {
        reportUnread(tr("fine adjustment change"),
            tr("the fine adjustment of module %1").arg(module->address()));
        return;
    }
    module->setFineAdjustment(!adjusting.value);
}
