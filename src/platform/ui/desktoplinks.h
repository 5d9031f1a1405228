#pragma once

#include <QUrl>
#include <functional>

namespace cf {

// Hands a web page, a new mail or a local file or folder to the desktop's own handler (browser, mail
// program, file manager, help viewer). Only http, https and mailto addresses and local files are handed on:
// an address taken from a setting can never start a program of its own choosing. False when refused or when
// the desktop has no handler; a failed link needs no message, and the caller traces a refused one.
bool OpenWithDesktop(const QUrl& url);
// True for the addresses OpenWithDesktop hands on.
bool IsOpenableUrl(const QUrl& url);

// Replaces the desktop's handler (tests record the addresses instead); an empty one restores it.
using DesktopOpener = std::function<bool(const QUrl& url)>;
void setDesktopOpener(DesktopOpener opener);

} // namespace cf
