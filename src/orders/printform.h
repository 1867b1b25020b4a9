#pragma once

#include "orders/ordersstore.h"
#include "profile/partnerinfo.h"

#include <QCoreApplication>
#include <QString>
#include <QVector>

// The XLSX print form of one order: title with number and date, the client's
// registration data, the table of lines, the total and a summary sentence.
class PrintForm
{
    Q_DECLARE_TR_FUNCTIONS(PrintForm)

public:
    enum Variant {
        Editor,   // "Печать" of the order editor: table in A to E, names right-aligned
        Dispatch, // the file sent to the supplier: table in A and C to F, column B almost zero wide
    };

    PrintForm(Variant variant, const QString &number, const QString &date, const QVector<orders::Line> &lines,
              const PartnerInfo &client);

    // Writes the workbook to path, creating its directory when missing. An existing
    // file is replaced. False with a Russian reason in error when it cannot be saved,
    // or when a line has a quantity above the limit or a sum that is no finite number.
    bool save(const QString &path, QString *error = nullptr) const;

    // "Всего наименований N, на сумму T руб." with T in two decimals.
    QString summary() const;
    // The sum of the lines' sums, in kopecks.
    double total() const;
    // The total as the amount in words gives it, its first letter in upper case.
    QString totalInWords() const;

private:
    Variant m_variant;
    QString m_number;
    QString m_date;
    QVector<orders::Line> m_lines;
    PartnerInfo m_client;
};
