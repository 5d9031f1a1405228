/*
 * Checks which addresses may be handed to the desktop, with a recording opener in place of the
 * real one so that nothing is launched.
 */
#include "platform/ui/desktoplinks.h"

#include <QList>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

struct LinkCase {
    const char* address;
    bool openable;
};

TEST(DesktopLinks, OnlyWebPagesMailAndLocalFilesAreHandedOn) {
    const LinkCase cases[] = {
        {"https://www.halvane.example/support", true},
        {"http://www.halvane.example/", true},
        {"mailto:support@halvane.example?subject=Cartfeeder", true},
        {"file:///srv/Logs/Cartfeeder", true},
        {"HTTPS://WWW.HALVANE.EXAMPLE/", true},
        {"http://", false},
        {"mailto:", false},
        {"ftp://files.example/a", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"/bin/sh", false},
        {"", false},
    };
    QList<QUrl> handedOn;
    // Answers true, so a false result from OpenWithDesktop can only come from the address check.
    setDesktopOpener([&](const QUrl& url) {
        handedOn << url;
        return true;
    });
    for (const LinkCase& link : cases) {
        SCOPED_TRACE(link.address);
        const QUrl url(QString::fromUtf8(link.address));
        handedOn.clear();
        EXPECT_EQ(IsOpenableUrl(url), link.openable);
        EXPECT_EQ(OpenWithDesktop(url), link.openable);
        // A refused address must not reach the opener at all.
        EXPECT_EQ(handedOn.size(), link.openable ? 1 : 0);
    }
    // The opener refers to the local list, so it must be removed before this test returns.
    setDesktopOpener({});
}

} // namespace
} // namespace cf::test
