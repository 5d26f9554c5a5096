// Routines that turn a playback graph into a conversion graph: find the
// renderers that playback inserted and the filters that feed them, cut them
// out with whatever hangs below, add the writing filters, find free pins,
// and switch the reference clock off so the graph runs as fast as it can.
//
// Built into both filter-graph plug-ins. No state; run on the plug-in's
// worker thread inside its COM apartment. Pointers passed in are borrowed;
// a pointer handed out through an out-parameter carries exactly one
// reference, which the caller releases. A negative HRESULT is a failure.
#pragma once

#include "dshow/interfaces.h"

// Creates the class as IBaseFilter and adds it to the graph under pName
// (null lets the graph name it). E_POINTER for a null graph or out-parameter;
// otherwise AddFilter's result, with *ppFilter set only on success.
HRESULT AddGraphFilter(IGraphBuilder* pGraph, REFCLSID clsid, LPCWSTR pName, IBaseFilter** ppFilter);

// The first unconnected pin of the direction in the filter's pin order;
// E_FAIL when there is none. *ppPin is null unless S_OK.
HRESULT FindFreePin(IBaseFilter* pFilter, PIN_DIRECTION dir, IPin** ppPin);

// The filter at the other end of the first connected pin of the direction:
// PINDIR_INPUT gives the filter upstream, PINDIR_OUTPUT the one downstream.
// E_FAIL when no pin of that direction is connected, E_UNEXPECTED when the
// peer names no filter. *ppFilter changes only on success.
HRESULT FindAdjacentFilter(IBaseFilter* pFilter, PIN_DIRECTION dir, IBaseFilter** ppFilter);

// Removes every filter downstream of pFilter, deepest first, and leaves
// pFilter in the graph with its outputs unconnected. Reports nothing.
void RemoveDownstreamFilters(IGraphBuilder* pGraph, IBaseFilter* pFilter);

// The first filter in the graph's order that exposes riid, as IBaseFilter;
// E_FAIL when none does. *ppFilter changes only on success.
HRESULT FindFilterWithInterface(IGraphBuilder* pGraph, REFIID riid, IBaseFilter** ppFilter);

// Removes the graph's reference clock (SetSyncSource(null)).
HRESULT DisableGraphClock(IGraphBuilder* pGraph);
