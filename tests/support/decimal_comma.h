#pragma once
// A host process that set a German desktop's locale before it calls a library: Qt sets the
// C library's locale from the environment at start, so under LANG=de_DE.UTF-8 a bare
// printf("%f") in the library writes "1,5" and strtod("1.5") stops at the point. A test makes
// one of these to run its calls in that locale, whatever locale the suite runs in.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zm::test {

// For its lifetime the whole process runs in de_DE.UTF-8 (setlocale LC_ALL, as Qt does): the
// system's locale, else the one the build made into build/locales (through LOCPATH). When
// neither can be had, or it writes no decimal comma, the test fails: the build always makes
// it, and a test that ran in "C" would prove nothing. At the end the earlier locale and
// LOCPATH come back, and the test fails if something undid the locale meanwhile (a
// QApplication made inside the scope sets the environment's locale again: make it first).
// Qt's own number texts follow QLocale, not this: see decimal_comma_qt.h.
class GermanLocale {
public:
    GermanLocale();
    ~GermanLocale();
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    // Whether the locale is in effect; the test has already failed when not.
    bool ok() const { return ok_; }
    // The name the locale was set by, for newlocale in this process.
    const std::string& name() const { return name_; }

private:
    std::string previous_;
    std::optional<std::string> previous_locpath_;
    bool locpath_changed_ = false;
    bool ok_ = false;
    std::string name_;
};

// For its lifetime the process runs in the "C" locale, whatever the suite runs in: the
// answers a test compares the German ones with. The earlier locale comes back at the end.
class ClassicLocale {
public:
    ClassicLocale();
    ~ClassicLocale();
    ClassicLocale(const ClassicLocale&) = delete;
    ClassicLocale& operator=(const ClassicLocale&) = delete;

private:
    std::string previous_;
};

// Whether the process's C library writes a decimal comma now.
bool decimal_comma_in_effect();

// The times a driver's log file gives ("t=0.012", "tges=", "tsim=", "tout:"), each as it
// stands, and the ones among them that are not seconds with a point and three decimals.
std::vector<std::string> logged_times(const std::filesystem::path& log);
std::vector<std::string> times_without_a_point(const std::vector<std::string>& times);

} // namespace zm::test
