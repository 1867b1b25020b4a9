/*
 * Checks the table-cell delegates by painting single cells into white 80×40 images under a Russian
 * default locale and inspecting what was drawn. DisplayProbe wraps a QItemDelegate subclass to
 * capture the text and option passed to drawDisplay, and RecordingStyle captures the item options
 * that a styled delegate hands to the style. The helpers build a one-row model, a default cell
 * option and a blank reference image. Most tests compare the captured text, alignment and palette,
 * or compare the painted image pixel for pixel with one drawn by hand. The editor tests drive
 * JMDateDelegate's editor directly and drive NotEditableDelegate through a shown QTableView.
 */
#include "delegates/aligndelegate.h"
#include "delegates/ddoubledelegate.h"
#include "delegates/icondelegate.h"
#include "delegates/jmdatedelegate.h"
#include "delegates/mdoubledelegate.h"
#include "delegates/noteditabledelegate.h"
#include "delegates/tdoubledelegate.h"

#include <QApplication>
#include <QDateEdit>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <memory>

namespace
{

// Records what a QItemDelegate hands to drawDisplay, then draws as usual.
template <class Base> class DisplayProbe : public Base
{
public:
    using Base::Base;
    // Appends on every drawDisplay call, so a list holding exactly one entry after one paint shows
    // the text was drawn exactly once; mutable because drawDisplay is const.
    mutable QStringList texts;
    // Holds only the option from the latest drawDisplay call, after the delegate has merged model
    // roles such as foreground colour into it.
    mutable QStyleOptionViewItem lastOption;

protected:
    void drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                     const QString &text) const override
    {
        texts << text;
        lastOption = option;
        Base::drawDisplay(painter, option, rect, text);
    }
};

// Records the item options that the style is asked to draw.
class RecordingStyle : public QProxyStyle
{
public:
    // Each CE_ItemViewItem request appends a copy of its option; mutable because drawControl is
    // const.
    mutable QVector<QStyleOptionViewItem> items;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // Only item-view items are recorded; every other element is drawn without being recorded.
        if (element == CE_ItemViewItem)
            items << *qstyleoption_cast<const QStyleOptionViewItem *>(option);
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// Shared by every painted cell and by the blank reference, so the two images can be compared
// directly.
const QSize cellSize(80, 40);

// The cell sits at the origin and uses the application's palette and font; the default state is
// enabled and active, so palette lookups use the Active colour group.
QStyleOptionViewItem cellOption(QStyle::State state = QStyle::State_Enabled | QStyle::State_Active)
{
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), cellSize);
    option.state = state;
    option.palette = QApplication::palette();
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    return option;
}

// Reference image: a painted cell equal to it had nothing drawn on it.
QImage blankCell()
{
    QImage image(cellSize, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

// The painter is ended before the image is returned so that all drawing has reached the image.
QImage paintCell(const QAbstractItemDelegate &delegate, const QModelIndex &index,
                 const QStyleOptionViewItem &option = cellOption())
{
    QImage image = blankCell();
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    painter.end();
    return image;
}

// A one-row model with ten columns; the value goes into column `column`.
std::unique_ptr<QStandardItemModel> rowWith(int column, const QVariant &value)
{
    // Ten columns so that every column index used by the tests, up to 8, exists; every cell except
    // the chosen one stays empty.
    auto model = std::make_unique<QStandardItemModel>(1, 10);
    model->setData(model->index(0, column), value, Qt::DisplayRole);
    return model;
}

} // namespace

class tst_delegates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void numberDelegates_data();
    void numberDelegates();
    void numberDelegateAppliesModelRoles();
    void classNames();
    void iconChoice_data();
    void iconChoice();
    void iconSelectionColourGroup();
    void alignDelegateOverridesAlignment();
    void dateDelegatePaints_data();
    void dateDelegatePaints();
    void dateEditorRoundTrip();
    void notEditableEditsNothing();
};

