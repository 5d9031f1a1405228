/*
 * Each call goes straight to the registry helper with the same key and value name, and nothing is
 * kept here between calls.
 */
#include "platform/mail/sendingmark.h"

#include "platform/settings/registry.h"

namespace cf {

QString SendingMark::server() {
    return Registry::readString(RegistryHive::CurrentUser, kKey, kValue, QString());
}

void SendingMark::set(const QString& server) {
    Registry::writeString(RegistryHive::CurrentUser, kKey, kValue, server);
}

void SendingMark::clear() {
    Registry::deleteValue(RegistryHive::CurrentUser, kKey, kValue);
}

} // namespace cf
