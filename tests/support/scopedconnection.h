#pragma once

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace cf::test {

// A connection that ends with the scope that holds it. A test's lambda that captures the test's locals is
// connected through one, so that a sender that lives on (a fixture's importer, raising signals at the next
// check or in its own tear-down) never calls it once they are gone. Declared after what the lambda
// captures, it goes before them.
class ScopedConnection {
public:
    explicit ScopedConnection(QMetaObject::Connection connection) : mConnection(std::move(connection)) {}
    ~ScopedConnection() { QObject::disconnect(mConnection); }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

private:
    QMetaObject::Connection mConnection;
};

} // namespace cf::test
