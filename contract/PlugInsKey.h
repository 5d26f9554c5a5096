// Where the system keeps its settings: the plug-ins key under
// HKEY_CURRENT_USER. The manager keeps the disabled list in its subkey
// "Disabled", the WMA encoder its quality in "Asfenc". Nothing in the
// manager or the plug-ins creates this key; the host does.
//
// Key names compare without regard to letter case, so a key stored as
// "Plugins" (as some tools spell it) is the same key.
#pragma once

#define PLUGINS_KEY "Software\\Quenlix Inc.\\Quenlix\\PlugIns"
