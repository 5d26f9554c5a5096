// The encoder's job: a playable source (WAV) into a WMA file in the stored
// quality.
#pragma once

#include "dshow/interfaces.h"

// Builds the graph that plays the source, puts the WM ASF Writer configured
// from the settings in place of the audio renderer and runs it without a
// clock, posting progress to hNotifyWnd. 0: the WMA file is complete; 1:
// stopped at the host's request (destination deleted); -1: any failure.
// Runs on the worker thread between CoInitialize and CoUninitialize.
int EncodeWmaJob(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag);
