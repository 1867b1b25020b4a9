#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// Runs prepare (not timed) and then work (timed), runs times in all, and
// returns the median wall time of work in milliseconds. runs below 1 counts as 1.
double medianMs(int runs, const std::function<void()> &work, const std::function<void()> &prepare = {});

// Runs work once and returns its wall time in milliseconds.
double timeMs(const std::function<void()> &work);

// The processor time of the whole process so far (all its threads), in milliseconds:
// the difference around a piece of work stays near its own cost on a busy machine.
double processCpuMs();

// The one table zakaz-bench prints: each operation's time done our way beside
// the same work done the straightforward way, and their ratio.
class BenchTable
{
public:
    // A time that was not measured (skipped with --quick, or nothing to compare with).
    static constexpr double notMeasured = -1.0;

    void addRow(const QString &operation, double oursMs, double describedMs, const QString &note = {});
    // A line printed under the table (what was generated, what was skipped).
    void addNote(const QString &note);

    // The table as text, ready for stdout.
    QString render() const;

    struct Row {
        QString operation;
        double oursMs;
        double describedMs;
        QString note;
    };
    const QVector<Row> &rows() const { return m_rows; }

private:
    QVector<Row> m_rows;
    QStringList m_notes;
};
