// The framework's place in the kernel: its registration as a library, its
// text modules "UFText" and "UFErrors", and its providers of status texts
// and status levels on the kernel's hook chains.
#pragma once

#include "kt_resource.h"

namespace kt::capture {

// Registers the framework with the kernel (after its KTBeginLibrary), looks
// its modules up and links its three hook nodes; a node already linked
// stays where it is, so every Open may call it.
void RegisterCaptureFramework();

// The framework's status texts: codes -4344 to -4300 except -4305, else
// NULL.
const char *UFErrorText(int code);
// 1 for the framework's warnings, 0 for every other code.
int UFErrorLevel(int code);

// The module handles as last looked up (KT_RES_NO_MODULE before the first
// registration or when the language file lacks them).
ResModuleHandle UFTextModule();
ResModuleHandle UFErrorsModule();

}  // namespace kt::capture
