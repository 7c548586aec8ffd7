#pragma once
// A Qt host on a German desktop: the C library's locale as GermanLocale sets it, and Qt's
// own default locale German too, as the widgets of a program started there take it (a
// QDoubleSpinBox shows "1,5" and reads "1.5" as 15). Both come back at the end of the scope.
// Make the QApplication before this: its constructor sets the environment's locale again.
#include <QLocale>

#include "tests/support/decimal_comma.h"

namespace zm::test {

class GermanDesktop {
public:
    GermanDesktop() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanDesktop() { QLocale::setDefault(previous_); }
    GermanDesktop(const GermanDesktop&) = delete;
    GermanDesktop& operator=(const GermanDesktop&) = delete;

    // Whether the C library's locale is in effect; the test has already failed when not.
    bool ok() const { return c_.ok(); }

private:
    QLocale previous_;
    GermanLocale c_;
};

// The same in "C": the answers a test compares the German ones with.
class ClassicDesktop {
public:
    ClassicDesktop() { QLocale::setDefault(QLocale::c()); }
    ~ClassicDesktop() { QLocale::setDefault(previous_); }
    ClassicDesktop(const ClassicDesktop&) = delete;
    ClassicDesktop& operator=(const ClassicDesktop&) = delete;

private:
    QLocale previous_;
    ClassicLocale c_;
};

} // namespace zm::test