void tst_delegates::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void tst_delegates::numberDelegates_data()
{
    QTest::addColumn<QString>("delegate");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected"); // null: the cell stays blank

    // The Russian locale groups thousands with a no-break space and uses a comma as decimal point,
    // so 1234.5 is expected as "1", U+00A0, "234,50".
    const QString nbsp(QChar(0x00A0));
    QTest::newRow("T price grouped") << "T" << 3 << QVariant(1234.5) << QString("1" + nbsp + "234,50");
    QTest::newRow("T stock") << "T" << 4 << QVariant(5) << QString("5,00");
    QTest::newRow("T negative") << "T" << 3 << QVariant(-3) << QString("-3,00");
    // Text that is not a number and a null value both show 0,00, while numeric text such as "1250"
    // is converted and grouped like a number.
    QTest::newRow("T text price") << "T" << 4 << QVariant(QStringLiteral("abc")) << QString("0,00");
    QTest::newRow("T null") << "T" << 3 << QVariant() << QString("0,00");
    QTest::newRow("T numeric text") << "T" << 3 << QVariant(QStringLiteral("1250")) << QString("1" + nbsp + "250,00");
    // Columns the delegate does not format must stay blank: no text is drawn and the image stays
    // white.
    QTest::newRow("T column 2 blank") << "T" << 2 << QVariant(7) << QString();
    QTest::newRow("T column 5 blank") << "T" << 5 << QVariant(7) << QString();
    QTest::newRow("D 4") << "D" << 4 << QVariant(7) << QString("7,00");
    // The double nearest 2.005 lies just below it, so two decimals give 2,00 rather than 2,01.
    QTest::newRow("D 5") << "D" << 5 << QVariant(2.005) << QString("2,00");
    QTest::newRow("D 6") << "D" << 6 << QVariant(1e6) << QString("1" + nbsp + "000" + nbsp + "000,00");
    QTest::newRow("D 3 blank") << "D" << 3 << QVariant(7) << QString();
    QTest::newRow("D 7 blank") << "D" << 7 << QVariant(7) << QString();
    QTest::newRow("M 2") << "M" << 2 << QVariant(1234.5) << QString("1" + nbsp + "234,50");
    // 0.125 is exact in binary, so the half rounds up to 0,13.
    QTest::newRow("M 8") << "M" << 8 << QVariant(0.125) << QString("0,13");
    QTest::newRow("M 3 blank") << "M" << 3 << QVariant(7) << QString();
    QTest::newRow("M 0 blank") << "M" << 0 << QVariant(7) << QString();
}

void tst_delegates::numberDelegates()
{
    QFETCH(QString, delegate);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);

    // The probe owns the delegate; texts and last point into that same object and stay valid while
    // probe lives.
    std::unique_ptr<QItemDelegate> probe;
    QStringList *texts = nullptr;
    QStyleOptionViewItem *last = nullptr;
    // Generic lambda, so each DisplayProbe instantiation's own texts and lastOption are reached
    // through one code path.
    auto make = [&](auto *p) {
        probe.reset(p);
        texts = &p->texts;
        last = &p->lastOption;
    };
    if (delegate == "T")
        make(new DisplayProbe<TDoubleDelegate>());
    else if (delegate == "D")
        make(new DisplayProbe<DDoubleDelegate>());
    else
        make(new DisplayProbe<MDoubleDelegate>());

    const auto model = rowWith(column, value);
    const QImage image = paintCell(*probe, model->index(0, column));

    // A null expectation means drawDisplay must never run and the painted image must equal the
    // blank one.
    if (expected.isNull()) {
        QVERIFY(texts->isEmpty());
        QCOMPARE(image, blankCell());
        return;
    }
    QCOMPARE(*texts, QStringList{expected});
    // Every formatted number is drawn right-aligned and vertically centred.
    QCOMPARE(int(last->displayAlignment), int(Qt::AlignRight | Qt::AlignVCenter));
    QVERIFY(image != blankCell());
}

// The foreground role reaches the palette's Text colour, but the model's AlignLeft is replaced by
// the delegate's own right, vertically centred alignment.
void tst_delegates::numberDelegateAppliesModelRoles()
{
    DisplayProbe<TDoubleDelegate> probe;
    auto model = rowWith(3, 10);
    model->setData(model->index(0, 3), QColor(Qt::red), Qt::ForegroundRole);
    model->setData(model->index(0, 3), int(Qt::AlignLeft), Qt::TextAlignmentRole);
    paintCell(probe, model->index(0, 3));
    QCOMPARE(probe.lastOption.palette.color(QPalette::Text), QColor(Qt::red));
    QCOMPARE(int(probe.lastOption.displayAlignment), int(Qt::AlignRight | Qt::AlignVCenter));
}

// metaObject()->className() names the most-derived class with its own meta-object, so
// TDoubleDelegate and aligndelegate are expected to report their base classes' names.
void tst_delegates::classNames()
{
    QCOMPARE(icondelegate().metaObject()->className(), "icondelegate");
    QCOMPARE(JMDateDelegate().metaObject()->className(), "JMDateDelegate");
    QCOMPARE(NotEditableDelegate().metaObject()->className(), "NotEditableDelegate");
    QCOMPARE(TDoubleDelegate().metaObject()->className(), "QItemDelegate");
    QCOMPARE(aligndelegate(Qt::AlignLeft).metaObject()->className(), "QStyledItemDelegate");
}

