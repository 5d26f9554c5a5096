// The encoder's Config dialog (template 1000): every WMA format of the codec
// as one line, the stored quality preselected; OK stores the chosen line's
// channel count, sample rate and bitrate.
#pragma once

#include "EncoderSettings.h"
#include "mfc/window.h"

constexpr UINT IDD_QUALITY = 1000;
constexpr int IDC_QUALITY_LIST = 1006;

class CQualityDialog : public CDialog {
public:
    explicit CQualityDialog(CWnd* pParent = nullptr);

    // Lists the formats with tag 0x0161 in the codec's order and selects
    // the last line that matches the working values exactly (else line 0).
    void FillQualityList();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CEncoderSettings m_Settings;
    LONG m_nBitrate = 0;
    LONG m_nSampleRate = 0;
    LONG m_nChannels = 0;
    CListBox m_QualityList;
    DWORD m_nCodecIndex = 0xFFFF;
};

// The quality a list line stands for: "Stereo" anywhere gives 2 channels,
// else 1; the first run of digits after the first hyphen is kHz, the first
// run after the next hyphen kbps; a missing run counts as 0.
void ParseQualityLine(LPCSTR pszLine, LONG* pnChannels, LONG* pnKHz, LONG* pnKbps);
