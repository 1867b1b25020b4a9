/*
 * Times work with QElapsedTimer, takes the median over repeated runs with untimed preparation, and
 * renders BenchTable rows as an aligned text table. The ratio column shows how many times faster
 * ours is, and any negative time, such as notMeasured, prints as a dash. processCpuMs reads the
 * process CPU clock so a caller can take differences around a piece of work.
 */
#include "benchtable.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <ctime>

double timeMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    // Nanoseconds become fractional milliseconds, so sub-millisecond work still gets a non-zero
    // time.
    return timer.nsecsElapsed() / 1e6;
}

double processCpuMs()
{
    timespec now{};
    // CLOCK_PROCESS_CPUTIME_ID counts the CPU time of every thread in the process. Seconds and
    // nanoseconds are both converted to milliseconds.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double medianMs(int runs, const std::function<void()> &work, const std::function<void()> &prepare)
{
    runs = std::max(1, runs);
    QVector<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        // prepare runs before each timed run, outside the timer, so resetting files is never
        // counted.
        if (prepare)
            prepare();
        times.append(timeMs(work));
    }
    std::sort(times.begin(), times.end());
    const int middle = runs / 2;
    // Odd runs take the middle value: with 5 runs, the third smallest. Even runs average the two
    // middle values: times 3, 5, 8 and 10 give (5 + 8) / 2 = 6.5.
    return runs % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2.0;
}

void BenchTable::addRow(const QString &operation, double oursMs, double describedMs, const QString &note)
{
    m_rows.append(Row{operation, oursMs, describedMs, note});
}

void BenchTable::addNote(const QString &note)
{
    m_notes.append(note);
}

namespace
{

QString formatMs(double ms)
{
    if (ms < 0)
        return QStringLiteral("-");
    // Three decimals below 10 ms and one above: 4.56789 gives "4.568" and 123.45 gives "123.5".
    return QString::number(ms, 'f', ms < 10 ? 3 : 1);
}

// The ratio is described over ours: 50 against 5 gives "x10", and 12 against 8 gives "x1.50". A
// zero time of ours with a measured described time gives "inf" instead of a division by zero.
QString formatRatio(double ours, double described)
{
    if (ours < 0 || described < 0)
        return QStringLiteral("-");
    if (ours <= 0)
        return QStringLiteral("inf");
    const double ratio = described / ours;
    return QStringLiteral("x") + QString::number(ratio, 'f', ratio < 10 ? 2 : 0);
}

} // namespace

QString BenchTable::render() const
{
    const QStringList header{QStringLiteral("operation"), QStringLiteral("ours, ms"),
                             QStringLiteral("as described, ms"), QStringLiteral("ratio"), QStringLiteral("note")};
    QVector<QStringList> cells{header};
    for (const Row &row : m_rows)
        cells.append({row.operation, formatMs(row.oursMs), formatMs(row.describedMs),
                      formatRatio(row.oursMs, row.describedMs), row.note});

    // Each column is as wide as its longest cell across the header and every row.
    QVector<int> widths(header.size(), 0);
    for (const QStringList &line : cells) {
        for (int c = 0; c < line.size(); ++c)
            widths[c] = std::max(widths[c], int(line[c].size()));
    }

    QString out;
    auto emitLine = [&](const QStringList &line) {
        QString text;
        for (int c = 0; c < line.size(); ++c) {
            // Names and notes left-aligned, figures right-aligned.
            const bool figure = c >= 1 && c <= 3;
            text += c ? QStringLiteral(" | ") : QString();
            text += figure ? line[c].rightJustified(widths[c]) : line[c].leftJustified(widths[c]);
        }
        // Trailing padding is stripped, so the last, left-aligned note column does not pad each
        // line out to the longest note.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out += text + QLatin1Char('\n');
    };
    emitLine(cells.first());
    QStringList rule;
    for (int width : widths)
        rule << QString(width, QLatin1Char('-'));
    // The rule joins dashes with "-+-", three characters like the " | " separator, so its crosses
    // line up with the column breaks.
    out += rule.join(QStringLiteral("-+-")) + QLatin1Char('\n');
    for (int i = 1; i < cells.size(); ++i)
        emitLine(cells[i]);
    for (const QString &note : m_notes)
        out += QStringLiteral("  ") + note + QLatin1Char('\n');
    return out;
}
