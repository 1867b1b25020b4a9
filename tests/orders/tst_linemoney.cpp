// Money of order lines: a line's sum in kopecks, the total of the rounded sums, the limits.

#include "orders/linemoney.h"

#include <QTest>

#include <limits>

class tst_linemoney : public QObject
{
    Q_OBJECT

private slots:
    void lineSum_data();
    void lineSum();
    void totalOfRoundedLines();
    void faults_data();
    void faults();
};

void tst_linemoney::lineSum_data()
{
    QTest::addColumn<double>("quantity");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("sum");
    // The binary product is 64.97499999999999: judged as the decimal 64.975, its half goes up.
    QTest::newRow("2.5 x 25.99") << 2.5 << 25.99 << 64.98;
    QTest::newRow("0.125 x 1, half away from zero") << 0.125 << 1.0 << 0.13;
    QTest::newRow("1/3 x 3") << 1.0 / 3 << 3.0 << 1.0;
    QTest::newRow("1/3 x 1") << 1.0 / 3 << 1.0 << 0.33;
    QTest::newRow("0.005 goes up") << 0.005 << 1.0 << 0.01;
    QTest::newRow("0.0049 goes down") << 0.0049 << 1.0 << 0.0;
    QTest::newRow("1.005 goes up") << 1.005 << 1.0 << 1.01;
    QTest::newRow("2.675 goes up") << 2.675 << 1.0 << 2.68;
    QTest::newRow("1.5 x 1234567.89") << 1.5 << 1234567.89 << 1851851.84; // 1851851.835
    QTest::newRow("the largest quantity") << 1e9 << 0.01 << 1e7;
    QTest::newRow("zero") << 0.0 << 450.0 << 0.0;
}

void tst_linemoney::lineSum()
{
    QFETCH(double, quantity);
    QFETCH(double, price);
    QFETCH(double, sum);
    QCOMPARE(orders::lineSum(quantity, price), sum);
    // What the amount in words and two decimals show is the same kopeck.
    QCOMPARE(QString::number(orders::lineSum(quantity, price), 'f', 2), QString::number(sum, 'f', 2));
}

// The total adds the rounded sums: three lines of 64.975 are 3 x 64.98, not 194.925 rounded once.
void tst_linemoney::totalOfRoundedLines()
{
    QVector<orders::Line> lines;
    for (int i = 0; i < 3; ++i) {
        orders::Line line;
        line.quantity = 2.5;
        line.price = 25.99;
        line.summa = orders::lineSum(line.quantity, line.price);
        lines << line;
    }
    QCOMPARE(orders::linesTotal(lines), 194.94);
    QCOMPARE(orders::linesTotal({}), 0.0);

    // A thousand lines of seven kopecks add up to 70.00 exactly, without the binary remainder.
    QVector<orders::Line> many(1000);
    for (orders::Line &line : many)
        line.summa = orders::lineSum(0.1, 0.7);
    QCOMPARE(orders::linesTotal(many), 70.0);
    QCOMPARE(QString::number(orders::linesTotal(many), 'g', 17), QStringLiteral("70"));
}

void tst_linemoney::faults_data()
{
    QTest::addColumn<double>("quantity");
    QTest::addColumn<double>("summa");
    QTest::addColumn<QString>("fault"); // the start of the message, empty for none
    const double inf = std::numeric_limits<double>::infinity();
    const QString line = QStringLiteral("Строка 3 (код 1001, Болт М6): ");
    QTest::newRow("the limit") << 1e9 << 1e9 << QString();
    QTest::newRow("above the limit") << 1e9 + 1 << 1e9 << line + "количество";
    QTest::newRow("1e308") << 1e308 << 1e308 << line + "количество";
    QTest::newRow("infinite quantity") << inf << inf << line + "количество не является числом";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0
                                  << line + "количество не является числом";
    QTest::newRow("infinite sum") << 2.0 << inf << line + "сумма";
}

void tst_linemoney::faults()
{
    QFETCH(double, quantity);
    QFETCH(double, summa);
    QFETCH(QString, fault);
    orders::Line line;
    line.itemid = QStringLiteral("1001");
    line.descr = QStringLiteral("Болт М6");
    line.quantity = quantity;
    line.summa = summa;
    const QString text = orders::lineFault(line, 3);
    if (fault.isEmpty())
        QVERIFY2(text.isEmpty(), qPrintable(text));
    else
        QVERIFY2(text.startsWith(fault), qPrintable(text));
    QCOMPARE(orders::linesFault({orders::Line(), orders::Line(), line}), text);
}

QTEST_GUILESS_MAIN(tst_linemoney)
#include "tst_linemoney.moc"
