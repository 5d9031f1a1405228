#pragma once

#include <QString>

namespace cf {

// The system's version record. The platform field answers 2 (the NT family) so that the paths written for it
// run; the Windows version numbers are 0, which names no Windows version, and the real system is told by
// ProductName and KernelVersion.
struct OSVersionInfo {
    int PlatformId = 2;
    int MajorVersion = 0;
    int MinorVersion = 0;
    int BuildNumber = 0;
    QString CSDVersion;  // service-pack text: none here
    int ProductType = 1; // 1: a workstation
    QString ProductName; // e.g. "Debian GNU/Linux 12 (bookworm)"
    QString KernelVersion;
};

// The program's memory, in bytes: the resident set, and the private memory that the swap would hold (the
// nearest thing to Windows' pagefile usage).
struct ProcessMemory {
    quint64 WorkingSet = 0;
    quint64 PagefileUsage = 0;
};

// The family's system-information library: one shared instance, created on first use.
class SystemInfo {
public:
    static SystemInfo& Instance();

    // The machine's host name without its domain.
    QString ComputerName() const;
    OSVersionInfo OSVersion() const;
    OSVersionInfo OSVersionEx() const;
    // The folder of the playout family's ORVELL.INI: the family folder under the common data folder.
    QString OrvellIniFolder() const;
    // Nothing of the kind is needed on this system: both answer True.
    bool CheckMDAC(bool showMessage, const QString& requiredVersion) const;
    bool CheckInternetExplorer(bool showMessage) const;
    // Read from /proc/self/status; zeros when it cannot be read.
    ProcessMemory ProcessMemoryUsage() const;

    SystemInfo(const SystemInfo&) = delete;
    SystemInfo& operator=(const SystemInfo&) = delete;

private:
    SystemInfo() = default;
};

} // namespace cf
