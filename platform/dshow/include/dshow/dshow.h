// The filter-graph media framework, in one include.
//
// It stands in for the platform's media framework and does its work with
// FFmpeg. A graph (CLSID_FilterGraph) holds filters whose pins are connected
// with agreed media types; RenderFile builds the graph that plays a file:
//
//   File Source (Async) -> Media Splitter -> Audio Decoder -> Audio Renderer
//                                         -> Video Decoder -> Video Renderer
//
// The source is read through its pin (IAsyncReader); the splitter reads it
// with libavformat and pushes packets from one streaming thread; decoders
// give 16-bit interleaved PCM (audio) or pictures (video) and decode nothing
// while their output is unconnected; renderers are paced by the graph's
// clock until SetSyncSource(NULL) removes it. The File Writer and the WavDest
// filter (a library of its own, registered only where it is installed) turn a
// decoded stream into a WAV file.
//
// Events: the graph queues EC_COMPLETE once every renderer and writer has
// reached the end of the stream, EC_ERRORABORT when streaming stops on an
// error (corrupt input, a failing write). Stop ends streaming and joins the
// streaming threads before it returns.
#pragma once

#include "dshow/base.h"
#include "dshow/guids.h"
#include "dshow/interfaces.h"
#include "dshow/types.h"
#include "win32/kernel32.h"
