// The product's name inside the layer (QxSetProductName).
#pragma once

#include <string>

namespace qx {

// The name given at start-up ("quenlix"), empty until then.
std::string ProductName();
// The product's variable for `suffix`: "QUENLIX_PREFIX" for "PREFIX"; empty
// while the product has no name.
std::string ProductVariable(const char* suffix);

} // namespace qx
