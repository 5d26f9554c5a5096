// What makes an audio encoder plug-in of one format: its dialog resource, its
// About box, its entries and its skeleton. The plug-ins differ only in their
// format and in the words shown, so each one is a single line of this.
#pragma once

#include "AudioQualityDialog.h"
#include "EncodeAudioJob.h"
#include "PlugInSkeleton.h"
#include "mfc/module.h"
#include "mfc/resources.h"
#include "mfc/window.h"

// Binds an AudioFormat to the plug-in's entries at compile time. The skeleton stores plain
// function pointers whose signatures have no room for a format, so the format comes in as a
// template argument and each static member passes it on. With g_FlacFormat, for example,
// Entries::Job is a function of four parameters that calls EncodeAudioJob with g_FlacFormat in
// front. The argument must be an object with static storage, such as the extern globals of
// AudioFormats.h, not a local or a temporary; its fields are read only when an entry is called.
template<const AudioFormat& Format> struct AudioEncoderEntries {
    // Shares no object with Job: OK in the dialog writes the choice to the registry and the next
    // job loads it from there, so a change made while a job runs leaves that job's profile as it
    // was.
    static void Config(CWnd* pParent) { RunAudioConfig(Format, pParent); }
    // Has the four parameters of pfnJob and returns EncodeAudioJob's result untouched: 0 for a
    // complete file, 1 for a stop, -1 for a failure.
    static int Job(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
    {
        return EncodeAudioJob(Format, pszSrcFile, pszDstFile, hNotifyWnd, pnStopFlag);
    }
    // Evaluated on each call, which is why the macro leaves pszFormatPairs null and sets
    // pfnFormatPairs: the answer depends on the FFmpeg installed. It is an empty string, not null,
    // when the encoding is missing, so the plug-in then offers no conversion.
    static const char* Pairs() { return OfferedPairs(Format); }
    // Returns the format's own constant text when the encoding is there, else a thread-local
    // buffer that the formats share. A caller that keeps the text must copy it before it asks
    // again on the same thread, even for another format.
    static const char* Description() { return OfferedDescription(Format); }
};

// title: the module's name ("Flacenc"); format: its AudioFormat; label: the
// format as the dialog and About box say it ("FLAC"); mail: the About box's
// mailbox name ("flacenc"). Strings must be literals.
#define QX_AUDIO_ENCODER_PLUGIN(title, format, label, mail)                                                            \
    namespace {                                                                                                        \
    constexpr QxDlgControl kQualityControls[] = {                                                                      \
        QxDefPushButton("OK", IDOK, 14, 146, 50, 14),                                                                  \
        QxPushButton("Cancel", IDCANCEL, 122, 146, 50, 14),                                                            \
        QxGroupBox(label " Config", IDC_STATIC, 4, 4, 204, 137),                                                       \
        QxLText("Select audio quality:", IDC_STATIC, 8, 15, 68, 8),                                                    \
        QxListBox(IDC_AUDIO_QUALITY_LIST, 9, 27, 192, 110,                                                             \
            LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP),                                  \
    };                                                                                                                 \
    constexpr QxDlgTemplate kDialogs[] = {                                                                             \
        {IDD_AUDIO_QUALITY, "Wave to " label " Config", 0, 0, 211, 165, kQxModalDialogStyle, "Microsoft Sans Serif",   \
            8, kQualityControls},                                                                                      \
    };                                                                                                                 \
    constexpr QxResourceTable kResources = {kDialogs, {}, {}};                                                         \
    void EncoderAbout(CWnd* pParent)                                                                                   \
    {                                                                                                                  \
        MessageBoxA(QxSafeHwnd(pParent), "Wave to " label " Converter\nMail: " mail "@quenlix.example\n12/18/2026",    \
            "Quenlix", MB_OK | MB_ICONINFORMATION);                                                                    \
    }                                                                                                                  \
    using Entries = AudioEncoderEntries<format>;                                                                       \
    }                                                                                                                  \
    QX_MODULE(title, &kResources)                                                                                      \
    const PlugInSkeleton g_PlugIn = {                                                                                  \
        .pszFormatPairs = nullptr,                                                                                     \
        .pszDescription = nullptr,                                                                                     \
        .pszName = "WAVE to " label " Converter",                                                                      \
        .pfnConfig = Entries::Config,                                                                                  \
        .pfnAbout = EncoderAbout,                                                                                      \
        .pfnJob = Entries::Job,                                                                                        \
        .nWorkerCom = WORKER_COM,                                                                                      \
        .nWorkerEnd = WORKER_RETURNS,                                                                                  \
        .nStartFailure = START_FAILURE_SILENT,                                                                         \
        .nResultTable = RESULTS_GRAPH,                                                                                 \
        .pfnFormatPairs = Entries::Pairs,                                                                              \
        .pfnDescription = Entries::Description,                                                                        \
    };
