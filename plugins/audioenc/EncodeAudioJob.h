// The audio encoders' job: a playable source (WAV) into a file of the
// format in its stored quality.
#pragma once

#include "AudioFormats.h"

// Builds the graph that plays the source, puts the audio file writer with
// the format's stored profile in place of the audio renderer and runs it
// without a clock, posting progress to hNotifyWnd from the file's growth.
// 0: the file is complete; 1: stopped at the host's request (destination
// deleted); -1: any failure (no destination left). Runs on the worker
// thread between CoInitialize and CoUninitialize.
int EncodeAudioJob(
    const AudioFormat& format, const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag);
