// GridTableView paints the same pixels as QTableView, grid lines included.

#include "catalogue/gridtableview.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QtTest>

#include <functional>

class TestGridTableView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void samePixels_data();
    void samePixels();
};

void TestGridTableView::initTestCase()
{
    // A fixed style makes both views paint with the same style, whatever the platform default is.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

using Setup = std::function<void(QTableView *)>;
// The declaration lets the std::function type serve as a QTest data column.
Q_DECLARE_METATYPE(Setup)

void TestGridTableView::samePixels_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::newRow("plain") << Setup([](QTableView *) {});
    QTest::newRow("alternating rows, a selection") << Setup([](QTableView *view) {
        view->setAlternatingRowColors(true);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->selectRow(2);
    });
    QTest::newRow("hidden columns and a hidden row") << Setup([](QTableView *view) {
        view->hideColumn(0);
        view->hideColumn(2);
        view->hideRow(3);
    });
    QTest::newRow("headers hidden") << Setup([](QTableView *view) {
        view->horizontalHeader()->hide();
        view->verticalHeader()->hide();
    });
    QTest::newRow("scrolled both ways") << Setup([](QTableView *view) {
        view->verticalScrollBar()->setValue(7);
        view->horizontalScrollBar()->setValue(1);
        // QVERIFY inside the lambda returns only from the lambda, but its failure still counts for
        // the test row.
        QVERIFY(view->verticalScrollBar()->value() == 7 && view->horizontalScrollBar()->value() == 1);
    });
    QTest::newRow("stretched last column, word wrap") << Setup([](QTableView *view) {
        view->horizontalHeader()->setStretchLastSection(true);
        view->setWordWrap(true);
    });
    QTest::newRow("right to left") << Setup([](QTableView *view) { view->setLayoutDirection(Qt::RightToLeft); });
    QTest::newRow("fewer rows than the view holds")
        << Setup([](QTableView *view) { view->model()->removeRows(3, view->model()->rowCount() - 3); });
}

void TestGridTableView::samePixels()
{
    QFETCH(Setup, setup);
    // The model lives on this lambda's stack, so the view must be deleted before each return,
    // while the model still exists.
    auto render = [&setup](QTableView *view) {
        QStandardItemModel model(40, 5);
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int column = 0; column < model.columnCount(); ++column)
                model.setItem(row, column, new QStandardItem(QStringLiteral("Болт М%1 × %2").arg(row).arg(column)));
        }
        view->setModel(&model);
        view->resize(420, 300);
        view->show();
        // A window that never appears yields a null image, which the check after both renders
        // reports.
        if (!QTest::qWaitForWindowExposed(view)) {
            delete view;
            return QImage(); // fails below
        }
        setup(view);
        // The headers lay out in later turns of the event loop, scroll bars included: the
        // picture is taken once a whole turn leaves it as it was.
        QImage image;
        // Grabs repeatedly until two grabs in a row are equal. The first comparison is against a
        // null image and so always fails. If the picture never settles before qWaitFor times out,
        // the result is null.
        const bool settled = QTest::qWaitFor([&] {
            QImage now = view->grab().toImage();
            const bool same = now == image;
            image = std::move(now);
            return same;
        });
        delete view;
        return settled ? image : QImage(); // fails below
    };
    // The plain QTableView is rendered first and serves as the reference.
    const QImage expected = render(new QTableView);
    const QImage painted = render(new GridTableView);
    QVERIFY2(!expected.isNull() && !painted.isNull(), "a view was never exposed or its picture never settled");
    QCOMPARE(painted.size(), expected.size());
    // Every pixel must match, not just the size.
    QVERIFY(painted == expected);
}

QTEST_MAIN(TestGridTableView)
#include "tst_gridtableview.moc"
