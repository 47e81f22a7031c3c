// Settings of the application section: the kernel's start-up steps
// (allocator, log switches, threads) and the components that start later
// (servers, their glues and workers) read them here.
//
// Each reader asks for a key by name and gets its text or its continuation
// lines. While start-up runs the source behind it is the main configuration
// environment gtIniEnv; at the end of start-up the kernel keeps a copy of
// that text and its application section, and from then on every key is
// answered from the copy, whether or not the host keeps gtIniEnv open, and
// from any thread. Tests may put a source of their own in its place.
//
// Which way a new setting is read: a setting of the library, a server, a
// glue or a worker is read here (SettingText and its neighbours), once,
// where the component that needs it starts, and kept by the component.
// These readers give the main configuration as start-up read it, from any
// thread and after start-up closed gtIniEnv, and a test can put its own
// source in their place; reading once at the start keeps a running
// component's behaviour fixed and the locked lookup off its request path.
// The three other ways are not for such settings. A caller's HINI (the ...Ex
// forms of kt_ini.h on the environment a request block carries) is for what
// belongs to the caller's own configuration: a session's or an instance's
// settings file, a layout section, a data set's block. Re-opening the main
// configuration file by name (KTIniOpenEx on gsIniDefault, as the socket
// layer's start and the batch API still do) parses the file again as it is
// on disk now, which may differ from what start-up read or be gone, and
// passes by a test's source. The plain forms (KTIniGetStr, KTIniGetLong, ...)
// read gtIniEnv itself, which holds the main configuration only while
// start-up runs or while it is kept open (KT_APPMODE_KEEP_INI, or a host's
// own KTIniOpen); otherwise they answer every key with its default, so only
// start-up steps and hosts use them.
#ifndef KT_SETTINGS_H
#define KT_SETTINGS_H

#include <string>
#include <string_view>
#include <vector>

#include "kt_base.h"

namespace kt {

class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    // The value of key in the application section; false when absent.
    virtual bool Text(std::string_view key, std::string &value) const = 0;
    // The continuation lines that follow key (without the leading '+');
    // false when the key is absent.
    virtual bool Lines(std::string_view key, std::vector<std::string> &lines) const = 0;
};

// The source in use while none is installed: gtIniEnv with gsIniSection
// until start-up keeps its copy, then the copy.
const SettingsSource &MainConfigurationSettings();

// Installs the source (not owned; NULL for none) and gives the previous one.
const SettingsSource *SetSettingsSource(const SettingsSource *source);

// Keeps a copy of gtIniEnv's text (none when it holds none), its lookup
// mode and key prefix, and the application section gsIniSection, in place of
// any copy kept before. Start-up calls it just before it closes gtIniEnv.
// 0, or KT_ERR_NO_MEMORY (signalled) with the old copy gone.
StatusCode KeepStartupSettings();
// Frees the kept copy; settings come from gtIniEnv again. The last
// KTEndLibrary calls it before the allocator stops.
void ForgetStartupSettings();

bool SettingText(std::string_view key, std::string &value);
bool SettingLines(std::string_view key, std::vector<std::string> &lines);
// Boolean and number readers over SettingText, with a default for an absent key.
bool SettingBool(std::string_view key, bool fallback);
int64_t SettingNumber(std::string_view key, int64_t fallback);

}  // namespace kt

#endif
