#pragma once

#include "orders/tablerows.h"

// What the CSV and XLSX readers share: the row that is handed to a sink and the columns
// the sink keeps. Internal to the table readers.
namespace orders::detail
{

inline bool isBlank(const QStringList &cells)
{
    for (const QString &cell : cells)
        if (!cell.trimmed().isEmpty())
            return false;
    return true;
}

// The columns a sink keeps, with every column kept until it has said otherwise.
class ColumnFilter
{
public:
    bool keeps(int column) const
    {
        if (column < 0 || column >= MaxColumns)
            return false;
        return m_all || (column < m_kept.size() && m_kept.at(column));
    }

    // Takes the sink's choice once, after its first row.
    void settle(const TableSink &sink)
    {
        if (m_settled)
            return;
        m_settled = true;
        const QVector<int> columns = sink.columns();
        if (columns.isEmpty())
            return;
        m_all = false;
        for (const int column : columns) {
            if (column < 0 || column >= MaxColumns)
                continue;
            if (m_kept.size() <= column)
                m_kept.resize(column + 1);
            m_kept[column] = true;
        }
    }

private:
    bool m_all = true;
    bool m_settled = false;
    QVector<bool> m_kept;
};

// Hands non-blank rows to the sink and keeps the column filter up to date.
class RowOutput
{
public:
    explicit RowOutput(TableSink &sink) : m_sink(sink) {}

    const ColumnFilter &filter() const { return m_filter; }

    // False when the sink wants no more rows.
    bool add(int number, const QStringList &cells)
    {
        if (isBlank(cells))
            return true;
        const bool more = m_sink.addRow(TableRow{number, cells});
        m_filter.settle(m_sink);
        return more;
    }

private:
    TableSink &m_sink;
    ColumnFilter m_filter;
};

// Sets cells[column] = text, growing the row as far as the column.
inline void putCell(QStringList &cells, int column, const QString &text)
{
    while (cells.size() <= column)
        cells << QString();
    cells[column] = text;
}

} // namespace orders::detail
