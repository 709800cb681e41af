// SPDX-License-Identifier: Apache-2.0
// Host locales that the library's text must never follow, built from facets
// so that no system locale needs to be installed, and a guard that installs
// one as the global C++ locale for its lifetime.
#pragma once

#include <locale>
#include <string>
#include <utility>

namespace VeskTest {

class Punctuation : public std::numpunct<char> {
public:
    Punctuation(char decimal, char thousands, std::string grouping)
        : fDecimal(decimal), fThousands(thousands), fGrouping(std::move(grouping)) {}

protected:
    char do_decimal_point() const override { return fDecimal; }
    char do_thousands_sep() const override { return fThousands; }
    std::string do_grouping() const override { return fGrouping; }

private:
    char fDecimal;
    char fThousands;
    std::string fGrouping;
};

// Decimal comma, digits grouped by three with '.' (1.000.000,5).
inline std::locale decimalCommaLocale() {
    return std::locale(std::locale::classic(), new Punctuation(',', '.', "\3"));
}

// Decimal point, digits grouped with ',' by `grouping` (by default by three:
// 1,000,000.5; "\1" groups every digit: 1,0).
inline std::locale groupingLocale(const std::string& grouping = "\3") {
    return std::locale(std::locale::classic(), new Punctuation('.', ',', grouping));
}

class GlobalLocale {
public:
    explicit GlobalLocale(const std::locale& locale) : fPrevious(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(fPrevious); }
    GlobalLocale(const GlobalLocale&) = delete;
    GlobalLocale& operator=(const GlobalLocale&) = delete;

private:
    std::locale fPrevious;
};

} // namespace VeskTest
