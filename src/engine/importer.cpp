/*
 * Keeps the list of import groups and runs the user's operations on it, rewriting the settings
 * file through WriteSettings once a change is confirmed. Log lines and the store's progress
 * reports reach the window as signals raised here. Start hooks the object into the store as a
 * callback and ShutDown unhooks it, with mRegistered recording which state holds. The operations
 * on groups share one guard, mCheckRunning, which makes them refuse while a check is walking the
 * list.
 */
#include "engine/importer.h"

#include "engine/checkresources.h"
#include "platform/clock.h"
#include "platform/store/playoutaudio.h"
#include "runtime/applog.h"
#include "runtime/debugtrace.h"
#include "runtime/generalhelpers.h"

#include <QScopeGuard>
#include <utility>

namespace cf {

cImporter::cImporter(IPlayoutAudio* store, QString toolProfileFolder, IImporterEditors* editors,
                     QObject* parent)
    : QObject(parent), mStore(store), mToolProfileFolder(std::move(toolProfileFolder)), mEditors(editors) {}

cImporter::~cImporter() {
    // Only a safety net: the orderly path is ShutDown, which also logs. A store left holding this object
    // would call into freed memory.
    if (mRegistered && mStore)
        mStore->RemoveCallback(this);
    // The sender answers what it delivered as it finishes, into this object: it goes while all of it is here.
    mMailSender.reset();
}

void cImporter::Start() {
    if (mStore && !mRegistered) {
        mStore->AddCallback(this);
        mRegistered = true;
    }
}

void cImporter::ShutDown() {
    if (mShutDown)
        return;
    // Set before the work below, so that a signal handler calling ShutDown again returns at once.
    mShutDown = true;
    // Comes before the groups are dropped: a mail's line logged for a group later would no longer
    // find the history it belongs to.
    finishMails();
    mGroups.clear();
    if (mStore && mRegistered) {
        mStore->RemoveCallback(this);
        mRegistered = false;
    }
    AddToLog(0, QStringLiteral("Importer Closing"));
}

// Answers true when the caller must give up; the operation name serves only the trace line.
bool cImporter::refusedWhileChecking(const char* operation) const {
    if (!mCheckRunning)
        return false;
    WriteDebug(QStringLiteral("cImporter.") + QLatin1String(operation) +
                   QStringLiteral(": refused while the groups are being checked"),
               dbmNormal);
    return true;
}

bool cImporter::DisplaySettings() {
    if (!mEditors)
        return false;
    const bool confirmed = mEditors->editSettings(*this);
    if (confirmed)
        WriteSettings(mProfileName);
    return confirmed;
}

std::shared_ptr<cImporterGroup> cImporter::ImporterGroup(int Index) const {
    // Numbers start at 1, the vector at 0: with three groups, 3 gives mGroups[2], while 0 and 4
    // give null.
    return validIndex(Index) ? mGroups[static_cast<std::size_t>(Index - 1)] : nullptr;
}

bool cImporter::RemoveGroup(int Index) {
    if (!validIndex(Index) || refusedWhileChecking("RemoveGroup"))
        return false;
    mGroups.erase(mGroups.begin() + (Index - 1));
    WriteSettings(QString());
    return true;
}

bool cImporter::DisplayGroup(int Index) {
    if (!validIndex(Index) || !mEditors || refusedWhileChecking("DisplayGroup"))
        return false;
    // This shared pointer keeps the group alive for as long as the editor works on it, even if the
    // list lets go of it.
    const std::shared_ptr<cImporterGroup> group = ImporterGroup(Index);
    const bool confirmed = mEditors->editGroup(*group, false);
    if (confirmed)
        WriteSettings(QString());
    return confirmed;
}

int cImporter::AddGroup() {
    if (refusedWhileChecking("AddGroup"))
        return 0;
    auto group = std::make_shared<cImporterGroup>();
    int index = 0;
    if (mEditors && mEditors->editGroup(*group, true)) {
        mGroups.push_back(std::move(group));
        // The new group was appended, so its number equals the new count; after a cancel index
        // stays 0.
        index = NumberGroups();
    }
    // The file is rewritten even after a cancel, as it always has been.
    WriteSettings(QString());
    return index;
}

void cImporter::AddToLog(int GroupIndex, const QString& EventInfo) {
    const QDateTime eventDate = cf::clock().now();
    const QString info = OneLineText(EventInfo);
    QString category;
    QString eventText = info;
    if (GroupIndex > 0) {
        // A number without a group skips the history only; the line still goes out with its
        // prefix.
        if (const auto group = ImporterGroup(GroupIndex))
            group->AddToHistory(eventDate, info);
        category = QStringLiteral("GRP:") + QString::number(GroupIndex);
        // For group 2 and the text "Done" the window gets "GRP:2:Done", while the application log
        // gets "GRP:2" and "Done" separately.
        eventText = category + QLatin1Char(':') + info;
    }
    emit LogEventAdded(eventDate, eventText);
    WriteAppLog(category, info);
}

void cImporter::Callback(int, const QString&, const QString&, const QString&, bool&) {}

void cImporter::HardDiskItemsFound(const QStringList&, bool&) {}

void cImporter::Progress(const QString&, int, bool&) {}

void cImporter::Progress2(int, const QString& caption, int percentProgress, bool&) {
    emit ProcessProgress(caption, percentProgress);
    if (mInStoreImport && mWhileStoreImports) {
        // What it does may report progress of its own: it is not asked again from inside.
        mInStoreImport = false;
        // Sets the flag again however the step ends, even by an exception, so the next progress
        // report can run it.
        const auto again = qScopeGuard([this] { mInStoreImport = true; });
        mWhileStoreImports();
    }
}

void cImporter::ProgressStart(int, const QString& caption, bool usesProgress, bool&) {
    emit ProcessStarted(caption, usesProgress);
}

void cImporter::ProgressEnd(int, const QString& caption, bool usedProgress) {
    emit ProcessEnd(caption, usedProgress);
}

} // namespace cf
