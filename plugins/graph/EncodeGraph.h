// The graph of an encoding job: the source played as for listening, its
// audio renderer replaced by a writer filter that names the destination,
// run without a clock. Shared by the encoder plug-ins; each brings its
// writer's class and configures it.
#pragma once

#include <functional>

#include "dshow/interfaces.h"
#include "win32/comptr.h"

// The objects of one job, released in reverse order (the graph last)
// whatever path the job takes.
struct EncodeGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> event;
    ComPtr<IBaseFilter> source;
    ComPtr<IFileSourceFilter> fileSource;
    ComPtr<IPin> sourceOutput;
    ComPtr<IBaseFilter> audioRenderer;
    ComPtr<IBaseFilter> audioUpstream;
    ComPtr<IBaseFilter> writer;
    ComPtr<IFileSinkFilter> fileSink;
    LONGLONG llSeconds = 0; // the source's whole seconds
};

// Builds the graph and runs it. configure gets the writer after its file
// name is set and before its input is connected; false from it fails the
// build. False when a step that must succeed fails.
bool BuildEncodeGraph(EncodeGraph& g, REFCLSID writerClass, const char* pszSrcFile, const char* pszDstFile,
    const std::function<bool(IBaseFilter* pWriter)>& configure);

// Connects pOutPin to the first free input of pFilter, with converting
// filters between them where needed. E_POINTER for a null argument.
HRESULT ConnectPinToFilter(IGraphBuilder* pGraph, IPin* pOutPin, IBaseFilter* pFilter);
// Connects the first free output of pUpstream to pDownstream as above.
HRESULT ConnectFilters(IGraphBuilder* pGraph, IBaseFilter* pUpstream, IBaseFilter* pDownstream);