// Zero, an empty cell and non-numeric text all map to the edit icon; numeric text such as "2" is
// accepted, and values outside 0 to 2 draw nothing.
void tst_delegates::iconChoice_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("image"); // empty: nothing is drawn

    QTest::newRow("0 new") << QVariant(0) << ":/images/images/document-edit.svg";
    QTest::newRow("empty cell") << QVariant() << ":/images/images/document-edit.svg";
    QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << ":/images/images/document-edit.svg";
    QTest::newRow("1 sent") << QVariant(1) << ":/images/images/mail-forward.png";
    QTest::newRow("2 deleted") << QVariant(QStringLiteral("2")) << ":/images/images/docdel_ico.svg";
    QTest::newRow("3") << QVariant(3) << QString();
    QTest::newRow("4") << QVariant(4) << QString();
    QTest::newRow("-1") << QVariant(-1) << QString();
    QTest::newRow("99") << QVariant(99) << QString();
}

void tst_delegates::iconChoice()
{
    QFETCH(QVariant, value);
    QFETCH(QString, image);

    icondelegate delegate;
    const auto model = rowWith(3, value);
    const QImage painted = paintCell(delegate, model->index(0, 3));

    QImage expected = blankCell();
    if (!image.isEmpty()) {
        const QPixmap pixmap(image);
        // A resource that failed to load would leave the expected image blank, so a missing image
        // is reported here rather than compared.
        QVERIFY2(!pixmap.isNull(), qPrintable(image));
        QPainter painter(&expected);
        // The pixmap is centred with integer division: a 24-pixel-wide pixmap in the 80-pixel cell
        // starts at x = 28.
        painter.drawPixmap((cellSize.width() - pixmap.width()) / 2, (cellSize.height() - pixmap.height()) / 2, pixmap);
    }
    QCOMPARE(painted, expected);
}

void tst_delegates::iconSelectionColourGroup()
{
    icondelegate delegate;
    // Value 4 has no icon, so pixel (5, 5) shows only the selection fill.
    const auto model = rowWith(3, 4); // no image: only the fill shows
    QStyleOptionViewItem option = cellOption();
    option.palette.setColor(QPalette::Active, QPalette::Highlight, Qt::red);
    option.palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::green);
    option.palette.setColor(QPalette::Disabled, QPalette::Highlight, Qt::blue);

    // Selected but not Active picks the Inactive group, hence green.
    option.state = QStyle::State_Enabled | QStyle::State_Selected;
    QCOMPARE(paintCell(delegate, model->index(0, 3), option).pixelColor(5, 5), QColor(Qt::green));
    option.state |= QStyle::State_Active;
    QCOMPARE(paintCell(delegate, model->index(0, 3), option).pixelColor(5, 5), QColor(Qt::red));
    // Without State_Enabled the Disabled group is used even though the cell is active, hence blue.
    option.state = QStyle::State_Selected | QStyle::State_Active;
    QCOMPARE(paintCell(delegate, model->index(0, 3), option).pixelColor(5, 5), QColor(Qt::blue));
    // An unselected cell gets no fill at all.
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    QCOMPARE(paintCell(delegate, model->index(0, 3), option), blankCell());
}

void tst_delegates::alignDelegateOverridesAlignment()
{
    // QApplication::setStyle takes ownership of the style, which stays installed for the remaining
    // tests in this process.
    auto *style = new RecordingStyle;
    QApplication::setStyle(style);
    aligndelegate delegate(Qt::AlignRight | Qt::AlignVCenter);
    auto model = rowWith(0, 42);
    model->setData(model->index(0, 0), int(Qt::AlignLeft | Qt::AlignTop), Qt::TextAlignmentRole);
    paintCell(delegate, model->index(0, 0));
    QCOMPARE(style->items.size(), 1);
    // 130 is Qt::AlignRight (2) | Qt::AlignVCenter (128): the constructor's alignment replaces the
    // model's AlignLeft | AlignTop.
    QCOMPARE(int(style->items.first().displayAlignment), 130);
    QCOMPARE(style->items.first().text, QStringLiteral("42"));
}

