#pragma once

#include <QDialog>

namespace Ui
{
class authform;
}

// The customer's registration data: nine fields read from and saved to
// [PartnerInfo] of config.ini. Both buttons leave by closing the dialog.
class authform : public QDialog
{
    Q_OBJECT

public:
    // The result of a run that ended with the customer's choice to quit the program.
    static constexpr int QuitRequested = 2;

    explicit authform(QWidget *parent = nullptr);
    ~authform() override;

    // While the stored data lack a required field (the first start), closing the
    // form asks whether to quit the program; "Да" ends the run with QuitRequested,
    // writing nothing, "Нет" keeps the form open.
    void setQuitOnIncompleteClose(bool quit) { m_quitOnIncompleteClose = quit; }

    // The registration loop's message "Не заполены необходимые поля!", modal over parent,
    // naming the required fields config.ini lacks.
    static void showMissingFieldsMessage(QWidget *parent);
    // The form run modally over parent; its result (0 once closed, QuitRequested).
    static int run(QWidget *parent, bool quitOnIncompleteClose = false);

    // The registration loop: while a required field is empty, say so and run the form again.
    enum Completion { Complete, ConfigNotWritable, QuitChosen };
    // Complete once the data are; ConfigNotWritable when config.ini cannot be written (the loop
    // could never end: the customer is told so); QuitChosen when the customer chose to quit.
    static Completion complete(QWidget *parent);

    // The name of a PartnerInfo key as the form labels it, without the colon.
    static QString fieldName(const QString &key);

public slots:
    void reject() override;

private slots:
    void on_closeButton_clicked();
    void on_okButton_clicked();
    void loadSettings();
    int validate_partner(int set);

private:
    QList<class QLineEdit *> edits() const; // in the order of PartnerInfo::keys()
    void focusFirstMissing();

    Ui::authform *ui;
    bool m_quitOnIncompleteClose = false;
};
