#include "orders/amountinwords.h"

#include <QtGlobal>

#include <cmath>

namespace orders {

namespace {

// Every word ends with one blank so that pieces join without separators.
const QString unitsMasculine[10] = {
    QString(),          QStringLiteral("один "),  QStringLiteral("два "),   QStringLiteral("три "),
    QStringLiteral("четыре "), QStringLiteral("пять "), QStringLiteral("шесть "), QStringLiteral("семь "),
    QStringLiteral("восемь "), QStringLiteral("девять "),
};
const QString unitsFeminine[10] = {
    QString(),          QStringLiteral("одна "),  QStringLiteral("две "),   QStringLiteral("три "),
    QStringLiteral("четыре "), QStringLiteral("пять "), QStringLiteral("шесть "), QStringLiteral("семь "),
    QStringLiteral("восемь "), QStringLiteral("девять "),
};
const QString tensWords[10] = {
    QString(),
    QString(),
    QStringLiteral("двадцать "),
    QStringLiteral("тридцать "),
    QStringLiteral("сорок "),
    QStringLiteral("пятьдесят "),
    QStringLiteral("шестьдесят "),
    QStringLiteral("семьдесят "),
    QStringLiteral("восемьдесят "),
    QStringLiteral("девяносто "),
};
const QString hundredsWords[10] = {
    QString(),
    QStringLiteral("сто "),
    QStringLiteral("двести "),
    QStringLiteral("триста "),
    QStringLiteral("четыреста "),
    QStringLiteral("пятьсот "),
    QStringLiteral("шестьсот "),
    QStringLiteral("семьсот "),
    QStringLiteral("восемьсот "),
    QStringLiteral("девятьсот "),
};
const QString teensWords[10] = {
    QStringLiteral("десять "),       QStringLiteral("одиннадцать "), QStringLiteral("двенадцать "),
    QStringLiteral("тринадцать "),   QStringLiteral("четырнадцать "), QStringLiteral("пятнадцать "),
    QStringLiteral("шестнадцать "),  QStringLiteral("семнадцать "),  QStringLiteral("восемнадцать "),
    QStringLiteral("девятнадцать "),
};

// Unit forms per group of three digits: ends in 1, ends in 2 to 4, all others.
const QString unitForms[5][3] = {
    {QStringLiteral("копейка "), QStringLiteral("копейки "), QStringLiteral("копеек ")},
    {QStringLiteral("рубль, "), QStringLiteral("рубля, "), QStringLiteral("рублей, ")},
    {QStringLiteral("тысяча "), QStringLiteral("тысячи "), QStringLiteral("тысяч ")},
    {QStringLiteral("миллион "), QStringLiteral("миллиона "), QStringLiteral("миллионов ")},
    {QStringLiteral("миллиард "), QStringLiteral("миллиарда "), QStringLiteral("миллиардов ")},
};

const double limit = 999999999999.99;

} // namespace

QString amountInWords(double n)
{
    if (n > limit || std::isnan(n))
        return QStringLiteral("Очень много денег ...");
    if (n < 0)
        return QStringLiteral("Отрицательная сумма !");

    qint64 whole = qint64(n);
    const qint64 thousandths = qint64(n * 1000.0) % 1000;
    qint64 kopecks = (thousandths + 5) / 10;
    if (kopecks == 100) {
        kopecks = 0;
        ++whole;
    }

    // The lowest group of three digits holds the kopecks, the higher ones roubles,
    // thousands, millions and billions.
    qint64 rest = whole * 1000 + kopecks;
    QString text;
    for (int group = 0;; ++group) {
        const QString prev = text;
        text.clear();
        const int g = int(rest % 1000);
        rest /= 1000;

        if (group == 1 && g == 0) {
            if (rest == 0)
                return QStringLiteral("ноль ") + unitForms[1][2] + prev;
            text = unitForms[1][2] + prev;
            continue;
        }

        const int ones = g % 10;
        const int tens = (g / 10) % 10;
        const int hundreds = g / 100;
        int form = 2;
        if (tens != 1 && ones == 1)
            form = 0;
        else if (tens != 1 && ones >= 2 && ones <= 4)
            form = 1;

        if (group == 0) {
            text = QString::number(tens) + QString::number(ones) + QLatin1Char(' ') + unitForms[0][form];
            continue;
        }
        if (g == 0) {
            text = prev; // a zero group of thousands, millions or billions says nothing
        } else {
            text = hundredsWords[hundreds];
            if (tens == 1)
                text += teensWords[ones];
            else
                text += tensWords[tens] + (group == 2 ? unitsFeminine[ones] : unitsMasculine[ones]);
            text += unitForms[group][form] + prev;
        }
        if (rest == 0)
            return text;
    }
}

} // namespace orders
