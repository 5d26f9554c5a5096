// The Config dialog of an audio encoder plug-in (template 1000, as the WMA
// encoder's): the format's qualities as one line each, best first, the
// stored one preselected (the default when the stored one names none); OK
// stores the chosen line, Cancel keeps what was stored.
#pragma once

#include "AudioSettings.h"
#include "mfc/window.h"

constexpr UINT IDD_AUDIO_QUALITY = 1000;
constexpr int IDC_AUDIO_QUALITY_LIST = 1006;

class CAudioQualityDialog : public CDialog {
public:
    CAudioQualityDialog(const AudioFormat& format, CWnd* pParent = nullptr);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CAudioSettings m_Settings;
    CListBox m_QualityList;
};

// The plug-in's Config entry: the dialog, modal over pParent.
void RunAudioConfig(const AudioFormat& format, CWnd* pParent);
