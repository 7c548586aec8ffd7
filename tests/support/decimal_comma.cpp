/*
 * Switches the process's C locale for a scope and checks that decimal commas really appear, then
 * picks times out of a log and sifts out those not written with a point. The constructors save the
 * earlier locale by name and the destructors set it again. Locale and environment belong to the
 * whole process, so scopes must nest and other threads are affected too.
 */
#include "tests/support/decimal_comma.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <langinfo.h>
#include <regex>

#include "tests/support/build_paths.h"

namespace zm::test {

bool decimal_comma_in_effect() {
    const char* point = ::nl_langinfo(RADIXCHAR);
    const lconv* conv = std::localeconv();
    return point != nullptr && std::strcmp(point, ",") == 0 && conv != nullptr &&
           std::strcmp(conv->decimal_point, ",") == 0;
}

GermanLocale::GermanLocale() {
    // Copied at once, because a later setlocale may overwrite the string it returned.
    if (const char* now = std::setlocale(LC_ALL, nullptr)) previous_ = now;
    if (const char* path = std::getenv("LOCPATH")) previous_locpath_ = path;
    static const char* const kNames[] = {"de_DE.UTF-8", "de_DE.utf8"};
    for (const char* name : kNames) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            name_ = name;
            break;
        }
    }
    if (name_.empty()) {
        // A system without German: the locale the build made.
        const std::filesystem::path made = std::filesystem::path(build_dir()) / "locales";
        ::setenv("LOCPATH", made.c_str(), 1);
        // Set even if the next attempt fails, so that the destructor puts LOCPATH back in that
        // case too.
        locpath_changed_ = true;
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) name_ = "de_DE.UTF-8";
    }
    if (name_.empty()) {
        ADD_FAILURE() << "no de_DE.UTF-8 locale: neither the system's nor the build's in " << build_dir()
                      << "/locales (target zm_test_locales)";
        return;
    }
    if (!decimal_comma_in_effect()) {
        ADD_FAILURE() << "the locale " << name_ << " writes no decimal comma";
        return;
    }
    ok_ = true;
}

GermanLocale::~GermanLocale() {
    // Checked only after a successful start; otherwise the constructor's failure would be reported
    // a second time.
    if (ok_ && !decimal_comma_in_effect()) {
        ADD_FAILURE() << "the German locale was undone during the test, which then proved nothing "
                         "(a QApplication made inside the scope sets the environment's locale)";
    }
    // LOCPATH goes back before the locale is set, since the earlier locale may have to be looked
    // up through it.
    if (locpath_changed_) {
        if (previous_locpath_) ::setenv("LOCPATH", previous_locpath_->c_str(), 1);
        else ::unsetenv("LOCPATH");
    }
    std::setlocale(LC_ALL, previous_.empty() ? "C" : previous_.c_str());
}

std::vector<std::string> logged_times(const std::filesystem::path& log) {
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The number part may be empty and takes commas and signs, so a badly written time is still
    // collected. The \b keeps "dt=" from counting as "t=".
    const std::regex time(R"((?:\bt=|tges=|tsim=|tout:)\s*[-0-9.,]*)");
    std::vector<std::string> times;
    for (std::sregex_iterator it(text.begin(), text.end(), time), end; it != end; ++it) times.push_back(it->str());
    return times;
}

std::vector<std::string> times_without_a_point(const std::vector<std::string>& times) {
    // The whole text must match: "t=0.012" passes, while "t=0,012", "t=0.12" and "t=-1.000" are
    // returned as wrong.
    const std::regex seconds(R"([a-z]+[=:]\s*[0-9]+\.[0-9]{3})");
    std::vector<std::string> wrong;
    for (const std::string& t : times) {
        if (!std::regex_match(t, seconds)) wrong.push_back(t);
    }
    return wrong;
}

ClassicLocale::ClassicLocale() {
    if (const char* now = std::setlocale(LC_ALL, nullptr)) previous_ = now;
    std::setlocale(LC_ALL, "C");
}

ClassicLocale::~ClassicLocale() { std::setlocale(LC_ALL, previous_.empty() ? "C" : previous_.c_str()); }

} // namespace zm::test
