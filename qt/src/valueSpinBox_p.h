// SPDX-License-Identifier: Apache-2.0
// The spin box of the attribute editor and the transform panel. Not
// installed; included by the library's sources only.
#pragma once

#include <QDoubleSpinBox>
#include <QLocale>
#include <QValidator>

namespace VeskQt {
namespace detail {

// A spin box that shows a value with the digits it has (up to what a float or
// a double holds), not rounded to a fixed number of decimals, so that a step
// or an edit of another axis never rewrites digits the user did not touch.
class ValueSpinBox : public QDoubleSpinBox {
public:
    // `range`: the editable range, -range to range.
    ValueSpinBox(bool isFloat, double range) : fDigits(isFloat ? 7 : 15) {
        // Decimals only bound the rounding QDoubleSpinBox applies; the text
        // is textFromValue's.
        setDecimals(323);
        setRange(-range, range);
        setKeyboardTracking(false);
    }
    QString textFromValue(double v) const override { return locale().toString(v, 'g', fDigits); }
    double valueFromText(const QString& text) const override {
        return locale().toDouble(text.trimmed());
    }
    QValidator::State validate(QString& text, int&) const override {
        const QString t = text.trimmed();
        if (t.isEmpty() || t == "-" || t == "+" || t.endsWith('e', Qt::CaseInsensitive) ||
            t.endsWith("e-", Qt::CaseInsensitive) || t.endsWith("e+", Qt::CaseInsensitive))
            return QValidator::Intermediate;
        bool ok = false;
        const double v = locale().toDouble(t, &ok);
        if (!ok) return QValidator::Invalid;
        return v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    }

private:
    int fDigits;
};

} // namespace detail
} // namespace VeskQt
