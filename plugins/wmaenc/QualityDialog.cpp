/*
 * Shows the codec's formats as lines of text and turns the chosen line back into stored settings.
 * OnInitDialog loads the settings and finds the codec before FillQualityList, which needs both to
 * fill the list and choose the selection. OnOK has only the line's text to go by, so the wording
 * from DescribeWmaFormat must stay readable to ParseQualityLine.
 */
#include "QualityDialog.h"

#include "WmaFormats.h"
#include "win32/comptr.h"

CQualityDialog::CQualityDialog(CWnd* pParent)
    : CDialog(IDD_QUALITY, pParent)
{
}

void CQualityDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_QUALITY_LIST, m_QualityList);
}

BOOL CQualityDialog::OnInitDialog()
{
    // The base call comes first: it runs DoDataExchange, which ties m_QualityList to the control
    // filled below.
    CDialog::OnInitDialog();
    m_Settings.Load();
    m_nSampleRate = m_Settings.SampleRate;
    m_nBitrate = m_Settings.Bitrate;
    m_nChannels = static_cast<LONG>(m_Settings.Mode);

    ComPtr<IWMProfileManager> manager;
    ComPtr<IWMCodecInfo> info;
    if (SUCCEEDED(WMCreateProfileManager(manager.GetAddressOf())) && SUCCEEDED(manager.As(IID_IWMCodecInfo, &info)))
        FindWmaCodecIndex(info.Get(), &m_nCodecIndex);

    FillQualityList();
    return TRUE;
}

void CQualityDialog::FillQualityList()
{
    m_QualityList.ResetContent();
    ComPtr<IWMProfileManager> manager;
    ComPtr<IWMCodecInfo> info;
    if (FAILED(WMCreateProfileManager(manager.GetAddressOf())) || FAILED(manager.As(IID_IWMCodecInfo, &info)))
        return;

    int nSelection = 0;
    DWORD n = 0;
    if (SUCCEEDED(info->GetCodecInfoCount(WMMEDIATYPE_Audio, &n)) && m_nCodecIndex < n) {
        // Counts lines added, not formats seen, so that a format skipped for its tag does not
        // shift nSelection.
        int nLines = 0;
        EnumerateWmaFormats(info.Get(), m_nCodecIndex, true, [&](const WM_MEDIA_TYPE&, const WAVEFORMATEX& wfx) {
            if (wfx.wFormatTag != WAVE_FORMAT_WMAUDIO2)
                return;
            if (m_nBitrate == BitrateValueOf(wfx) && m_nChannels == wfx.nChannels && m_nSampleRate == RateValueOf(wfx))
                nSelection = nLines;
            m_QualityList.AddString(DescribeWmaFormat(wfx));
            ++nLines;
        });
    }
    m_QualityList.SetCurSel(nSelection);
}

void CQualityDialog::OnOK()
{
    CString strLine;
    int nSel = m_QualityList.GetCurSel();
    if (nSel != LB_ERR)
        m_QualityList.GetText(nSel, strLine);
    LONG nKHz = 0, nKbps = 0;
    ParseQualityLine(strLine, &m_nChannels, &nKHz, &nKbps);
    m_nSampleRate = nKHz;
    m_nBitrate = nKbps;

    m_Settings.Mode = static_cast<DWORD>(m_nChannels);
    // "Stereo -44kHz-128 kbps" is stored as 2, 128000 and 44000, the units FillQualityList
    // compares in.
    m_Settings.Bitrate = nKbps * 1000;
    m_Settings.SampleRate = nKHz * 1000;
    m_Settings.Save();
    CDialog::OnOK();
}
