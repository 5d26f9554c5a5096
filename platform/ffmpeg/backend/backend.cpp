// The media back end: a library that is only FFmpeg's libraries as its
// dependencies, so that opening it maps them all. The layer opens it on first
// use (qx::av::LoadBackEnd) and looks FFmpeg's functions up through it; it
// defines nothing of its own.
