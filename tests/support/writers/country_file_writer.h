// The country file of the tokeniser for tests: CountryFileWriter builds the
// ini text of a country file (descriptors, foreign cities, conflict words,
// euro postcode rules) in the order its calls name them, and
// CountryFileDir puts it as "country.ini" into a temporary program
// directory (gsProgDir) for the test's lifetime. Start the library first:
// starting it sets gsProgDir.
//
// Text written (each list as a value line and '+' continuation lines):
//   [Country descriptors]
//   CountryList=<code>            one line per Country() call
//   <code>Descriptor=<text>       per country with descriptors
//   [Foreign Cities]
//   <code>Cities=<city>,<code>
//   [Exceptions]
//   <code>Conflict=<item>, <item>
//   [Euro postcodes]
//   EuroPostcodeList=<code>
//   <code>EuroPostcode=<prefix>,<format>
// A section is written only when something goes into it.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "kt_file_name.h"
#include "kt_general.h"
#include "support/temp_dir.h"

namespace kt::test {

class CountryFileWriter {
public:
    using Lines = std::vector<std::string>;

    // Lists the code in "CountryList" with its descriptors (none: the code
    // is listed without a descriptor key).
    CountryFileWriter &Country(const std::string &code, const Lines &descriptors = {}) {
        codes_.push_back(code);
        if (!descriptors.empty()) descriptors_.emplace_back(code + "Descriptor", descriptors);
        return *this;
    }
    // Foreign cities of a home country, each "CITY,CODE".
    CountryFileWriter &Cities(const std::string &home, const Lines &cities) {
        cities_.emplace_back(home + "Cities", cities);
        return *this;
    }
    // Conflict lines of a home country, each a comma-separated list.
    CountryFileWriter &Conflicts(const std::string &home, const Lines &lines) {
        conflicts_.emplace_back(home + "Conflict", lines);
        return *this;
    }
    // Lists the code in "EuroPostcodeList" with its rules, each
    // "PREFIX,format".
    CountryFileWriter &EuroRules(const std::string &code, const Lines &rules) {
        euroCodes_.push_back(code);
        if (!rules.empty()) euroRules_.emplace_back(code + "EuroPostcode", rules);
        return *this;
    }
    // Any other line, appended to the end of the text as it stands.
    CountryFileWriter &Raw(const std::string &text) {
        raw_ += text;
        return *this;
    }

    std::string Text() const {
        std::string text;
        Section(&text, "Country descriptors", {{"CountryList", codes_}}, descriptors_);
        Section(&text, "Foreign Cities", {}, cities_);
        Section(&text, "Exceptions", {}, conflicts_);
        Section(&text, "Euro postcodes", {{"EuroPostcodeList", euroCodes_}}, euroRules_);
        return text + raw_;
    }

private:
    using Keys = std::vector<std::pair<std::string, Lines>>;

    static void Key(std::string *text, const std::string &key, const Lines &lines) {
        for (size_t i = 0; i < lines.size(); ++i) *text += (i == 0 ? key + "=" : "+") + lines[i] + "\n";
    }
    static void Section(std::string *text, const char *name, const Keys &first, const Keys &keys) {
        bool any = !keys.empty();
        for (const auto &[key, lines] : first) any = any || !lines.empty();
        if (!any) return;
        *text += std::string("[") + name + "]\n";
        for (const auto &[key, lines] : first) Key(text, key, lines);
        for (const auto &[key, lines] : keys) Key(text, key, lines);
        *text += "\n";
    }

    Lines codes_;
    Keys descriptors_;
    Keys cities_;
    Keys conflicts_;
    Lines euroCodes_;
    Keys euroRules_;
    std::string raw_;
};

// A temporary program directory for the test's lifetime; gsProgDir names it
// until the end of the scope (then the earlier value is back).
class CountryFileDir {
public:
    CountryFileDir() : saved_(gsProgDir) { std::snprintf(gsProgDir, KT_PATH_SIZE, "%s", dir_.path().c_str()); }
    ~CountryFileDir() { std::snprintf(gsProgDir, KT_PATH_SIZE, "%s", saved_.c_str()); }
    CountryFileDir(const CountryFileDir &) = delete;
    CountryFileDir &operator=(const CountryFileDir &) = delete;

    bool ok() const { return dir_.ok(); }
    // Writes country.ini; gives its full path.
    std::string Write(const std::string &text) const { return dir_.WriteFile("country.ini", text); }
    std::string Write(const CountryFileWriter &writer) const { return Write(writer.Text()); }
    void Remove() const { std::remove(dir_.Join("country.ini").c_str()); }
    const std::string &path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string saved_;
};

}  // namespace kt::test
