// The decoder's job: play any media file into a RIFF/WAVE file.
#pragma once

#include "win32/windows.h"

// Lets the graph build the playback graph of the source, replaces its audio
// renderer with the WavDest filter and the File Writer, cuts the video
// branch, removes the clock and runs it as fast as it goes, posting progress
// to hNotifyWnd. 0: the WAV file is complete; 1: stopped at the host's
// request (destination deleted); -1: any failure. Runs on the worker thread
// between CoInitialize and CoUninitialize.
int DecodeToWav(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag);
