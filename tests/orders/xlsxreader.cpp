/*
 * Runs a Python helper script as a child process to turn a workbook into JSON, then offers lookups
 * into that JSON's "cells" object. The interpreter comes from ZAKAZ_PYTHON, defaulting to
 * /usr/bin/python3, and the script path from ZAKAZ_SOURCE_DIR. On every failure path it calls
 * QTest::qFail and returns an empty object, so cellOf and textOf then give empty results.
 */
#include "xlsxreader.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

QJsonObject readWorkbook(const QString &path)
{
    const QString python = qEnvironmentVariable("ZAKAZ_PYTHON", QStringLiteral("/usr/bin/python3"));
    // If ZAKAZ_SOURCE_DIR is unset, this becomes "/tests/orders/xlsx_dump.py", which the existence
    // check below then rejects.
    const QString script = qEnvironmentVariable("ZAKAZ_SOURCE_DIR") + QStringLiteral("/tests/orders/xlsx_dump.py");
    if (!QFileInfo(python).isExecutable() || !QFileInfo::exists(script)) {
        QTest::qFail(
            qPrintable(QStringLiteral("the workbook reader is missing: ") + python + QLatin1Char(' ') + script),
            __FILE__, __LINE__);
        return {};
    }
    QProcess process;
    process.start(python, {script, path});
    // A 60 s timeout, a crash or a nonzero exit all count as failure; stderr goes into the message
    // so the Python error shows.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QTest::qFail(qPrintable(QStringLiteral("openpyxl could not read %1 (is python3-openpyxl installed?): %2")
                                    .arg(path, QString::fromUtf8(process.readAllStandardError()))),
                     __FILE__, __LINE__);
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(process.readAllStandardOutput(), &error);
    if (!document.isObject()) {
        QTest::qFail(qPrintable(QStringLiteral("the reader's output is no JSON: ") + error.errorString()), __FILE__,
                     __LINE__);
        return {};
    }
    return document.object();
}

QJsonObject cellOf(const QJsonObject &book, const QString &cell)
{
    // A missing key yields an empty object at each step, so an absent cell gives an empty object
    // here and an empty string from textOf.
    return book.value(QStringLiteral("cells")).toObject().value(cell).toObject();
}

QString textOf(const QJsonObject &book, const QString &cell)
{
    return cellOf(book, cell).value(QStringLiteral("value")).toString();
}
