// What the network layer's login manager needs of the catalogue for one download run
// or reload: the sources that log in, with the user's credentials, and the sources
// whose access the central service supplies.
#pragma once
#include <string>

#include "net/source_login.h"
#include "sources/paper_data.h"

namespace cv {

// Every source of `catalogue` with a login type other than 0, the current
// service-supplied set, and the version check's client address for "%%ip".
LoginDirectory MakeLoginDirectory(const CPaperData& catalogue, std::string clientAddress);

}  // namespace cv
