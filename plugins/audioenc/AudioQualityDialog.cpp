/*
 * Shows a format's qualities in a list box and carries the chosen line to CAudioSettings; list
 * positions equal pChoices indexes, because the lines are added in order and the list is not
 * sorted.
 */
#include "AudioQualityDialog.h"

CAudioQualityDialog::CAudioQualityDialog(const AudioFormat& format, CWnd* pParent)
    : CDialog(IDD_AUDIO_QUALITY, pParent)
    , m_Settings(format)
{
}

void CAudioQualityDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_AUDIO_QUALITY_LIST, m_QualityList);
}

BOOL CAudioQualityDialog::OnInitDialog()
{
    // Must come first: the base class runs DoDataExchange, which attaches m_QualityList.
    CDialog::OnInitDialog();
    m_Settings.Load();
    m_QualityList.ResetContent();
    for (int i = 0; i < m_Settings.m_Format.nChoices; ++i)
        m_QualityList.AddString(m_Settings.m_Format.pChoices[i].pszLine);
    m_QualityList.SetCurSel(m_Settings.Choice());
    return TRUE;
}

void CAudioQualityDialog::OnOK()
{
    int nSel = m_QualityList.GetCurSel();
    m_Settings.SetChoice(nSel == LB_ERR ? m_Settings.Choice() : nSel);
    m_Settings.Save();
    CDialog::OnOK();
}

void RunAudioConfig(const AudioFormat& format, CWnd* pParent)
{
    CAudioQualityDialog dlg(format, pParent);
    dlg.DoModal();
}
