// The resources of the test program's own module.
#pragma once

#include "mfc/mfc.h"

inline constexpr UINT kQualityDialog = 1000; // group box, label, list, OK, Cancel
inline constexpr UINT kAboutDialog = 2000; // icon, wrapped and centred texts, default OK
inline constexpr UINT kLongListDialog = 1100;
inline constexpr UINT kMissingDialog = 4242;
inline constexpr int kQualityList = 1006;
inline constexpr UINT kAboutIcon = 2002;
inline constexpr UINT kHelloString = 7;

extern const QxResourceTable kTestResources;
