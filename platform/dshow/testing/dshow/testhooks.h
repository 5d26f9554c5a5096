// Test hooks of the filter-graph layer. Off unless a test turns them on.
#pragma once

#include "win32/types.h"

extern "C" {

// Number of the layer's objects alive now (graphs, filters, enumerators,
// samples, clocks). Back to its earlier value once everything is released.
QX_API LONG WINAPI QxDshowLiveObjects();
// Pictures the layer's video decoders have decoded in this process, so a
// test can see that a decoder with an unconnected output decodes nothing.
QX_API LONG WINAPI QxDshowTestPicturesDecoded();
// TRUE: behave as a machine without the WavDest library (its class is
// unregistered and the library not loaded). FALSE: register it again when
// the library is present.
QX_API void WINAPI QxDshowTestHideWavDest(BOOL hide);

// Segments of a stream that the audio decoder decoded on its threads and
// delivered, and the times it went on one packet at a time instead, in this
// process.
QX_API LONG WINAPI QxDshowTestSegmentsDecoded();
QX_API LONG WINAPI QxDshowTestSegmentHandovers();
// From segment nFrom of a stream on (-1: never), the decoding threads hold
// a segment until the stream stops; QxDshowTestSegmentsHeld tells how many
// they hold now.
QX_API void WINAPI QxDshowTestHoldSegments(LONG nFrom);
QX_API LONG WINAPI QxDshowTestSegmentsHeld();

} // extern "C"