void tst_delegates::dateDelegatePaints_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    // ISO text, QDate and QDateTime all show as dd.MM.yyyy with any time dropped; text already in
    // dotted form is not parsed and yields an empty string.
    QTest::newRow("iso text") << QVariant(QStringLiteral("2019-03-07")) << "07.03.2019";
    QTest::newRow("date") << QVariant(QDate(2021, 12, 31)) << "31.12.2021";
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2020, 2, 29), QTime(23, 0))) << "29.02.2020";
    QTest::newRow("empty") << QVariant() << "";
    QTest::newRow("not a date") << QVariant(QStringLiteral("07.03.2019")) << "";
}

void tst_delegates::dateDelegatePaints()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    DisplayProbe<JMDateDelegate> probe;
    const auto model = rowWith(1, value);
    paintCell(probe, model->index(0, 1));
    // An empty expectation still requires exactly one drawDisplay call, with an empty string.
    QCOMPARE(probe.texts, QStringList{expected});
    // 132 is Qt::AlignHCenter (4) | Qt::AlignVCenter (128).
    QCOMPARE(int(probe.lastOption.displayAlignment), 132);
}

void tst_delegates::dateEditorRoundTrip()
{
    JMDateDelegate delegate;
    QWidget parent;
    auto model = rowWith(1, QStringLiteral("2019-03-07"));
    // Column 2 holds an empty string, used at the end to show the editor's fallback date.
    model->setData(model->index(0, 2), QString());
    const QModelIndex stored = model->index(0, 1);

    // The editor is a child of parent, which deletes it when the test ends.
    QWidget *editor = delegate.createEditor(&parent, cellOption(), stored);
    auto *dateEdit = qobject_cast<QDateEdit *>(editor);
    QVERIFY(dateEdit);
    QCOMPARE(dateEdit->parentWidget(), &parent);
    QCOMPARE(dateEdit->displayFormat(), QStringLiteral("dd.MM.yyyy"));
    QVERIFY(dateEdit->calendarPopup());

    delegate.setEditorData(dateEdit, stored);
    QCOMPARE(dateEdit->date(), QDate(2019, 3, 7));
    QCOMPARE(dateEdit->text(), QStringLiteral("07.03.2019"));

    dateEdit->setDate(QDate(2020, 1, 2));
    // The model receives a QDate value, not the text shown in the editor.
    delegate.setModelData(dateEdit, model.get(), stored);
    QCOMPARE(model->data(stored, Qt::EditRole), QVariant(QDate(2020, 1, 2)));

    // With no date in the cell the editor falls back to today's date.
    delegate.setEditorData(dateEdit, model->index(0, 2));
    QCOMPARE(dateEdit->date(), QDate::currentDate());
}

void tst_delegates::notEditableEditsNothing()
{
    // One checkable, unchecked item in column 2 gives both the text and the check state something
    // to protect.
    QStandardItemModel model(1, 4);
    auto *item = new QStandardItem(QStringLiteral("Болт"));
    item->setCheckable(true);
    item->setCheckState(Qt::Unchecked);
    model.setItem(0, 2, item);

    QTableView view;
    view.setModel(&model);
    // With every edit trigger on, each gesture below would open an editor on a default delegate.
    view.setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The view becomes the delegate's parent and deletes it.
    view.setItemDelegateForColumn(2, new NotEditableDelegate(&view));
    view.resize(400, 200);
    const QModelIndex index = model.index(0, 2);
    view.setCurrentIndex(index); // before showing: the focus would make column 0 current (and edited)
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QRect rect = view.visualRect(index);
    // Double-click, F2, Space, clicks across the check box and an explicit edit() each try a
    // different route into editing.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, rect.center());
    QTest::keyClick(&view, Qt::Key_F2);
    QTest::keyClick(&view, Qt::Key_Space);
    // The check box sits at the left of the cell.
    for (int x = rect.left() + 2; x < rect.left() + 30; x += 4)
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
    view.edit(index);

    // No line-edit editor was created, and neither the text nor the check state changed.
    QVERIFY(!view.findChild<QLineEdit *>());
    QCOMPARE(item->text(), QStringLiteral("Болт"));
    QCOMPARE(item->checkState(), Qt::Unchecked);

    // The same view with the standard delegate toggles the check box: the probe above can fail.
    view.setItemDelegateForColumn(2, nullptr);
    // With the delegate removed the view falls back to its default, so Space now toggles the item,
    // showing the keys above did reach it.
    QTest::keyClick(&view, Qt::Key_Space);
    QCOMPARE(item->checkState(), Qt::Checked);
}

QTEST_MAIN(tst_delegates)
#include "tst_delegates.moc"
