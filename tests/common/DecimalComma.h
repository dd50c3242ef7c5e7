// A locale with a decimal comma for the life of the object, for checks that the program's own
// number texts do not follow the locale. scripts/install-deps.sh generates it; a test that needs
// it fails when it cannot be set, rather than checking the "C" locale twice.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace kxtest {

inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";

class DecimalComma {
  public:
    explicit DecimalComma(int category = LC_ALL) : category_(category) {
        const char* previous = std::setlocale(category, nullptr);
        previous_ = previous ? previous : "C";
        Set();
    }
    ~DecimalComma() { std::setlocale(category_, previous_.c_str()); }
    DecimalComma(const DecimalComma&) = delete;
    DecimalComma& operator=(const DecimalComma&) = delete;

    // Switches to the decimal-comma locale (again); fails, saying why, when it does not take.
    ::testing::AssertionResult Set() {
        if (std::setlocale(category_, kDecimalCommaLocale) == nullptr)
            return ::testing::AssertionFailure()
                   << "the locale " << kDecimalCommaLocale
                   << " cannot be set: scripts/install-deps.sh generates it (localedef)";
        const char* point = std::localeconv()->decimal_point;
        if (std::strcmp(point, ",") != 0)
            return ::testing::AssertionFailure()
                   << kDecimalCommaLocale << " has the decimal point \"" << point << "\", not a comma";
        return ::testing::AssertionSuccess();
    }

  private:
    int category_;
    std::string previous_;
};

} // namespace kxtest
