// The main window's view of the importer at work: the group list, the two status lines with their bars, and
// the rolling history of the importer's log lines.

#include "engine/importer.h"
#include "platform/helpers/filefunctions.h"
#include "platform/prompt.h"
#include "runtime/debugtrace.h"
#include "runtime/generalhelpers.h"
#include "runtime/localdates.h"
#include "ui/frmmain.h"
#include "ui/listcolumns.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

namespace cf {

namespace {

// The history list keeps the newest lines only; the application log is the lasting record.
constexpr int kMaxHistoryRows = 500;

QString pathText(const cImporterGroup& group) {
    if (group.CheckCurrent)
        return QStringLiteral("(Current)");
    return group.ImportNumberedFiles ? group.Path : group.Path + QStringLiteral("/*");
}

QString databaseText(const cImporterGroup& group) {
    if (group.StationDBName.isEmpty())
        return {};
    switch (group.DBImportType) {
    case 7:
        return QStringLiteral("Song");
    case 3:
        return QStringLiteral("Link");
    case 4:
        return QStringLiteral("Advert");
    default:
        return QStringLiteral("?");
    }
}

// The folder flags mean nothing for a group that re-checks the store.
QString flagText(const cImporterGroup& group, bool flag) {
    if (group.CheckCurrent)
        return {};
    return flag ? QStringLiteral("Y") : QStringLiteral("N");
}

void setCell(QTreeWidget* list, QTreeWidgetItem* row, const QString& key, const QString& text) {
    const int column = ColumnIndex(list, key);
    if (column >= 0)
        row->setText(column, text);
}

} // namespace

void frmMain::attachImporter() {
    if (mImporterAttached || !mclsImporter)
        return;
    mImporterAttached = true;
    // Direct connections: each event is shown before the importer's raising call returns.
    cImporter* importer = mclsImporter.get();
    connect(importer, &cImporter::LogEventAdded, this, &frmMain::mclsImporter_LogEventAdded,
            Qt::DirectConnection);
    connect(importer, &cImporter::ImportStarted, this, &frmMain::mclsImporter_ImportStarted,
            Qt::DirectConnection);
    connect(importer, &cImporter::ImportProgress, this, &frmMain::mclsImporter_ImportProgress,
            Qt::DirectConnection);
    connect(importer, &cImporter::ImportFinished, this, &frmMain::mclsImporter_ImportFinished,
            Qt::DirectConnection);
    connect(importer, &cImporter::ProcessStarted, this, &frmMain::mclsImporter_ProcessStarted,
            Qt::DirectConnection);
    connect(importer, &cImporter::ProcessProgress, this, &frmMain::mclsImporter_ProcessProgress,
            Qt::DirectConnection);
    connect(importer, &cImporter::ProcessEnd, this, &frmMain::mclsImporter_ProcessEnd, Qt::DirectConnection);

    connect(lvwGroups, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (selectedGroupRow())
            lvwGroups_ItemClick();
    });
    connect(lvwGroups, &QTreeWidget::itemDoubleClicked, this, [this] { lvwGroups_DblClick(); });
}

void frmMain::UpdateDisplay() {
    lvwGroups->clear();
    if (!mclsImporter)
        return;
    for (int index = 1; index <= mclsImporter->NumberGroups(); ++index) {
        const std::shared_ptr<cImporterGroup> group = mclsImporter->ImporterGroup(index);
        auto row = std::make_unique<QTreeWidgetItem>();
        row->setText(0, ShownName(group->GroupName));
        setCell(lvwGroups, row.get(), QStringLiteral("NAME"), ShownName(group->GroupName));
        setCell(lvwGroups, row.get(), QStringLiteral("PATH"), pathText(*group));
        setCell(lvwGroups, row.get(), QStringLiteral("RANGE"),
                group->StartHDRef + QLatin1Char('-') + group->EndHDRef);
        setCell(lvwGroups, row.get(), QStringLiteral("DATABASE"), databaseText(*group));
        setCell(lvwGroups, row.get(), QStringLiteral("DELETEAFTERIMPORT"),
                flagText(*group, group->DeleteAfterImport));
        setCell(lvwGroups, row.get(), QStringLiteral("USEARCHIVEBIT"),
                flagText(*group, group->UseArchiveBit));
        lvwGroups->addTopLevelItem(row.release()); // the list owns its rows
    }
    // The rebuild never closes "Remove Group"; it opens it only when the list came back with a selection.
    if (selectedGroupRow()) {
        mRemoveGroupAllowed = true;
        updateCheckDependentItems();
    }
}

