#include "platform/store/trackvaultstore.h"

namespace cf {

bool TrackvaultStore::ImportTransportFile(quintptr, const QString&, const QString&, QString* message) {
    if (message) {
        *message = QStringLiteral("Transport files are not supported yet");
    }
    return false;
}

bool TrackvaultStore::ExportCartToZip(quintptr, const QString&, const QString&, QString* message) {
    if (message) {
        *message = QStringLiteral("Transport files are not supported yet");
    }
    return false;
}

} // namespace cf
