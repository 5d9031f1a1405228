#pragma once

#include <QString>

namespace cf {

// The one place that knows where the tool's files live. With CARTFEEDER_HOME set, everything the tool and
// its layers read or write lies under it; otherwise the XDG data and config folders are used. No other code
// builds these paths itself.
class Folders {
public:
    enum class Hive { CurrentUser, LocalMachine };

    // CARTFEEDER_HOME, or empty when unset.
    static QString home();
    // Stands for the Windows common application-data folder; the family's folders are made below it.
    static QString commonAppData();
    // Stands for the Windows folder (the default place of the debug trace).
    static QString windowsFolder();
    // The INI file that holds one registry hive.
    static QString registryFile(Hive hive);
    // The folder of the running program; templates, language files and help lie there.
    static QString besideProgram();

    // Lets tests and installations point "beside the program" elsewhere; empty restores the default.
    static void setBesideProgram(const QString& folder);
};

} // namespace cf
