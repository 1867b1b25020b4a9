/*
 * Writes a rouble amount in Russian words. The amount is split into groups of three digits:
 * kopecks, roubles, thousands, millions and billions. Words are joined from tables whose entries
 * each end in a blank, and form() picks each unit noun's ending from a group's last two digits.
 * Kopecks are rounded from thousandths, and a rounding that reaches 100 is carried into the
 * roubles. Only the thousands group takes feminine units, since the table gives it "тысяча".
 */
#include "orders/amountinwords.h"

#include <QtGlobal>

#include <cmath>

namespace orders
{

namespace
{

// Every word ends with one blank so that pieces join without separators.
const QString unitsMasculine[10] = {
    QString(),
    QStringLiteral("один "),
    QStringLiteral("два "),
    QStringLiteral("три "),
    QStringLiteral("четыре "),
    QStringLiteral("пять "),
    QStringLiteral("шесть "),
    QStringLiteral("семь "),
    QStringLiteral("восемь "),
    QStringLiteral("девять "),
};
// Used for the thousands group only, so 2000 reads "две тысячи" while 2 roubles reads "два рубля".
const QString unitsFeminine[10] = {
    QString(),
    QStringLiteral("одна "),
    QStringLiteral("две "),
    QStringLiteral("три "),
    QStringLiteral("четыре "),
    QStringLiteral("пять "),
    QStringLiteral("шесть "),
    QStringLiteral("семь "),
    QStringLiteral("восемь "),
    QStringLiteral("девять "),
};
// Entries 0 and 1 are empty: a tens digit of 1 goes through teensWords instead, and 0 adds
// nothing.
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
// Indexed by the ones digit when the tens digit is 1: 13 gives teensWords[3].
const QString teensWords[10] = {
    QStringLiteral("десять "),       QStringLiteral("одиннадцать "),  QStringLiteral("двенадцать "),
    QStringLiteral("тринадцать "),   QStringLiteral("четырнадцать "), QStringLiteral("пятнадцать "),
    QStringLiteral("шестнадцать "),  QStringLiteral("семнадцать "),   QStringLiteral("восемнадцать "),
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

// Twelve whole digits fill exactly the groups from roubles to billions.
const double limit = 999999999999.99;

// Which unit form a group takes: 0 ends in 1, 1 ends in 2 to 4, 2 all others (10 to 19 among them).
int form(int tens, int ones)
{
    // 11 to 19 take the "all others" form even when the group ends in 1: 11 gives "рублей", 21
    // gives "рубль".
    if (tens == 1)
        return 2;
    if (ones == 1)
        return 0;
    return ones >= 2 && ones <= 4 ? 1 : 2;
}

} // namespace

QString amountInWords(double n)
{
    // NaN fails every comparison, so it is tested on its own; otherwise it would reach the
    // conversions below.
    if (n > limit || std::isnan(n))
        return QStringLiteral("Очень много денег ...");
    if (n < 0)
        return QStringLiteral("Отрицательная сумма !");

    qint64 whole = qint64(n);
    // The tenths digit of a kopeck rounds half up. For 122.04: whole is 122 and thousandths is 40
    // (39 if the product falls just short), so (40+5)/10 and (39+5)/10 both give 4.
    const qint64 thousandths = qint64(n * 1000.0) % 1000;
    int kopecks = int((thousandths + 5) / 10);
    // For 5.996: thousandths 996 gives (996+5)/10 = 100, so the result is 0 kopecks and 6 roubles.
    if (kopecks == 100) {
        kopecks = 0;
        ++whole;
    }

    // Groups of three digits: 0 kopecks, 1 roubles, 2 thousands, 3 millions, 4 billions.
    int groups[5] = {kopecks, 0, 0, 0, 0};
    // Starts at the roubles group so that the rouble word is always written, even when every group
    // is zero.
    int highest = 1;
    // Peels off three digits per pass and stops once whole is used up. For 1002003: group 1 = 3,
    // group 2 = 2, group 3 = 1, so highest = 3.
    for (int group = 1; group < 5 && whole > 0; ++group, whole /= 1000) {
        groups[group] = int(whole % 1000);
        if (groups[group] != 0)
            highest = group;
    }

    QString text;
    text.reserve(160);
    // An amount under one rouble starts with "ноль ", followed by "рублей, " from the zero roubles
    // group.
    if (highest == 1 && groups[1] == 0)
        text += QStringLiteral("ноль ");
    for (int group = highest; group >= 1; --group) {
        const int g = groups[group];
        if (g == 0) {
            if (group == 1)
                text += unitForms[1][2]; // whole thousands: the rouble word stands alone
            continue;                    // a zero group of thousands, millions or billions says nothing
        }
        const int ones = g % 10;
        const int tens = (g / 10) % 10;
        // A group under 100 indexes entry 0, the empty string.
        text += hundredsWords[g / 100];
        if (tens == 1)
            text += teensWords[ones];
        else {
            text += tensWords[tens];
            // The ones entry for 0 is empty, so 20 reads "двадцать " alone.
            text += group == 2 ? unitsFeminine[ones] : unitsMasculine[ones];
        }
        // The unit for group 2 follows the same rule: 2 gives "тысячи", 5 gives "тысяч".
        text += unitForms[group][form(tens, ones)];
    }
    // Kopecks are always written as two numerals, with a leading zero: 4 gives "04".
    const int tens = kopecks / 10;
    const int ones = kopecks % 10;
    text += QLatin1Char(char('0' + tens));
    text += QLatin1Char(char('0' + ones));
    text += QLatin1Char(' ');
    text += unitForms[0][form(tens, ones)];
    return text;
}

} // namespace orders
