// A fixture for locale tests: the kernel started with the statistics
// allocator, a temporary program directory that holds the locale data file,
// settings for the locale keys, and Locales made for the test and freed
// with the locale state at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_locale.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/writers/locale_writer.h"
#include "support/map_settings.h"
#include "support/temp_dir.h"

namespace kt::test {

class LocaleTest : public KernelTest {
protected:
    LocaleTest() { settings_.Set("MemAllocator", "Plain"); }

    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(dir_.ok());
        std::snprintf(gsProgDir, KT_PATH_SIZE, "%s", dir_.path().c_str());
    }
    void TearDown() override {
        for (Locale *&locale : locales_) _LocaleDestroy(&locale);
        LocaleShutdown();
        KernelTest::TearDown();
    }

    // Writes the locale data file into the program directory.
    void WriteFile(const LocaleFileSpec &spec = SampleLocaleFile()) { WriteLocaleFileTo(dir_.path(), spec); }
    // A file with one locale ("xx-XX") that uses this collation.
    void WriteFileWith(const CollationSpec &collation) {
        LocaleFileSpec spec;
        spec.languages = {{"xx", "xxx", "Test"}};
        spec.countries = {{"XX", "XXX"}};
        spec.locales = {{0, 0, "Test", 0}};
        spec.collations = {collation};
        WriteFile(spec);
    }
    // Drops everything loaded and builds the default locale again from the
    // settings; Locales made before are gone.
    StatusCode RestartLocale() {
        for (Locale *&locale : locales_) _LocaleDestroy(&locale);
        locales_.clear();
        LocaleShutdown();
        return LocaleStartup();
    }
    // A new Locale (freed by the fixture); with a code, its collation is set
    // by _LocaleSetLang and must load.
    Locale *NewLocale(const char *code = nullptr) {
        Locale *locale = nullptr;
        EXPECT_EQ(_LocaleCreate(&locale), KT_OK);
        locales_.push_back(locale);
        if (locale != nullptr && code != nullptr) {
            EXPECT_EQ(_LocaleSetLang(locale, KT_LOCALE_LANGUAGE | KT_LOCALE_COLLATION, code), KT_OK) << code;
        }
        return locale;
    }
    // The code of a Locale's collation part.
    static std::string CollationCode(const Locale *locale, size_t size = 16) {
        std::vector<char> buffer(size + 1, '#');
        EXPECT_EQ(_LocaleGetLang(locale, KT_LOCALE_COLLATION, buffer.data(), size), KT_OK);
        return size == 0 ? std::string() : std::string(buffer.data());
    }

    MapSettings settings_;
    TempDir dir_;
    std::vector<Locale *> locales_;
};

}  // namespace kt::test
