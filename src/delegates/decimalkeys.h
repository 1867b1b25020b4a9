#pragma once

class QAbstractSpinBox;

// Lets the customer type either "." or "," as the decimal separator in a number box.
// A QDoubleSpinBox takes only its locale's separator and drops the other one without a
// word: in a Russian locale "2.5" typed on the numeric keypad becomes 25, ten times the
// quantity meant. Both keys now give the locale's separator; nothing else changes.
void acceptEitherDecimalSeparator(QAbstractSpinBox *box);
