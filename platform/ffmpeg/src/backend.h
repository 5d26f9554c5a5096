// Inside the support library: where the back end is.
#pragma once

#include <string>

namespace qx::av {

// The back end named by the media-back-end variable, else the one beside
// this library.
std::string BackEndPath();

} // namespace qx::av
