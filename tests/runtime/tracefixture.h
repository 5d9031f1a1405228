#pragma once

#include "platform/clock.h"
#include "platform/helpers/generalfunctions.h"
#include "runtime/debugtrace.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace cf::test {

// A fresh run of the trace: its own CARTFEEDER_HOME, a clock standing at 17 December 2026 14:05:09.370, no
// level or folder configured, message boxes recorded.
class TraceTest : public ::testing::Test {
protected:
    TraceTest() : mClock(QDateTime(QDate(2026, 12, 17), QTime(14, 5, 9, 370))) {
        setClock(&mClock);
        resetTrace();
    }
    ~TraceTest() override {
        resetTrace();
        setClock(nullptr);
    }

    static void resetTrace() {
        ResetDebugTraceForTests();
        GeneralFunctions::Instance().SetDebugMode(dbmOff);
        GeneralFunctions::Instance().SetDebugPath({});
    }
    static void configure(qint32 level) { GeneralFunctions::Instance().SetDebugMode(level); }

    QString defaultFolder() const { return mHome.path() + "/DebugFiles"; }
    QString traceFile(const QString& day = QStringLiteral("20261217")) const {
        return defaultFolder() + "/runtime_tests." + day + ".log";
    }
    static QStringList linesOf(const QString& file) {
        QString text = QString::fromUtf8(readFile(file));
        if (text.endsWith(QLatin1String("\r\n")))
            text.chop(2);
        return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
    }
    QStringList traceLines() const { return linesOf(traceFile()); }
    // The part of each line after the time stamp "hh:nn:ss.hh".
    QStringList traceTexts() const {
        QStringList texts;
        for (const QString& line : traceLines())
            texts << line.mid(11);
        return texts;
    }

    TempHome mHome;
    FakeClock mClock;
    ScriptedPrompt mPrompt;
};

} // namespace cf::test
