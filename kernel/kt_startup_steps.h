// The steps of the kernel's first start-up and last shut-down, shared by
// KTBeginLibrary, KTEndLibrary and KTBeginApplication.
#ifndef KT_STARTUP_STEPS_H
#define KT_STARTUP_STEPS_H

#include "kt_general.h"

namespace kt {

// The data directory given by "-DATADIR:" on the command line; start-up
// uses it in place of the DataDir key.
extern bool g_dataDirFromCommandLine;

// Locates the main configuration file once per initialisation of the
// globals (KTINI, then the named file, the application's ini name or
// "ktcentre", searched along the home and program directories and PATH).
// Gives true when found; gsIniDefault then holds the full path.
bool LocateMainConfiguration();
// Forgets the located result (at every initialisation of the globals).
void ForgetMainConfiguration();

// Writes the revision texts of the linked components to the log ("-VERSION").
void PrintRevisionInformation();

}  // namespace kt

#endif
