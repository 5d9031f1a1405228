#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace cf {

// Rich text (RTF) as far as the print preview needs it: the words, never the formatting. No Qt reader or
// writer exists for it, and the files shown are the tool's own update notes and files the user saved.

// The plain text of an RTF document: paragraphs and line breaks become '\n', tabs stay, characters given as
// \'hh (in the document's ANSI code page, Windows-1252 unless it names another that Qt knows) or \uN come
// through, and destinations that are not text (font and colour tables, pictures, document information, any
// "\*" destination) are left out. None when the bytes do not begin with "{\rtf". Never fails on damaged
// input: unbalanced braces and cut-off control words end the text where they stand.
std::optional<QString> RtfToPlainText(const QByteArray& rtf);

// A minimal RTF document holding the text in a fixed-pitch font, every line its own paragraph. Characters
// outside ASCII are written as \uN so that any reader gets them back.
QByteArray PlainTextToRtf(const QString& text);

} // namespace cf