QTreeWidgetItem* frmMain::selectedGroupRow() const {
    const QList<QTreeWidgetItem*> selected = lvwGroups->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void frmMain::lvwGroups_ItemClick() {
    mRemoveGroupAllowed = true;
    updateCheckDependentItems();
}

void frmMain::lvwGroups_DblClick() {
    // A group's editor waits while a check walks the groups.
    QTreeWidgetItem* row = selectedGroupRow();
    if (!row || !mclsImporter || mCheckInProgress)
        return;
    mclsImporter->DisplayGroup(lvwGroups->indexOfTopLevelItem(row) + 1);
    UpdateDisplay();
}

void frmMain::mnuAddGroup_Click() {
    if (!mclsImporter || mCheckInProgress)
        return;
    mclsImporter->AddGroup();
    UpdateDisplay();
}

void frmMain::mnuRemoveGroup_Click() {
    QTreeWidgetItem* row = selectedGroupRow();
    if (!row || !mclsImporter || mCheckInProgress)
        return;
    // Taken before the question: the row may be gone once the box returns.
    const int index = lvwGroups->indexOfTopLevelItem(row) + 1;
    const QString question =
        QStringLiteral("Are you sure you want to remove \"") + row->text(0) + QLatin1Char('"');
    if (askYesNo(question, PromptAnswer::No, PromptIcon::Question) == PromptAnswer::No)
        return;
    mclsImporter->RemoveGroup(index);
    UpdateDisplay();
    mRemoveGroupAllowed = lvwGroups->topLevelItemCount() > 0;
    updateCheckDependentItems();
}

void frmMain::mclsImporter_LogEventAdded(const QDateTime& EventDate, const QString& EventString) {
    mPendingHistory.emplace_back(EventDate, EventString);
    // During a check lines come with every file: they are shown in rounds, as the window is painted.
    if (mCheckInProgress)
        paceRepaint(lvwHistory);
    else
        showPendingHistory();
}

void frmMain::paceRepaint(QWidget* widget) {
    if (mCheckInProgress)
        mPacer.changed(widget);
    else
        widget->repaint();
}

void frmMain::paceValue(QProgressBar* bar, int value) {
    if (mCheckInProgress)
        mPacer.setValue(bar, value);
    else
        bar->setValue(value);
}

void frmMain::showPendingHistory() {
    if (mPendingHistory.empty())
        return;
    const auto lines = static_cast<qsizetype>(mPendingHistory.size());
    const qsizetype first = std::max<qsizetype>(0, lines - kMaxHistoryRows);
    const qsizetype keep = std::max<qsizetype>(0, kMaxHistoryRows - (lines - first));
    while (lvwHistory->topLevelItemCount() > keep) {
        const std::unique_ptr<QTreeWidgetItem> oldest(lvwHistory->takeTopLevelItem(0)); // taken rows are ours
    }
    QList<QTreeWidgetItem*> rows;
    rows.reserve(lines - first);
    for (qsizetype i = first; i < lines; ++i) {
        const auto& [when, text] = mPendingHistory[static_cast<std::size_t>(i)];
        rows << new QTreeWidgetItem(QStringList{FormatShortDateTime(when), text});
    }
    mPendingHistory.clear();
    lvwHistory->addTopLevelItems(rows); // the list owns its rows
    lvwHistory->scrollToItem(rows.last());
}

void frmMain::mclsImporter_ImportStarted(const QString& Filename, const QString& HDReference) {
    paceValue(prgOverallProgress, 0);
    prgOverallProgress->setVisible(true);
    prgOverallProgress->raise();
    lblOverallStatus->setText(QStringLiteral("Importing ") + FileFunctions::Instance().FileName(Filename) +
                              QStringLiteral(" into Cart ") + HDReference);
    lblOverallStatus_Change();
}

void frmMain::mclsImporter_ImportProgress(const QString&, const QString&, int Progress) {
    paceValue(prgOverallProgress, Progress);
}

void frmMain::mclsImporter_ImportFinished(const QString&, const QString&) {
    // The status line keeps its text until the check writes the next one.
    prgOverallProgress->setVisible(false);
    paceValue(prgOverallProgress, 0);
}

void frmMain::mclsImporter_ProcessStarted(const QString& Caption, bool ShowProgress) {
    if (Caption.isEmpty())
        return;
    setCurrentProgressText(Caption);
    if (ShowProgress) {
        paceValue(prgCurrentProgress, 0);
        prgCurrentProgress->setVisible(true);
        prgCurrentProgress->raise();
    }
}

void frmMain::mclsImporter_ProcessProgress(const QString& Caption, int Progress) {
    // Setting the same text again would only repeat its trace line.
    if (lblCurrentProgress->text() != Caption)
        setCurrentProgressText(Caption);
    paceValue(prgCurrentProgress, Progress);
}

void frmMain::mclsImporter_ProcessEnd(const QString&, bool) {
    setCurrentProgressText(QString());
    prgCurrentProgress->setVisible(false);
    paceValue(prgCurrentProgress, 0);
}

void frmMain::setCurrentProgressText(const QString& text) {
    lblCurrentProgress->setText(text);
    lblCurrentProgress_Change();
}

void frmMain::lblCurrentProgress_Change() {
    WriteDebug(QStringLiteral("Current Status: ") + lblCurrentProgress->text(), dbmNormal, hvNone);
    // The importer's events arrive while the window handles no messages of its own.
    paceRepaint(lblCurrentProgress);
}

void frmMain::lblOverallStatus_Change() {
    paceRepaint(lblOverallStatus);
}

} // namespace cf
