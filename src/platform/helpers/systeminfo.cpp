/*
 * Answers questions about the machine from Qt and the kernel's process status file, while the
 * checks for Windows components take no measurements. Nothing is cached: memory figures are read
 * afresh on each call.
 */
#include "platform/helpers/systeminfo.h"

#include "platform/settings/folders.h"

#include <QFile>
#include <QSysInfo>

namespace cf {

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes; 0 when missing.
quint64 statusKilobytes(const QByteArray& status, const QByteArray& name) {
    for (const QByteArray& line : status.split('\n')) {
        // The colon makes the whole field name match, not just the start of a longer one.
        if (!line.startsWith(name + ':'))
            continue;
        // simplified turns tabs and runs of blanks into single blanks, so "VmRSS:   1234 kB"
        // leaves "1234" first, giving 1263616 bytes.
        const QList<QByteArray> fields = line.mid(name.size() + 1).simplified().split(' ');
        return fields.isEmpty() ? 0 : fields.first().toULongLong() * 1024;
    }
    return 0;
}

} // namespace

SystemInfo& SystemInfo::Instance() {
    static SystemInfo instance;
    return instance;
}

QString SystemInfo::ComputerName() const {
    return QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0);
}

OSVersionInfo SystemInfo::OSVersion() const {
    OSVersionInfo info;
    info.ProductName = QSysInfo::prettyProductName();
    info.KernelVersion = QSysInfo::kernelVersion();
    return info;
}

OSVersionInfo SystemInfo::OSVersionEx() const {
    return OSVersion();
}

QString SystemInfo::OrvellIniFolder() const {
    return Folders::commonAppData() + QStringLiteral("/Halvane/Orvell v3");
}

bool SystemInfo::CheckMDAC(bool /*showMessage*/, const QString& /*requiredVersion*/) const {
    return true;
}

bool SystemInfo::CheckInternetExplorer(bool /*showMessage*/) const {
    return true;
}

ProcessMemory SystemInfo::ProcessMemoryUsage() const {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray status = file.readAll();
    // Anonymous pages in memory and those already swapped out are added, so swapping does not
    // lower the second figure.
    return {statusKilobytes(status, "VmRSS"),
            statusKilobytes(status, "RssAnon") + statusKilobytes(status, "VmSwap")};
}

} // namespace cf
