#pragma once

#include "orders/repeatorder.h"

#include <QObject>
#include <QString>
#include <QVector>

class QAbstractButton;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QWidget;

// The order editor's ways to add lines besides the picker: a code typed or scanned into
// the code row with the quantity beside it, and lines loaded from a CSV or XLSX file.
// It drives the row's widgets and hands every product found, with its quantity, to
// linesChosen(); what becomes of them is the editor's.
class OrderLineEntry : public QObject
{
    Q_OBJECT

public:
    // The code row of the editor's form.
    struct Widgets {
        QLineEdit *code = nullptr;
        QDoubleSpinBox *quantity = nullptr;
        QAbstractButton *add = nullptr;
        QLabel *message = nullptr;
        QAbstractButton *load = nullptr;
    };

    // dialog: the editor, owner of this object and parent of the windows it opens.
    OrderLineEntry(const Widgets &widgets, QWidget *dialog);

    // Hands over the product whose code is in the code field with the quantity beside it.
    // False when the code is not in the catalogue (or it cannot be read); the row then says so.
    bool addByCode();
    // Asks for a file, reads it off the window's thread (progress and "Отмена" when it takes
    // a while), hands its lines over and sums up what was added and what was not.
    void loadFromFile();

signals:
    // Lines to append to the order, at the catalogue's names and prices they carry.
    void linesChosen(const QVector<orders::ProductQuantity> &lines);

protected:
    // Return in the quantity beside the code adds the line, as Return in the code does.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCodeMessage(const QString &text, bool problem);

    Widgets m_ui;
    QWidget *m_dialog;
};
