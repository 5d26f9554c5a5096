// Small filters of the tests' own for building graph shapes: any number of
// input and output pins that accept every media type, optional extra
// interfaces, and a log of the order in which filters leave their graph.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dshow/base.h"

namespace graphtest {

// Names of filters in the order they were removed from a graph.
std::vector<std::string>& RemovalLog();

// Audio and video renderers are told apart by IBasicAudio and IVideoWindow,
// so a test filter can expose either; their methods do nothing.
// Each answers only when asked for at creation (QueryExtra).
class TestFilter : public ComObject<qx::dshow::BaseFilter, ComInterface<IBasicAudio>, ComInterface<IVideoWindow>> {
public:
    // Returns one reference.
    static TestFilter* Create(
        const std::string& name, int nInputs, int nOutputs, bool bAudioRenderer = false, bool bVideoRenderer = false);

    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;

    HRESULT STDMETHODCALLTYPE put_Volume(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Volume(LONG* p) override { return *p = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Balance(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Balance(LONG* p) override { return *p = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Visible(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Visible(LONG* p) override { return *p = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_AutoShow(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_AutoShow(LONG* p) override { return *p = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Owner(OAHWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Owner(OAHWND* p) override { return *p = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE SetWindowPosition(LONG, LONG, LONG, LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowPosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    int PinCount() override { return static_cast<int>(m_pins.size()); }
    qx::dshow::BasePin* PinAt(int n) override { return m_pins[static_cast<size_t>(n)].get(); }
    HRESULT QueryExtra(REFIID riid, void** ppv) override;

    IPin* Input(int n) const { return m_pins[static_cast<size_t>(n)].get(); }
    IPin* Output(int n) const { return m_pins[static_cast<size_t>(m_nInputs + n)].get(); }
    const std::string& Name() const { return m_strName; }

private:
    TestFilter(const std::string& name, int nInputs, int nOutputs, bool bAudio, bool bVideo);
    std::string m_strName;
    int m_nInputs;
    bool m_bAudio, m_bVideo, m_bInGraph = false;
    std::vector<std::unique_ptr<qx::dshow::BasePin>> m_pins;
};

} // namespace graphtest
